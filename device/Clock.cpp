/*
 * Reads the steady clock for milliseconds and the system clock for wall time, which fromUnixNanos
 * shifts to the 1601 origin.
 */
#include "Clock.h"

#include <chrono>

namespace kalmero {

namespace {
// Seconds between 1601-01-01 and 1970-01-01, both UTC.
constexpr uint64_t kEpochOffsetSeconds = 11644473600ULL;
constexpr uint64_t kNanosPerSecond = 1000000000ULL;
}  // namespace

void resetHighResTimer() {
    // std::chrono::steady_clock needs no calibration.
}

int64_t getHighResMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t getCurrentTime() {
    using namespace std::chrono;
    return fromUnixNanos(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

uint64_t fromUnixNanos(int64_t nanosSince1970) {
    // The offset in nanoseconds exceeds int64_t, hence the unsigned sum; a negative input wraps
    // correctly: -1 gives 11644473599999999999.
    return kEpochOffsetSeconds * kNanosPerSecond + static_cast<uint64_t>(nanosSince1970);
}

}  // namespace kalmero
