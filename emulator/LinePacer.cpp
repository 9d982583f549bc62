/*
 * Reckons in line time from origin_: due() compares the time passed with what the bytes already
 * taken needed, and take() moves that mark on. The caller asks due(), takes what it really moved,
 * and calls drained() when nothing waits.
 */
#include "LinePacer.h"

#include <algorithm>
#include <cmath>

namespace emulator {

void LinePacer::setByteTime(double nanos) {
    byteNs_ = nanos > 0 ? nanos : byteNs_;
}

size_t LinePacer::due(Clock::time_point now) {
    if (!busy_) {
        // The line cannot start before its last byte has crossed.
        const Clock::time_point lastByte =
            origin_ + std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(carriedNs_)));
        origin_ = std::max(now, lastByte);
        carriedNs_ = 0;
        busy_ = true;
        return 0;
    }
    const double elapsed = std::chrono::duration<double, std::nano>(now - origin_).count();
    if (elapsed <= carriedNs_) {
        return 0;
    }
    // With 100 ns a byte, 200 ns carried and 450 ns passed, 2 bytes are due; the started third is
    // cut off.
    return static_cast<size_t>((elapsed - carriedNs_) / byteNs_);
}

void LinePacer::take(size_t bytes) {
    carriedNs_ += static_cast<double>(bytes) * byteNs_;
}

void LinePacer::drained() {
    busy_ = false;
}

std::optional<LinePacer::Clock::time_point> LinePacer::dueAfter(size_t count) const {
    if (!busy_) {
        return std::nullopt;
    }
    const double bytes = static_cast<double>(std::max<size_t>(count, 1));
    // Rounded up so that a wake-up does not come a fraction before the byte is due.
    return origin_ + std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(carriedNs_ + bytes * byteNs_)));
}

size_t LinePacer::bytesIn(std::chrono::nanoseconds time) const {
    return std::max<size_t>(1, static_cast<size_t>(static_cast<double>(time.count()) / byteNs_));
}

}  // namespace emulator
