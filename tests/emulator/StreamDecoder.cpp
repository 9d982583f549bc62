/*
 * Collects bytes in a buffer and cuts items off its front until the rest is too short to decide.
 * Two marks are known, AA 55 for a packet and A5 5A for a reply; a front byte that begins neither
 * becomes a stray, and the search goes on one byte later. An item is removed only when it is
 * whole, so the input may be split at any point between calls to feed().
 */
#include "StreamDecoder.h"

#include <algorithm>

namespace emulator_test {

namespace {

constexpr size_t kPacketHeader = 10;
constexpr size_t kReplyHeader = 7;

uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

// Angles count 64 to the degree. With fields decoded to 0 and 128 and three samples, sample 1 is
// at 64 / 64 = 1 degree. A single sample takes the start angle, which avoids dividing by n - 1 =
// 0.
double StreamItem::sampleDegrees(size_t i) const {
    const size_t n = count();
    const double start = startAngle();
    const double end = endAngle();
    const double angle = n < 2 ? start : start + (end - start) * static_cast<double>(i) / (n - 1);
    return angle / 64.0;
}

void StreamDecoder::feed(const std::vector<uint8_t>& bytes, std::chrono::steady_clock::time_point time) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    while (takeItem(time)) {
    }
}

size_t StreamDecoder::packetCount() const {
    return static_cast<size_t>(std::count_if(items_.begin(), items_.end(), [](const StreamItem& item) {
        return item.kind == StreamItem::Kind::Packet;
    }));
}

bool StreamDecoder::takeItem(std::chrono::steady_clock::time_point time) {
    // One byte is not enough to tell a mark from a stray, so a lone last byte stays pending.
    if (buffer_.size() < 2) {
        return false;
    }
    StreamItem item;
    item.time = time;
    size_t used = 1;
    if (buffer_[0] == 0xAA && buffer_[1] == 0x55) {
        if (buffer_.size() < kPacketHeader) {
            return false;
        }
        const size_t n = buffer_[3];
        const size_t sampleSize = intensity_ ? 3 : 2;
        // The length follows from the sample count: 40 samples with intensity take 10 + 40 * 3 =
        // 130 bytes.
        used = kPacketHeader + n * sampleSize;
        if (buffer_.size() < used) {
            return false;
        }
        item.kind = StreamItem::Kind::Packet;
        item.type = buffer_[2];
        item.startField = u16(buffer_, 4);
        item.endField = u16(buffer_, 6);
        // The check is the XOR of the packet's little-endian words, starting with the mark AA 55
        // read as 0x55AA. The check field itself is left out, and an intensity byte goes in as a
        // word of its own with a zero high byte.
        uint16_t check = 0x55AA ^ item.startField ^ item.endField ^ static_cast<uint16_t>(item.type | n << 8);
        for (size_t i = 0; i < n; ++i) {
            size_t at = kPacketHeader + i * sampleSize;
            if (intensity_) {
                item.intensities.push_back(buffer_[at]);
                check ^= buffer_[at];
                ++at;
            }
            item.distances.push_back(u16(buffer_, at));
            check ^= item.distances.back();
        }
        // A packet with a wrong check is still stored and removed at its full length; only this
        // flag tells.
        item.checkOk = check == u16(buffer_, 8);
    } else if (buffer_[0] == 0xA5 && buffer_[1] == 0x5A) {
        if (buffer_.size() < kReplyHeader) {
            return false;
        }
        // The length is the low 30 bits of the field; the top two bits are masked off. 05 00 00 00
        // gives 5, so the whole reply takes 7 + 5 = 12 bytes.
        const uint32_t size = (buffer_[2] | buffer_[3] << 8 | buffer_[4] << 16 |
                               static_cast<uint32_t>(buffer_[5]) << 24) & 0x3FFFFFFF;
        used = kReplyHeader + size;
        if (buffer_.size() < used) {
            return false;
        }
        item.kind = StreamItem::Kind::Reply;
        item.replyType = buffer_[6];
        item.payload.assign(buffer_.begin() + kReplyHeader, buffer_.begin() + used);
    } else {
        item.kind = StreamItem::Kind::Stray;
        item.byte = buffer_[0];
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
    items_.push_back(std::move(item));
    return true;
}

}  // namespace emulator_test
