// Paces the scan packet stream in real time at the line's byte rate and
// applies the stream's timing faults (pause, hang-up). Packets leave whole,
// each once the line would have carried its last byte, so the program never
// gets more than the line carries since the stream started, and on average no
// less. With a sampling rate set, a packet also waits until its last point
// has been measured, as on a real scanner. Used by the I/O thread only.
#pragma once

#include "ScanStream.h"
#include "StreamControl.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace emulator {

// The line as the I/O thread sees it when it calls in.
struct LineStatus {
    double byteTimeNs = 1e10 / 115200;  // one byte with start and stop bits
    size_t backlog = 0;                 // bytes queued that the pty has not taken yet
};

class ScanStreamer {
public:
    using Clock = std::chrono::steady_clock;

    enum class Event { None, StopScanning, HangUp };

    ScanStreamer(StreamControl& control, bool intensity, int samplesPerPacket);

    bool active() const { return active_; }
    // Starts a stream at the beginning of a revolution, now.
    void start(Clock::time_point now);
    void stop();
    // Bytes that share the line with the stream (replies between packets).
    void occupyLine(size_t bytes, const LineStatus& line);
    // Points measured per second; 0 = only the line limits the stream.
    void setSamplingRate(uint32_t hz);
    // The device's zero angle in quarter degrees, for the revolutions to come.
    void setZeroAngle(int quarterDegrees) { stream_.setZeroAngle(quarterDegrees); }
    // Packets sent (or dropped) since this stream started.
    uint64_t packetsSent() const { return packetsSent_; }

    // Appends the packets that have come due; says whether the device is to
    // stop scanning or hang up after them.
    Event produce(Clock::time_point now, const LineStatus& line, uint32_t pointsIfNewRevolution,
                  std::vector<uint8_t>* out);
    std::optional<Clock::time_point> nextDeadline(const LineStatus& line) const;

private:
    double nanosSinceOrigin(Clock::time_point time) const;
    Clock::time_point timeAt(double nanos) const;
    Event afterPacket(const StreamFaults& faults, double now);
    double dueNs(const StreamPacket& packet, const LineStatus& line) const;

    StreamControl& control_;
    ScanStream stream_;
    bool active_ = false;
    Clock::time_point origin_;
    double lineFreeNs_ = 0;  // when the line has carried all that went out (since origin_)
    double sampleNs_ = 0;    // time to measure one point; 0 = not paced by the sampling rate
    double measuredNs_ = 0;  // when the points that went out had all been measured (since origin_)
    std::optional<StreamPacket> pending_;
    uint64_t packetsSent_ = 0;
    bool paused_ = false;    // the one pause of this stream has begun
};

}  // namespace emulator
