/*
 * Works as a byte-by-byte state machine: feed matches A5 5A, gathers the rest of the seven header
 * bytes, then hands each later byte to onHeaderComplete, which acts on type and size. Progress is
 * kept between calls, and collected_ stays at 7 until restart clears it.
 */
#include "ReplyWatch.h"

namespace kalmero {

namespace {
constexpr uint32_t kSizeMask = 0x3FFFFFFF;
}

ReplyWatch::Result ReplyWatch::feed(uint8_t byte, bool headerEmpty) {
    Result result;
    switch (collected_) {
    case 0:
        // Still passed on: the packet machine, empty here, drops a byte that is not AA.
        if (byte == 0xA5 && headerEmpty) header_[collected_++] = byte;
        return result;
    case 1:
        if (byte == 0x5A && headerEmpty) {
            header_[collected_++] = byte;
            result.passOn = false;
        } else {
            collected_ = 0;
        }
        return result;
    case 7:
        return onHeaderComplete(byte);
    default:
        header_[collected_++] = byte;
        result.passOn = false;
        return result;
    }
}

ReplyWatch::Result ReplyWatch::onHeaderComplete(uint8_t byte) {
    Result result;
    const uint8_t type = header_[6];
    const uint32_t size = (static_cast<uint32_t>(header_[2]) | static_cast<uint32_t>(header_[3]) << 8 |
                           static_cast<uint32_t>(header_[4]) << 16 |
                           static_cast<uint32_t>(header_[5]) << 24) &
                          kSizeMask;
    if (type == 0x81) {
        result.finished = result.fire = true;
        result.value = kScanStartReply;
        restart();
        return result;
    }
    if (type != 4 && type != 6) return result;
    // Without a payload, the byte in hand already follows the reply, so it stays passed on.
    if (size == 0) {
        result.finished = result.fire = true;
        result.value = kEmptyValueReply;
        restart();
        return result;
    }
    // Also keeps the index below within payload_'s four slots.
    if (payloadCount_ > 3) {
        // Longer than any value the device reports: give up on it quietly.
        result.finished = true;
        restart();
        return result;
    }
    payload_[payloadCount_++] = byte;
    if (payloadCount_ != size) return result;
    uint32_t value = 0;
    // Lowest byte first: payload 34 12 gives 0x1234.
    for (size_t i = 0; i < payloadCount_; ++i) value |= static_cast<uint32_t>(payload_[i]) << (8 * i);
    result.passOn = false;
    result.finished = result.fire = true;
    result.value = value;
    restart();
    return result;
}

}  // namespace kalmero
