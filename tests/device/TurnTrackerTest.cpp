// The turn tracker, fed the packets of a head that turns at a steady speed
// with packets lost on the way: where it starts the revolutions whose start
// packets are missing, in both directions of the angles.
#include "TurnTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kalmero::TurnTracker;

// One revolution takes 100 ms.
constexpr double kTurnMs = 100;
// Each packet spans this much of the turn.
constexpr double kPacketWay = 10;

// A packet the device sent, by where the head really was: degrees turned
// since the first start packet (growing, never wrapped).
struct Sent {
    double way;
    bool marked;  // a start packet that arrived
};

// Packets every `step` degrees from `from` up to (not including) `to`; start
// packets are unmarked unless said.
std::vector<Sent> run(double from, double to, double step = kPacketWay) {
    std::vector<Sent> out;
    for (double way = from; way < to; way += step) out.push_back({way, false});
    return out;
}

std::vector<Sent> operator+(std::vector<Sent> a, const std::vector<Sent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Sent> startPacket() {
    return {{0, true}};
}

int angle64(double degrees, int direction) {
    const long whole = std::lround(degrees * 64) % TurnTracker::kFullCircle;
    const long signedAngle = direction > 0 ? whole : -whole;
    return static_cast<int>((signedAngle + TurnTracker::kFullCircle) % TurnTracker::kFullCircle);
}

// Feeds the packets as the decoder does (angles as sent, counted up or down,
// each packet's arrival time, or none) and returns the packets that the
// tracker lets start a revolution in place of a lost start packet.
std::vector<size_t> standIns(const std::vector<Sent>& sent, int direction, bool timed) {
    TurnTracker tracker;
    std::vector<size_t> found;
    for (size_t i = 0; i < sent.size(); ++i) {
        const double way = sent[i].way;
        const uint64_t time = timed ? 1'000'000'000 + static_cast<uint64_t>(way / 360 * kTurnMs * 1e6) : 0;
        if (tracker.startsTurn(sent[i].marked, angle64(way, direction), angle64(way + kPacketWay - 1, direction),
                               time))
            found.push_back(i);
    }
    return found;
}

// Where the revolutions must begin: at the first packet of each new turn
// that arrived, counted from the start packet at 0. Each revolution then
// holds every angle at most once.
std::vector<size_t> turnsBegin(const std::vector<Sent>& sent) {
    std::vector<size_t> expected;
    double nextTurn = 360;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].way < nextTurn) continue;
        expected.push_back(i);
        while (nextTurn <= sent[i].way) nextTurn += 360;
    }
    return expected;
}

struct GapCase {
    const char* name;
    std::vector<Sent> sent;
    bool timed = true;
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class TurnTrackerGaps : public ::testing::TestWithParam<GapCase> {};

// Packets lost over more or less than half a turn, with the next start
// packet among them: the revolution ends at the first packet of the next
// turn, whichever way the angles count.
TEST_P(TurnTrackerGaps, TheNextTurnBeginsWhereTheHeadHasComeRound) {
    const GapCase& c = GetParam();
    const std::vector<size_t> expected = turnsBegin(c.sent);
    ASSERT_FALSE(expected.empty());
    for (const int direction : {1, -1}) {
        SCOPED_TRACE(direction > 0 ? "angles counted up" : "angles counted down");
        EXPECT_EQ(standIns(c.sent, direction, c.timed), expected);
    }
}

// A gap of `lost` degrees after the packets from 0 to 150.
GapCase gap(const char* name, double lost) {
    return {name, startPacket() + run(10, 150) + run(140 + lost, 140 + lost + 500)};
}

INSTANTIATE_TEST_SUITE_P(
    Lost, TurnTrackerGaps,
    ::testing::Values(
        // Start at 0, packets to 150, lost up to 90 of the next turn, then 90 to 330.
        GapCase{"LostToNinetyOfTheNextTurn", startPacket() + run(10, 150) + run(450, 690)},
        GapCase{"LostToNinetyOfTheNextTurnWithoutTimes", startPacket() + run(10, 150) + run(450, 690), false},
        gap("Lost100", 100), gap("LostHalfATurn", 180), gap("Lost200", 200), gap("Lost270", 270),
        gap("Lost300", 300), gap("Lost340", 340), gap("Lost350", 350),
        // Just short of a whole turn: the time tells it from a packet a little behind.
        gap("Lost355", 355),
        // Start packets missing turn after turn, with packets that do not
        // meet the start of each turn: the cut stays where the turn began.
        GapCase{"NoStartPacketsForFiveTurns", startPacket() + run(25, 1800, 25)},
        GapCase{"NoStartPacketsForFiveTurnsWithoutTimes", startPacket() + run(25, 1800, 25), false},
        GapCase{"AGapWhileStartPacketsAreMissing",
                startPacket() + run(25, 500, 25) + run(800, 1500, 25)}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// A packet a little behind the one before, right after it, is jitter: no
// turn. The same angle after nearly a whole turn's time is the next turn.
TEST(TurnTracker, ALittleBehindIsJitterUnlessATurnsTimeHasPassed) {
    for (const int direction : {1, -1}) {
        SCOPED_TRACE(direction > 0 ? "angles counted up" : "angles counted down");
        for (const bool late : {false, true}) {
            TurnTracker tracker;
            uint64_t time = 1'000'000'000;
            auto feed = [&](bool marked, double degrees, double afterMs) {
                time += static_cast<uint64_t>(afterMs * 1e6);
                return tracker.startsTurn(marked, angle64(degrees, direction),
                                          angle64(degrees + kPacketWay - 1, direction), time);
            };
            feed(true, 0, 0);
            for (double way = 10; way < 280; way += 10) EXPECT_FALSE(feed(false, way, kTurnMs / 36));
            // 10 degrees behind the last one: at once, or after 97 ms.
            EXPECT_EQ(feed(false, 260, late ? 97 : 0.1), late) << (late ? "late" : "at once");
            if (late) continue;
            for (double way = 270; way < 360; way += 10) EXPECT_FALSE(feed(false, way, kTurnMs / 36));
            EXPECT_TRUE(feed(false, 0, kTurnMs / 36));
        }
    }
}

// A start packet that arrives is the revolution's start wherever it lies and
// whatever the tracker counted; the packets before the first one start
// nothing.
TEST(TurnTracker, AStartPacketRestartsTheCount) {
    TurnTracker tracker;
    auto feed = [&](bool marked, int degrees) {
        const int angle = degrees % 360 * 64;
        return tracker.startsTurn(marked, angle, angle + 600, 0);
    };
    for (int degrees = 0; degrees < 720; degrees += 30) EXPECT_FALSE(feed(false, degrees)) << degrees;
    EXPECT_FALSE(feed(true, 200));
    for (int degrees = 230; degrees < 560; degrees += 30) EXPECT_FALSE(feed(false, degrees)) << degrees;
    EXPECT_TRUE(feed(false, 560));
}

}  // namespace
