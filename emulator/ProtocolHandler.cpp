#include "ProtocolHandler.h"

#include "CommandCodes.h"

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
constexpr std::chrono::milliseconds kBurstGap{ConfigSettings::kBurstGapMs};
// The GO command as a program sends it once more after a GO, without waiting
// for an answer: code, complement, then a four-byte address and its XOR.
constexpr uint8_t kGoEcho[] = {0x21, 0xDE};
constexpr int kGoEchoLength = 7;

}  // namespace

ProtocolHandler::ProtocolHandler(ScannerDevice& device, FaultList& faults, StreamControl& stream,
                                 Stm32Bootloader& moduleBootloader, Stm32Bootloader& baseBootloader,
                                 const Options& options)
    : device_(device),
      faults_(faults),
      streamControl_(stream),
      moduleBootloader_(moduleBootloader),
      baseBootloader_(baseBootloader),
      parser_(&ScannerDevice::isShortCommand),
      streamer_(stream, options.intensity, options.samplesPerPacket),
      realTime_(options.realTime),
      twoProcessors_(options.model.find("M7") != std::string::npos || options.model.find("R5") != std::string::npos),
      pacedBootloaders_(options.pacedBootloaders) {}

void ProtocolHandler::reset() {
    parser_.reset();
    scheduled_.clear();
    streamer_.stop();
    startsPending_ = 0;
    hangUpScheduled_ = false;
    hungUp_ = false;
    burst_ = Burst();
    goEchoPosition_ = -1;
    heldSync_ = false;
    wasPowered_ = true;
}

bool ProtocolHandler::checkPower() {
    if (device_.powered()) {
        wasPowered_ = true;
        return true;
    }
    if (wasPowered_) {
        wasPowered_ = false;
        parser_.reset();
        scheduled_.clear();
        streamer_.stop();
        startsPending_ = 0;
        burst_ = Burst();
        goEchoPosition_ = -1;
        heldSync_ = false;
    }
    return false;
}

void ProtocolHandler::setLineStatus(const LineStatus& line) {
    line_ = line;
}

bool ProtocolHandler::pacesLine() const {
    return pacedBootloaders_ && device_.lineOwner() != LineOwner::Application;
}

void ProtocolHandler::onReceived(const uint8_t* data, size_t size, Clock::time_point now,
                                 LinkOutput* out) {
    for (size_t i = 0; i < size; ++i) {
        if (!checkPower()) {
            return;  // nobody hears the rest
        }
        const LineOwner owner = device_.lineOwner();
        if (owner == LineOwner::Application) {
            receiveApplicationByte(data[i], now);
        } else {
            receiveBootloaderByte(owner, data[i], now);
        }
    }
    lastReceived_ = now;
    onTick(now, out);
}

void ProtocolHandler::receiveApplicationByte(uint8_t byte, Clock::time_point now) {
    if (swallowGoEcho(byte)) {
        return;
    }
    Frame frame;
    const bool complete = parser_.feed(byte, &frame);
    if (parser_.takeSyncPairs() > 0) {
        noteBurst(ScannerDevice::kRepeatedSync, now);
    }
    if (complete) {
        handleFrame(frame, now);
    }
}

bool ProtocolHandler::swallowGoEcho(uint8_t byte) {
    if (goEchoPosition_ < 0) {
        return false;
    }
    if (goEchoPosition_ < 2 && byte != kGoEcho[goEchoPosition_]) {
        goEchoPosition_ = -1;  // something else: the program did not repeat the GO
        return false;
    }
    if (++goEchoPosition_ == kGoEchoLength) {
        goEchoPosition_ = -1;
    }
    return true;
}

// On the two-processor models the base switches the first processor's power
// and hears the load switch between the bootloader's commands.
void ProtocolHandler::receiveBootloaderByte(LineOwner owner, uint8_t byte, Clock::time_point now) {
    if (owner == LineOwner::ModuleBootloader && twoProcessors_) {
        if (heldSync_) {
            heldSync_ = false;
            if (byte == command::kLoadOn || byte == command::kLoadOff) {
                switchModulePower(byte, now);
                return;
            }
            feedBootloader(owner, ScannerDevice::kRepeatedSync, now);
            if (device_.lineOwner() != owner || !device_.powered()) {
                return;
            }
        } else if (byte == ScannerDevice::kRepeatedSync && moduleBootloader_.idle()) {
            heldSync_ = true;
            return;
        }
    }
    feedBootloader(owner, byte, now);
}

