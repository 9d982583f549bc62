// One direction of a serial line at its byte rate: how many bytes the line
// has carried by a given time. A line falls idle when nothing waits to cross
// it and starts again when the next byte comes, never before the last byte
// has crossed. Used by the I/O thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace emulator {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    // One byte with its start, parity and stop bits; takes effect for the
    // bytes that follow.
    void setByteTime(double nanos);
    bool busy() const { return busy_; }

    // Bytes that have crossed the line by now and are not taken yet. An idle
    // line starts carrying now, so its first byte is there one byte time later.
    size_t due(Clock::time_point now);
    void take(size_t bytes);
    // Nothing more waits to cross: the line falls idle.
    void drained();
    // When the next byte will have crossed; none while idle.
    std::optional<Clock::time_point> nextDue() const { return dueAfter(1); }
    // When the next count bytes (at least one) will all have crossed; none while idle.
    std::optional<Clock::time_point> dueAfter(size_t count) const;
    // Bytes the line carries in about the given time (at least one).
    size_t bytesIn(std::chrono::nanoseconds time) const;

private:
    double byteNs_ = 1e10 / 115200;
    bool busy_ = false;
    Clock::time_point origin_{};  // when the line last started carrying
    double carriedNs_ = 0;        // since origin_: when the bytes taken so far had all crossed
};

}  // namespace emulator
