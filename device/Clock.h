// Time sources of the device layer: a monotonic millisecond counter for
// time-outs and the wall-clock time, in nanoseconds since 1601-01-01 UTC, for
// the time stamps of scan points.
#pragma once

#include <cstdint>

namespace kalmero {

// Re-reads the counter's resolution; kept for callers that reset it at start.
void resetHighResTimer();

// Milliseconds from an arbitrary origin; never goes backwards.
int64_t getHighResMillis();

// Nanoseconds since 1 January 1601 00:00:00 UTC.
uint64_t getCurrentTime();

// The same scale for a time given in nanoseconds since 1970-01-01 UTC.
uint64_t fromUnixNanos(int64_t nanosSince1970);

}  // namespace kalmero
