#include "ProtocolHandler.h"

#include <algorithm>

namespace emulator {

namespace {

constexpr uint8_t kReplySync1 = 0xA5;
constexpr uint8_t kReplySync2 = 0x5A;
constexpr uint32_t kSizeMask = 0x3FFFFFFF;  // the top two bits of the size word carry no size
// A wrong size in the header is padded with zeros up to this many bytes only,
// so that a huge size does not flood the line or the memory.
constexpr uint32_t kMaxPadding = 4096;

}  // namespace

ProtocolHandler::ProtocolHandler(ScannerDevice& device, FaultList& faults)
    : device_(device), faults_(faults), parser_(&ScannerDevice::isShortCommand) {}

void ProtocolHandler::reset() {
    parser_.reset();
    scheduled_.clear();
    hungUp_ = false;
}

void ProtocolHandler::onReceived(const uint8_t* data, size_t size, Clock::time_point now,
                                 LinkOutput* out) {
    Frame frame;
    for (size_t i = 0; i < size; ++i) {
        if (parser_.feed(data[i], &frame)) {
            handleFrame(frame, now);
        }
    }
    onTick(now, out);
}

void ProtocolHandler::onTick(Clock::time_point now, LinkOutput* out) {
    while (!hungUp_ && !scheduled_.empty() && scheduled_.front().due <= now) {
        Scheduled& next = scheduled_.front();
        out->bytes.insert(out->bytes.end(), next.bytes.begin(), next.bytes.end());
        if (next.hangUp) {
            out->hangUp = true;
            hungUp_ = true;
        }
        scheduled_.pop_front();
    }
    // Hook for the scan packet stream: while device_.state().scanning, the
    // packets that have come due go into out->bytes here.
}

std::optional<ProtocolHandler::Clock::time_point> ProtocolHandler::nextDeadline() const {
    if (hungUp_ || scheduled_.empty()) {
        return std::nullopt;
    }
    return scheduled_.front().due;
}

void ProtocolHandler::handleFrame(const Frame& frame, Clock::time_point now) {
    if (frame.hasPayload) {
        return;  // the device knows no command with a payload
    }
    const std::optional<Reply> reply = device_.execute(frame.command);
    if (reply) {
        schedule(*reply, now);
    }
}

void ProtocolHandler::schedule(const Reply& reply, Clock::time_point now) {
    const std::optional<ReplyFault> fault = faults_.take(reply.command);
    if (fault && fault->silent && !fault->hangUp) {
        return;
    }
    Scheduled entry;
    entry.due = now;
    if (fault && fault->delayMs > 0) {
        entry.due += std::chrono::milliseconds(fault->delayMs);
    }
    // Replies leave strictly in order (onTick releases from the front only),
    // so a late reply holds back those behind it.
    if (fault && fault->hangUp) {
        entry.hangUp = true;
    } else {
        if (fault) {
            entry.bytes = fault->noiseBefore;
        }
        const std::vector<uint8_t> encoded = encodeReply(reply, fault ? &*fault : nullptr);
        entry.bytes.insert(entry.bytes.end(), encoded.begin(), encoded.end());
    }
    scheduled_.push_back(std::move(entry));
}

std::vector<uint8_t> ProtocolHandler::encodeReply(const Reply& reply, const ReplyFault* fault) {
    uint8_t type = reply.type;
    std::vector<uint8_t> payload = reply.payload;
    uint32_t size = static_cast<uint32_t>(payload.size());
    if (fault && fault->replyType >= 0) {
        type = static_cast<uint8_t>(fault->replyType);
    }
    if (fault && fault->replySize >= 0) {
        size = static_cast<uint32_t>(fault->replySize) & kSizeMask;
        if (size < payload.size()) {
            payload.resize(size);
        } else {
            payload.resize(std::max<size_t>(payload.size(), std::min(size, kMaxPadding)), 0);
        }
    }
    std::vector<uint8_t> bytes{kReplySync1, kReplySync2};
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>((size >> shift) & 0xFF));
    }
    bytes.push_back(type);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

}  // namespace emulator
