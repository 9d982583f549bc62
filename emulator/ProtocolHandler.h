// The device's side of the byte protocol: turns received bytes into commands
// for the ScannerDevice, applies the requested reply faults and keeps replies
// in order on a schedule (a late reply delays those behind it, as on a real
// device that answers one command after the other). Used by the I/O thread
// only; it does no I/O itself.
#pragma once

#include "FaultList.h"
#include "FrameParser.h"
#include "ScanStreamer.h"
#include "ScannerDevice.h"
#include "StreamControl.h"
#include "Stm32Bootloader.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace emulator {

// What the port has to do after a call into the handler.
struct LinkOutput {
    std::vector<uint8_t> bytes;  // to send, in order
    bool hangUp = false;         // hang up after sending them
};

class ProtocolHandler {
public:
    using Clock = std::chrono::steady_clock;

    ProtocolHandler(ScannerDevice& device, FaultList& faults, StreamControl& stream, Stm32Bootloader& moduleBootloader,
                    Stm32Bootloader& baseBootloader, const Options& options);

    // Forgets partial frames, pending replies and the stream (a new run on a new pty).
    void reset();
    // The line's byte time and backlog, for the calls that follow.
    void setLineStatus(const LineStatus& line);
    // Whether bytes are to cross the line no faster than its rate both ways
    // (Options::pacedBootloaders while a bootloader owns the line).
    bool pacesLine() const;

    // Bytes go to the application's frame parser or, while a bootloader owns
    // the line, to that bootloader.
    void onReceived(const uint8_t* data, size_t size, Clock::time_point now, LinkOutput* out);
    // Releases what has come due: scheduled replies and, while the device
    // scans, the scan packets. The stream starts once the reply to 0x60/0x61
    // has gone out (or at once when the state is set to scanning by hand) and
    // stops as soon as the device no longer scans, before any reply that
    // ended it. Replies released while it runs go out between two packets.
    void onTick(Clock::time_point now, LinkOutput* out);
    // When onTick next has something to do; nothing = only received bytes matter.
    // (The front of the queue is what is waited for, even if a later entry had
    // a shorter delay.)
    std::optional<Clock::time_point> nextDeadline() const;

    // The header and payload as they go out with the fault applied (no noise).
    static std::vector<uint8_t> encodeReply(const Reply& reply, const ReplyFault* fault);

private:
    struct Scheduled {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
        uint8_t command = 0;
        bool hangUp = false;
        bool startsStream = false;  // the stream follows this reply
    };

    // A burst of 0xF0 or 0xA5 commands, answered once when it ends.
    struct Burst {
        bool pending = false;
        bool refused = false;  // a refusal fault keeps all of it from being carried out
        uint8_t command = 0;
        Clock::time_point last;
        std::optional<Reply> reply;
    };

    void receiveApplicationByte(uint8_t byte, Clock::time_point now);
    void receiveBootloaderByte(LineOwner owner, uint8_t byte, Clock::time_point now);
    void feedBootloader(LineOwner owner, uint8_t byte, Clock::time_point now);
    void switchModulePower(uint8_t command, Clock::time_point now);
    // False while the scanner has no power; forgets what was under way when
    // the power went.
    bool checkPower();
    bool swallowGoEcho(uint8_t byte);
    void noteBurst(uint8_t command, Clock::time_point now);
    void endBurst(Clock::time_point now);
    void endIdleBursts(Clock::time_point now);
    void handleFrame(const Frame& frame, Clock::time_point now);
    // A refusal fault for the command: then it is not carried out, and
    // *reply is what the device says instead (nothing when it ignores it).
    bool refused(uint8_t command, std::optional<Reply>* reply);
    void handOverLine(LineOwner owner);
    void schedule(const Reply& reply, Clock::time_point now, bool startsStream);
    void scheduleTrickle(Scheduled entry, const ReplyFault& fault);
    void stopStreamIfIdle();
    void release(Scheduled& entry, Clock::time_point now, LinkOutput* out);
    void runStream(Clock::time_point now, LinkOutput* out);
    uint32_t pointsPerRevolution() const;

    ScannerDevice& device_;
    FaultList& faults_;
    StreamControl& streamControl_;
    Stm32Bootloader& moduleBootloader_;
    Stm32Bootloader& baseBootloader_;
    Burst burst_;
    Clock::time_point lastReceived_;
    // Bytes of a second GO frame and address still to be ignored after a GO
    // (-1: none expected).
    int goEchoPosition_ = -1;
    FrameParser parser_;
    std::deque<Scheduled> scheduled_;
    ScanStreamer streamer_;
    const bool realTime_;
    const bool twoProcessors_;  // the base sits in front of the first processor
    bool heldSync_ = false;     // a 0xA5 to the first processor's bootloader, held back
    bool wasPowered_ = true;
    const bool pacedBootloaders_;
    LineStatus line_;
    int startsPending_ = 0;  // scheduled replies that start the stream
    bool hangUpScheduled_ = false;  // the stream ended in a hang-up that is yet to come
    bool hungUp_ = false;
};

}  // namespace emulator