void ProtocolHandler::switchModulePower(uint8_t command, Clock::time_point now) {
    const std::optional<Reply> reply = device_.execute(command);
    moduleBootloader_.reset();
    if (command == command::kLoadOff) {
        device_.setLineOwner(LineOwner::Application);
        parser_.reset();
    }
    if (reply) {
        schedule(*reply, now, false);
    }
}

void ProtocolHandler::feedBootloader(LineOwner owner, uint8_t byte, Clock::time_point now) {
    Stm32Bootloader& bootloader = owner == LineOwner::ModuleBootloader ? moduleBootloader_ : baseBootloader_;
    std::vector<Stm32Bootloader::Answer> answers;
    const Stm32Bootloader::Event event = bootloader.feed(byte, &answers);
    for (Stm32Bootloader::Answer& answer : answers) {
        Scheduled entry;
        entry.due = now + answer.delay;
        entry.bytes = std::move(answer.bytes);
        scheduled_.push_back(std::move(entry));
    }
    if (event == Stm32Bootloader::Event::PowerCut) {
        device_.powerOff();
        checkPower();
        return;
    }
    if (event == Stm32Bootloader::Event::Go) {
        // The chip runs its program: the application is back, fresh, and
        // must not take a repeated GO for commands.
        device_.restart();
        parser_.reset();
        burst_ = Burst();
        goEchoPosition_ = 0;
    }
}

void ProtocolHandler::noteBurst(uint8_t command, Clock::time_point now) {
    if (burst_.pending && burst_.command != command) {
        endBurst(now);
    }
    burst_.last = now;
    if (burst_.pending) {
        if (!burst_.refused) {
            device_.execute(command);
        }
        return;
    }
    burst_.pending = true;
    burst_.command = command;
    burst_.refused = refused(command, &burst_.reply);
    if (!burst_.refused) {
        burst_.reply = device_.execute(command);
    }
}

bool ProtocolHandler::refused(uint8_t command, std::optional<Reply>* reply) {
    const std::optional<ReplyFault> refusal = faults_.takeRefusal(command);
    if (!refusal) {
        return false;
    }
    reply->reset();
    if (refusal->refuse) {
        *reply = ScannerDevice::commandError(command, refusal->okFirst);
    }
    return true;
}

void ProtocolHandler::endBurst(Clock::time_point now) {
    if (!burst_.pending) {
        return;
    }
    burst_.pending = false;
    if (burst_.reply) {
        schedule(*burst_.reply, now, false);
    }
    burst_.reply.reset();
}

void ProtocolHandler::endIdleBursts(Clock::time_point now) {
    if (parser_.syncRun() >= 2 && now >= lastReceived_ + kBurstGap) {
        if (parser_.flushSyncRun() > 0) {
            noteBurst(ScannerDevice::kRepeatedSync, lastReceived_);
        }
    }
    if (burst_.pending && now >= burst_.last + kBurstGap) {
        endBurst(now);
    }
}

