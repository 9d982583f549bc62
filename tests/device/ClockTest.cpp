#include "Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Against the standard steady clock read around it, so that however long a
// busy machine makes the pause, both clocks see the same time pass.
TEST(Clock, MillisecondCounterFollowsRealTime) {
    using std::chrono::steady_clock;
    const auto outerStart = steady_clock::now();
    const int64_t before = kalmero::getHighResMillis();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const int64_t elapsed = kalmero::getHighResMillis() - before;
    const auto outer = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - outerStart);
    EXPECT_GE(elapsed, 249);  // whole milliseconds on both readings
    EXPECT_LE(elapsed, outer.count() + 1);
}

TEST(Clock, UnixEpochIn1601Nanoseconds) {
    EXPECT_EQ(kalmero::fromUnixNanos(0), 11644473600000000000ULL);
    EXPECT_EQ(kalmero::fromUnixNanos(1), 11644473600000000001ULL);
}

TEST(Clock, WallClockIsAfter2020AndAdvances) {
    // 2020-01-01 is 1577836800 s after the Unix epoch.
    const uint64_t y2020 = kalmero::fromUnixNanos(1577836800LL * 1000000000LL);
    const uint64_t first = kalmero::getCurrentTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(first, y2020);
    EXPECT_GT(kalmero::getCurrentTime(), first);
}

}  // namespace
