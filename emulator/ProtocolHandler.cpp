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
constexpr std::chrono::milliseconds kHangUpDelay{20};

}  // namespace

ProtocolHandler::ProtocolHandler(ScannerDevice& device, FaultList& faults, StreamControl& stream,
                                 const Options& options)
    : device_(device),
      faults_(faults),
      streamControl_(stream),
      parser_(&ScannerDevice::isShortCommand),
      streamer_(stream, options.intensity, options.samplesPerPacket) {}

void ProtocolHandler::reset() {
    parser_.reset();
    scheduled_.clear();
    streamer_.stop();
    startsPending_ = 0;
    hangUpScheduled_ = false;
    hungUp_ = false;
}

void ProtocolHandler::setLineStatus(const LineStatus& line) {
    line_ = line;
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
    if (hungUp_) {
        return;
    }
    stopStreamIfIdle();
    while (!hungUp_ && !scheduled_.empty() && scheduled_.front().due <= now) {
        release(scheduled_.front(), now, out);
        scheduled_.pop_front();
    }
    runStream(now, out);
}

void ProtocolHandler::stopStreamIfIdle() {
    // A command that ended scanning has been executed already: no packet may
    // go out after it, in particular none before its reply.
    if (streamer_.active() && !device_.state().scanning) {
        streamer_.stop();
    }
}

void ProtocolHandler::release(Scheduled& entry, Clock::time_point now, LinkOutput* out) {
    out->bytes.insert(out->bytes.end(), entry.bytes.begin(), entry.bytes.end());
    if (entry.hangUp) {
        out->hangUp = true;
        hungUp_ = true;
        streamer_.stop();
        return;
    }
    if (entry.startsStream) {
        --startsPending_;
        if (device_.state().scanning) {
            streamer_.start(now);
            streamer_.occupyLine(entry.bytes.size(), line_);
        }
        return;
    }
    if (streamer_.active()) {
        streamer_.occupyLine(entry.bytes.size(), line_);
        streamControl_.recordInsertedReply(InsertedReply{entry.command, streamer_.packetsSent(), entry.bytes});
    }
}

void ProtocolHandler::runStream(Clock::time_point now, LinkOutput* out) {
    if (hungUp_ || hangUpScheduled_) {
        return;
    }
    const bool scanning = device_.state().scanning;
    if (!scanning) {
        return;
    }
    if (!streamer_.active() && startsPending_ == 0) {
        streamer_.start(now);  // the state was set to scanning by hand
    }
    switch (streamer_.produce(now, line_, pointsPerRevolution(), &out->bytes)) {
    case ScanStreamer::Event::HangUp: {
        // A moment later, so that the kernel has handed the last packet to the
        // program's side before the line goes: a hang-up drops what is in transit.
        Scheduled entry;
        entry.due = now + kHangUpDelay;
        entry.hangUp = true;
        scheduled_.push_back(std::move(entry));
        hangUpScheduled_ = true;
        break;
    }
    case ScanStreamer::Event::StopScanning:
        device_.stopScanning();
        break;
    case ScanStreamer::Event::None:
        break;
    }
}

uint32_t ProtocolHandler::pointsPerRevolution() const {
    const DeviceState state = device_.state();
    const uint32_t rate = samplingRateHz(device_.identity().modelCode, state.samplingRateCode);
    return ScanStream::pointsPerRevolution(rate, state.scanFrequencyX100);
}

std::optional<ProtocolHandler::Clock::time_point> ProtocolHandler::nextDeadline() const {
    if (hungUp_) {
        return std::nullopt;
    }
    std::optional<Clock::time_point> deadline = streamer_.nextDeadline(line_);
    if (!scheduled_.empty() && (!deadline || scheduled_.front().due < *deadline)) {
        deadline = scheduled_.front().due;
    }
    return deadline;
}

void ProtocolHandler::handleFrame(const Frame& frame, Clock::time_point now) {
    if (frame.hasPayload) {
        return;  // the device knows no command with a payload
    }
    // 0x60/0x61 to a device that does not stream yet starts the stream; to a
    // streaming one it is a keep-alive. A stop just before it in the same read
    // has ended the stream already.
    stopStreamIfIdle();
    const bool streaming = streamer_.active() || startsPending_ > 0;
    const std::optional<Reply> reply = device_.execute(frame.command);
    if (reply) {
        schedule(*reply, now, reply->type == kReplyTypeScanStart && !streaming);
    }
}

void ProtocolHandler::schedule(const Reply& reply, Clock::time_point now, bool startsStream) {
    const std::optional<ReplyFault> fault = faults_.take(reply.command);
    Scheduled entry;
    entry.command = reply.command;
    entry.startsStream = startsStream;
    if (startsStream) {
        ++startsPending_;
    }
    if (fault && fault->silent && !fault->hangUp) {
        if (startsStream) {
            entry.due = now;  // no reply, but the device scans all the same
            scheduled_.push_back(std::move(entry));
        }
        return;
    }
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