void ProtocolHandler::onTick(Clock::time_point now, LinkOutput* out) {
    if (hungUp_ || !checkPower()) {
        return;
    }
    endIdleBursts(now);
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
    streamer_.setZeroAngle(device_.configState().zeroAngleSteps);
    if (realTime_) {
        streamer_.setSamplingRate(samplingRateHz(device_.identity().modelCode, device_.state().samplingRateCode));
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
    const auto consider = [&deadline](Clock::time_point due) {
        if (!deadline || due < *deadline) {
            deadline = due;
        }
    };
    if (!scheduled_.empty()) {
        consider(scheduled_.front().due);
    }
    if (burst_.pending) {
        consider(burst_.last + kBurstGap);
    }
    if (parser_.syncRun() >= 2) {
        consider(lastReceived_ + kBurstGap);
    }
    return deadline;
}

void ProtocolHandler::handleFrame(const Frame& frame, Clock::time_point now) {
    if (frame.hasPayload) {
        return;  // the device knows no command with a payload
    }
    if (ScannerDevice::isBurstCommand(frame.command)) {
        noteBurst(frame.command, now);
        return;
    }
    endBurst(now);  // a burst's answer goes out before the next command's
    // 0x60/0x61 to a device that does not stream yet starts the stream; to a
    // streaming one it is a keep-alive. A stop just before it in the same read
    // has ended the stream already.
    stopStreamIfIdle();
    const bool streaming = streamer_.active() || startsPending_ > 0;
    std::optional<Reply> reply;
    const bool carriedOut = !refused(frame.command, &reply);
    if (carriedOut) {
        reply = device_.execute(frame.command);
    }
    if (!reply) {
        return;
    }
    schedule(*reply, now, !reply->isText && reply->type == kReplyTypeScanStart && !streaming);
    if (reply->lineOwnerAfter != LineOwner::Application) {
        handOverLine(reply->lineOwnerAfter);
    } else if (carriedOut && frame.command == command::kLoadOn && twoProcessors_ &&
               moduleBootloader_.holdsLineAfterPowerUp()) {
        // The first processor has its power back and waits in its bootloader.
        handOverLine(LineOwner::ModuleBootloader);
    }
}

void ProtocolHandler::handOverLine(LineOwner owner) {
    // The processor has just started its bootloader: it waits for the wake-up byte.
    (owner == LineOwner::ModuleBootloader ? moduleBootloader_ : baseBootloader_).reset();
    device_.setLineOwner(owner);
    parser_.reset();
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
        if (reply.isText) {
            entry.bytes.insert(entry.bytes.end(), reply.text.begin(), reply.text.end());
        } else {
            const std::vector<uint8_t> encoded = encodeReply(reply, fault ? &*fault : nullptr);
            entry.bytes.insert(entry.bytes.end(), encoded.begin(), encoded.end());
        }
        if (fault && fault->emptyLine) {
            entry.bytes.insert(entry.bytes.end(), {'\r', '\n'});
        }
    }
    if (fault && fault->trickleMs > 0 && !entry.bytes.empty()) {
        scheduleTrickle(std::move(entry), *fault);
        return;
    }
    if (fault && fault->stallAfterBytes >= 0 && static_cast<size_t>(fault->stallAfterBytes) < entry.bytes.size()) {
        // The rest follows later; a stream this reply starts waits for all of it.
        Scheduled rest = entry;
        rest.bytes.erase(rest.bytes.begin(), rest.bytes.begin() + fault->stallAfterBytes);
        rest.due += std::chrono::milliseconds(fault->stallMs);
        entry.bytes.resize(static_cast<size_t>(fault->stallAfterBytes));
        entry.startsStream = false;
        scheduled_.push_back(std::move(entry));
        scheduled_.push_back(std::move(rest));
        return;
    }
    scheduled_.push_back(std::move(entry));
}

// One byte at a time, trickleMs apart (and a stall, when asked for, after its
// byte); a stream this reply starts waits for the last byte.
void ProtocolHandler::scheduleTrickle(Scheduled entry, const ReplyFault& fault) {
    const auto step = std::chrono::milliseconds(fault.trickleMs);
    Clock::time_point due = entry.due;
    for (size_t i = 0; i < entry.bytes.size(); ++i) {
        if (i > 0) {
            due += step;
        }
        if (fault.stallAfterBytes >= 0 && i == static_cast<size_t>(fault.stallAfterBytes)) {
            due += std::chrono::milliseconds(fault.stallMs);
        }
        Scheduled piece;
        piece.due = due;
        piece.bytes = {entry.bytes[i]};
        piece.command = entry.command;
        piece.startsStream = entry.startsStream && i + 1 == entry.bytes.size();
        scheduled_.push_back(std::move(piece));
    }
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
