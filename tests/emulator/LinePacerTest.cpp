// The line's clock on its own, with made-up times: bytes become due one byte
// time apart, an idle line starts with the next byte, and a restart never
// overlaps the bytes already on the line.
#include "LinePacer.h"

#include <gtest/gtest.h>

namespace emulator_test {
namespace {

using emulator::LinePacer;
using Clock = LinePacer::Clock;
using std::chrono::nanoseconds;

constexpr int64_t kByteNs = 1000;
const Clock::time_point t0 = Clock::time_point() + std::chrono::seconds(100);

Clock::time_point at(int64_t ns) {
    return t0 + nanoseconds(ns);
}

LinePacer pacer() {
    LinePacer line;
    line.setByteTime(kByteNs);
    return line;
}

TEST(LinePacer, BytesBecomeDueOneByteTimeApartFromTheFirstOn) {
    LinePacer line = pacer();
    EXPECT_FALSE(line.nextDue().has_value());
    EXPECT_EQ(line.due(at(0)), 0u) << "an idle line starts now; its first byte is not there yet";
    EXPECT_EQ(line.nextDue(), at(kByteNs));
    EXPECT_EQ(line.due(at(kByteNs - 1)), 0u);
    EXPECT_EQ(line.due(at(kByteNs)), 1u);
    EXPECT_EQ(line.due(at(3 * kByteNs + 500)), 3u);
    line.take(2);
    EXPECT_EQ(line.due(at(3 * kByteNs + 500)), 1u);
    line.take(1);
    EXPECT_EQ(line.due(at(3 * kByteNs + 500)), 0u);
    EXPECT_EQ(line.nextDue(), at(4 * kByteNs));
}

TEST(LinePacer, RestartsWithTheNextByteButNeverBeforeTheLastHasCrossed) {
    LinePacer line = pacer();
    line.due(at(0));
    line.take(3);  // on the line until 3 byte times
    line.drained();
    EXPECT_FALSE(line.busy());

    // More bytes before the last has crossed: they queue behind it.
    EXPECT_EQ(line.due(at(kByteNs)), 0u);
    EXPECT_EQ(line.nextDue(), at(4 * kByteNs));
    EXPECT_EQ(line.due(at(4 * kByteNs)), 1u);
    line.take(1);
    line.drained();

    // After a pause: no credit for the idle time.
    EXPECT_EQ(line.due(at(100 * kByteNs)), 0u);
    EXPECT_EQ(line.due(at(101 * kByteNs)), 1u);
}

// Wake-ups for a run of bytes: when all of them will have crossed.
TEST(LinePacer, TellsWhenARunOfBytesWillHaveCrossed) {
    LinePacer line = pacer();
    EXPECT_FALSE(line.dueAfter(5).has_value()) << "idle";
    line.due(at(0));
    line.take(0);
    EXPECT_EQ(line.dueAfter(5), at(5 * kByteNs));
    EXPECT_EQ(line.dueAfter(0), at(kByteNs)) << "at least the next byte";
    line.take(2);
    EXPECT_EQ(line.dueAfter(3), at(5 * kByteNs));
    EXPECT_EQ(line.bytesIn(std::chrono::microseconds(1000)), 1000u);
    EXPECT_EQ(line.bytesIn(nanoseconds(10)), 1u);
}

TEST(LinePacer, NewByteTimeCountsForTheBytesThatFollow) {
    LinePacer line = pacer();
    line.due(at(0));
    line.take(1);  // crossed at 1 byte time
    line.setByteTime(2 * kByteNs);
    EXPECT_EQ(line.nextDue(), at(3 * kByteNs));
    EXPECT_EQ(line.due(at(5 * kByteNs)), 2u);
}

}  // namespace
}  // namespace emulator_test
