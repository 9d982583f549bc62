#include "Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Clock, MillisecondCounterFollowsRealTime) {
    const int64_t before = kalmero::getHighResMillis();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const int64_t elapsed = kalmero::getHighResMillis() - before;
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 400);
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
