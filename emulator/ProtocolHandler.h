// The device's side of the byte protocol: turns received bytes into commands
// for the ScannerDevice, applies the requested reply faults and keeps replies
// in order on a schedule (a late reply delays those behind it, as on a real
// device that answers one command after the other). Used by the I/O thread
// only; it does no I/O itself.
#pragma once

#include "FaultList.h"
#include "FrameParser.h"
#include "ScannerDevice.h"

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

    ProtocolHandler(ScannerDevice& device, FaultList& faults);

    // Forgets partial frames and pending replies (a new run on a new pty).
    void reset();

    void onReceived(const uint8_t* data, size_t size, Clock::time_point now, LinkOutput* out);
    // Releases what has come due: scheduled replies and, once it exists, the
    // scan packet stream while the device scans.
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
        bool hangUp = false;
    };

    void handleFrame(const Frame& frame, Clock::time_point now);
    void schedule(const Reply& reply, Clock::time_point now);

    ScannerDevice& device_;
    FaultList& faults_;
    FrameParser parser_;
    std::deque<Scheduled> scheduled_;
    bool hungUp_ = false;
};

}  // namespace emulator
