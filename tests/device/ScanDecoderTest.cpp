// The packet machine, the reply watch and the revolution sort, fed directly.
#include "KalmeroDriver.h"
#include "ReplyWatch.h"
#include "ScanDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using kalmero::ReplyWatch;
using kalmero::ScanDecoder;

// Feeds a byte stream the way the driver reads it: the header in reads of
// the bytes it still misses, then the sample area. Returns every point of
// every complete packet.
std::vector<node_info> decodeAll(ScanDecoder& decoder, const Bytes& stream, uint64_t packetTime = 0) {
    std::vector<node_info> points;
    size_t pos = 0;
    while (pos < stream.size()) {
        decoder.beginHeader();
        while (!decoder.headerComplete() && pos < stream.size()) {
            const size_t read = std::min(decoder.headerBytesMissing(), stream.size() - pos);
            for (size_t i = 0; i < read; ++i) decoder.acceptHeaderByte(stream[pos++]);
        }
        if (!decoder.headerComplete()) break;
        const size_t area = decoder.sampleAreaSize();
        if (stream.size() - pos < area) break;
        decoder.acceptSampleBytes(stream.data() + pos, area);
        pos += area;
        decoder.finishPacket(packetTime);
        do {
            points.push_back(decoder.nextPoint());
        } while (!decoder.needsPacket());
    }
    return points;
}

// A packet with a correct check code; 3-byte samples when intensities given.
Bytes packet(uint8_t type, uint16_t start, uint16_t end, const std::vector<uint16_t>& distances,
             const Bytes& intensities = {}) {
    const uint16_t startField = static_cast<uint16_t>(start << 1 | 1);
    const uint16_t endField = static_cast<uint16_t>(end << 1 | 1);
    const uint8_t n = static_cast<uint8_t>(distances.size());
    uint16_t check = 0x55AA ^ startField ^ endField ^ static_cast<uint16_t>(type | n << 8);
    Bytes samples;
    for (size_t i = 0; i < distances.size(); ++i) {
        if (!intensities.empty()) {
            samples.push_back(intensities[i]);
            check ^= intensities[i];
        }
        samples.push_back(static_cast<uint8_t>(distances[i]));
        samples.push_back(static_cast<uint8_t>(distances[i] >> 8));
        check ^= distances[i];
    }
    Bytes out = {0xAA, 0x55, type, n,
                 static_cast<uint8_t>(startField), static_cast<uint8_t>(startField >> 8),
                 static_cast<uint8_t>(endField), static_cast<uint8_t>(endField >> 8),
                 static_cast<uint8_t>(check), static_cast<uint8_t>(check >> 8)};
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int angle64(const node_info& n) {
    return n.angle >> 1;
}

TEST(ScanDecoder, ExamplePacket) {
    const Bytes stream = {0xAA, 0x55, 0x00, 0x03, 0x81, 0x3E, 0x81, 0x3F, 0x9A, 0x59,
                          0xA0, 0x0F, 0x00, 0x00, 0x90, 0x01};
    EXPECT_EQ(stream, packet(0, 8000, 8128, {4000, 0, 400}));
    ScanDecoder decoder;
    const auto points = decodeAll(decoder, stream);
    ASSERT_EQ(points.size(), 3u);
    const uint16_t angles[] = {15137, 16129, 16825};
    const uint16_t distances[] = {4000, 0, 400};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].quality, 42);
        EXPECT_EQ(+points[i].angle, angles[i]);
        EXPECT_EQ(+points[i].distance, distances[i]);
    }
}

TEST(ScanDecoder, PacketCrossingZeroDegrees) {
    ScanDecoder decoder;
    const auto points = decodeAll(decoder, packet(0, 22912, 128, {0, 0, 0, 0, 0}));
    ASSERT_EQ(points.size(), 5u);
    const int expected[] = {22912, 22976, 23040, 64, 128};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(angle64(points[i]), expected[i]) << i;
}

TEST(ScanDecoder, BackwardsPacketKeepsTheLastInterval) {
    ScanDecoder decoder;
    const auto points =
        decodeAll(decoder, packet(0, 1000, 1100, {0, 0, 0}) + packet(0, 9000, 8000, {0, 0, 0}));
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(angle64(points[4]), 9050);  // 9000 + 50, the interval of the packet before
}

TEST(ScanDecoder, DistanceCorrection) {
    const std::pair<uint16_t, int> cases[] = {{0, 0},      {3, 0},     {4, 5590},  {5, 5590},
                                              {620, 0},    {623, 0},   {4000, -432}, {64000, -506}};
    for (const auto& c : cases) EXPECT_EQ(ScanDecoder::correction(c.first), c.second) << c.first;
}

// The correction as the decoder has always worked it out, point by point.
int correctionByFormula(uint16_t distance) {
    if (distance < 4) return 0;
    const long double d = distance >> 2;
    return static_cast<int>(std::atan(((155.3L - d) * 21.8L / 155.3L) / d) * 3666.93L);
}

TEST(ScanDecoder, DistanceCorrectionForEveryDistance) {
    for (uint32_t distance = 0; distance <= 0xFFFF; ++distance) {
        const auto d = static_cast<uint16_t>(distance);
        ASSERT_EQ(ScanDecoder::correction(d), correctionByFormula(d)) << "distance " << distance;
    }
}

TEST(ScanDecoder, WrongCheckCodeGivesDamagedPoints) {
    Bytes bad = packet(1, 100, 300, {800, 900, 1000});
    bad[8] ^= 0x01;
    ScanDecoder decoder;
    const auto points = decodeAll(decoder, bad + packet(0, 400, 500, {800}));
    ASSERT_EQ(points.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].quality, 42);
        EXPECT_EQ(+points[i].angle, 1);
        EXPECT_EQ(+points[i].distance, 0);
    }
    EXPECT_EQ(+points[3].distance, 800);  // the next packet decodes normally
}

// Headers that fail a test are dropped; the packet after them is found.
TEST(ScanDecoder, HeaderSearchRules) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t points;
    };
    const Bytes good = packet(0, 100, 200, {800, 900});
    const Case cases[] = {
        {"noise before", Bytes{0x00, 0x13, 0x55} + good, 2},
        {"type 2 rejected", packet(2, 100, 200, {800}) + good, 2},
        {"even start angle rejected", Bytes{0xAA, 0x55, 0x00, 0x01, 0x02} + good, 2},
        {"zero samples rejected", Bytes{0xAA, 0x55, 0x00, 0x00} + good, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDecoder decoder;
        EXPECT_EQ(decodeAll(decoder, c.stream).size(), c.points);
    }
}

// Whatever stray bytes a line fault puts in front of a packet, the packet and
// the one after it decode exactly as without them, as long as the strays do
// not make a header the packet's own bytes could complete (AA 55 00 would).
TEST(ScanDecoder, StrayBytesBeforeAPacketLoseNothing) {
    const Bytes intact = packet(1, 100, 200, {800, 900, 1000}) + packet(0, 300, 400, {1100, 1200});
    ScanDecoder reference;
    const std::vector<node_info> expected = decodeAll(reference, intact);
    ASSERT_EQ(expected.size(), 5u);

    struct Case {
        std::string name;
        Bytes strays;
    };
    std::vector<Case> cases;
    for (int value = 0; value <= 0xFF; ++value) cases.push_back({"one byte " + std::to_string(value), {uint8_t(value)}});
    const std::vector<Case> runs = {
        {"AA AA AA", {0xAA, 0xAA, 0xAA}},
        {"00 00 00", {0x00, 0x00, 0x00}},
        {"A5 55 00", {0xA5, 0x55, 0x00}},
        {"AA 55: the packet's AA is not a type", {0xAA, 0x55}},
        {"AA 55 00 00: no sample count", {0xAA, 0x55, 0x00, 0x00}},
        {"AA 55 00 AA: the count byte was an AA", {0xAA, 0x55, 0x00, 0xAA}},
        {"AA 55 01 07 AA: the start angle's high byte was an AA", {0xAA, 0x55, 0x01, 0x07, 0x01, 0xAA}},
        {"AA 55 00 05 01 00: the packet's AA is no end angle", {0xAA, 0x55, 0x00, 0x05, 0x01, 0x00}},
        // The driver reads the ten header bytes it misses: this read ends on
        // the stray AA, and the packet's own AA begins the next one.
        {"AA at the end of a read", {0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0xAA}},
        {"AA 55 at the end of a read", {0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0xAA, 0x55}},
    };
    cases.insert(cases.end(), runs.begin(), runs.end());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDecoder decoder;
        const std::vector<node_info> points = decodeAll(decoder, c.strays + intact);
        EXPECT_EQ(points.size(), expected.size());
        for (size_t i = 0; i < std::min(points.size(), expected.size()); ++i) {
            EXPECT_EQ(points[i].quality, expected[i].quality) << i;
            EXPECT_EQ(+points[i].angle, +expected[i].angle) << i;
            EXPECT_EQ(+points[i].distance, +expected[i].distance) << i;
        }
    }
}

TEST(ScanDecoder, OnlyTheFirstPointOfARevolutionPacketIsMarked) {
    ScanDecoder decoder;
    const auto points = decodeAll(decoder, packet(1, 100, 200, {800, 900, 1000}));
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].quality, 41);
    EXPECT_EQ(points[1].quality, 42);
    EXPECT_EQ(points[2].quality, 42);
}

// The first points of the packets of a stream that carry the revolution mark.
std::vector<size_t> markedPackets(const Bytes& stream, bool intensity = false) {
    ScanDecoder decoder;
    decoder.setIntensityMode(intensity);
    std::vector<size_t> marked;
    size_t packetIndex = 0;
    for (const node_info& point : decodeAll(decoder, stream)) {
        if (point.quality & 1) marked.push_back(packetIndex);
        packetIndex += 1;  // every packet of these streams holds one sample
    }
    return marked;
}

// One-sample packets around a turn, at whole degrees; start packets of type 1.
Bytes turnPacket(uint8_t type, int degrees) {
    const auto angle = static_cast<uint16_t>((degrees % 360) * 64);
    return packet(type, angle, angle, {800});
}

Bytes damaged(Bytes p) {
    p[8] ^= 0x01;
    return p;
}

// A revolution whose start packet is lost ends where the head comes round to
// where it began; the packet there starts the next one in its place.
TEST(ScanDecoder, ALostStartPacketStillEndsTheTurn) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<size_t> marked;  // packets (= points) that start a revolution
    };
    auto turn = [](int from, int to, int step) {
        Bytes out;
        for (int d = from; d < to; d += step) out = out + turnPacket(0, d);
        return out;
    };
    const Case cases[] = {
        {"intact", turnPacket(1, 0) + turn(90, 360, 90) + turnPacket(1, 0) + turn(90, 360, 90), {0, 4}},
        {"start packet damaged",
         turnPacket(1, 0) + turn(90, 360, 90) + damaged(turnPacket(1, 0)) + turn(90, 360, 90) + turnPacket(1, 0),
         {0, 5, 8}},
        {"start packet of type 2", turnPacket(1, 0) + turn(90, 360, 90) + turnPacket(2, 0) + turn(90, 360, 90),
         {0, 4}},
        {"start packet marked as ordinary", turnPacket(1, 0) + turn(90, 360, 90) + turn(0, 360, 90), {0, 4}},
        {"two start packets lost in a row",
         turnPacket(1, 0) + turn(90, 360, 90) + turnPacket(2, 0) + turn(90, 360, 90) + turnPacket(2, 0) +
             turn(90, 360, 90),
         {0, 4, 7}},
        {"angles counted down",
         turnPacket(1, 0) + turnPacket(0, 300) + turnPacket(0, 240) + turnPacket(0, 180) + turnPacket(0, 120) +
             turnPacket(0, 60) + turnPacket(2, 0) + turnPacket(0, 300) + turnPacket(0, 240),
         {0, 6}},
        // Zero degrees in mid-revolution is no turn.
        {"revolutions that begin at 90 degrees", turnPacket(1, 90) + turn(180, 450, 90) + turnPacket(1, 90), {0, 4}},
        {"a packet a little behind the one before", turnPacket(1, 0) + turn(90, 271, 90) + turnPacket(0, 260) +
             turnPacket(0, 350) + turnPacket(1, 0), {0, 6}},
        // Packets to 150 degrees, the next start packet among those lost on
        // the way round to 90 of the next turn: that turn begins at 90, and
        // 90 to 150 is not held twice.
        {"lost past the next start packet", turnPacket(1, 0) + turn(30, 151, 30) + turn(90, 331, 30) +
             turnPacket(1, 0), {0, 6, 15}},
        // Before the first start packet no turn is known.
        {"no start packet yet", turn(0, 720, 90), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markedPackets(c.stream), c.marked);
    }
}

TEST(ScanDecoder, AStandInForALostStartPacketIsStampedAsTheStart) {
    ScanDecoder decoder;
    decoder.setTiming(250000, 0);
    const uint64_t P = 1'000'000'000;
    decodeAll(decoder, turnPacket(1, 0) + turnPacket(0, 120) + turnPacket(0, 240), P);
    decodeAll(decoder, damaged(turnPacket(1, 0)), P + 50'000'000);
    const auto points = decodeAll(decoder, packet(0, 64, 128, {800, 900, 1000}), P + 60'000'000);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].quality, 41);
    EXPECT_EQ(points[1].quality, 42);
    // The revolution's start is its first point's time, as for a start packet.
    EXPECT_EQ(decoder.revolutionStartStamp(), P + 60'000'000 - 2 * 250000);
}

TEST(ScanDecoder, IntensitySamplesCarryIntensityAndTheMark) {
    ScanDecoder decoder;
    decoder.setIntensityMode(true);
    const auto points = decodeAll(decoder, packet(1, 100, 200, {800, 900}, {0x80, 0x81}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].quality, 0x81);  // bit 0: revolution start
    EXPECT_EQ(points[1].quality, 0x80);
    EXPECT_EQ(+points[1].distance, 900);
}

TEST(ScanDecoder, TimeStamps) {
    const uint64_t P = 1'000'000'000;
    ScanDecoder decoder;
    decoder.reset();
    EXPECT_EQ(decoder.packetStamp(), 0u);
    EXPECT_EQ(decoder.revolutionStartStamp(), 0u);
    decoder.setTiming(250000, 8680);

    auto one = decodeAll(decoder, packet(1, 100, 100, {800}), P);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].quality, 41);
    EXPECT_EQ(+one[0].stamp, P - 8680);
    EXPECT_EQ(decoder.revolutionStartStamp(), P - 8680);

    // Three samples: t_i = P - D*n - (n-1-i)*T, never before the revolution start.
    auto three = decodeAll(decoder, packet(0, 200, 300, {800, 900, 1000}), P + 100000);
    ASSERT_EQ(three.size(), 3u);
    const uint64_t sent = P + 100000 - 3 * 8680;
    EXPECT_EQ(+three[0].stamp, std::max(sent - 2 * 250000, P - 8680));
    EXPECT_EQ(+three[1].stamp, std::max(sent - 250000, P - 8680));
    EXPECT_EQ(+three[2].stamp, sent);
}

// ---------------------------------------------------------------- reply watch

struct WatchOutcome {
    std::vector<uint32_t> fired;
    Bytes passedOn;
    bool finished = false;
};

WatchOutcome watch(const Bytes& stream) {
    ReplyWatch w;
    WatchOutcome out;
    for (uint8_t b : stream) {
        if (out.finished) {
            out.passedOn.push_back(b);
            continue;
        }
        const auto r = w.feed(b, true);
        if (r.fire) out.fired.push_back(r.value);
        if (r.passOn) out.passedOn.push_back(b);
        out.finished = r.finished;
    }
    return out;
}

TEST(ReplyWatch, RepliesInsideTheStream) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<uint32_t> fired;
        Bytes passedOn;
    };
    const Case cases[] = {
        {"frequency 10.00 Hz", {0xA5, 0x5A, 0x04, 0, 0, 0, 0x04, 0xE8, 0x03, 0x00, 0x00, 0xAA},
         {1000}, {0xA5, 0xE8, 0x03, 0x00, 0xAA}},
        {"scan start", {0xA5, 0x5A, 0x05, 0, 0, 0, 0x81, 0x11, 0xAA}, {0xFFFFFFFE}, {0xA5, 0x11, 0xAA}},
        {"empty value reply", {0xA5, 0x5A, 0x00, 0, 0, 0, 0x04, 0x11}, {0xFFFFFFFF}, {0xA5, 0x11}},
        {"too long payload", {0xA5, 0x5A, 0x06, 0, 0, 0, 0x04, 1, 2, 3, 4, 5, 6}, {}, {0xA5, 1, 2, 3, 4, 5, 6}},
        {"broken header", {0xA5, 0x00, 0xAA}, {}, {0xA5, 0x00, 0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WatchOutcome out = watch(c.stream);
        EXPECT_EQ(out.fired, c.fired);
        EXPECT_EQ(out.passedOn, c.passedOn);
    }
}

TEST(ReplyWatch, IgnoresHeadersInsideAPacketHeader) {
    ReplyWatch w;
    EXPECT_TRUE(w.feed(0xA5, false).passOn);
    EXPECT_TRUE(w.feed(0x5A, false).passOn);  // not taken: the packet machine has bytes
}

// ---------------------------------------------------------------- sorting

node_info at(double degrees, uint16_t distance) {
    node_info n{};
    n.angle = static_cast<uint16_t>(static_cast<int>(degrees * 64) * 2 + 1);
    n.distance = distance;
    n.quality = 42;
    return n;
}

double deg(const node_info& n) {
    return (n.angle >> 1) / 64.0;
}

TEST(SortRevolution, OrdersByAngle) {
    std::vector<node_info> nodes = {at(10, 1), at(5, 2), at(5, 3), at(1, 4)};
    ASSERT_EQ(kalmero::KalmeroDriver::sortRevolutionByAngle(nodes.data(), nodes.size()), 0);
    EXPECT_DOUBLE_EQ(deg(nodes[0]), 1);
    EXPECT_DOUBLE_EQ(deg(nodes[1]), 5);
    EXPECT_DOUBLE_EQ(deg(nodes[2]), 5);
    EXPECT_DOUBLE_EQ(deg(nodes[3]), 10);
}

TEST(SortRevolution, PlacesPointsWithoutDistance) {
    std::vector<node_info> nodes = {at(300, 0), at(300, 0), at(100, 5), at(200, 7)};
    ASSERT_EQ(kalmero::KalmeroDriver::sortRevolutionByAngle(nodes.data(), nodes.size()), 0);
    // node 0 -> 0 degrees, node 1 -> 0 + 1 * 90
    EXPECT_DOUBLE_EQ(deg(nodes[0]), 0);
    EXPECT_DOUBLE_EQ(deg(nodes[1]), 90);
    EXPECT_DOUBLE_EQ(deg(nodes[2]), 100);
    EXPECT_DOUBLE_EQ(deg(nodes[3]), 200);
}

TEST(SortRevolution, RejectsEmptyAndDistanceless) {
    std::vector<node_info> nodes = {at(10, 0), at(20, 0)};
    const auto before = nodes;
    EXPECT_EQ(kalmero::KalmeroDriver::sortRevolutionByAngle(nodes.data(), 0), -2);
    EXPECT_EQ(kalmero::KalmeroDriver::sortRevolutionByAngle(nodes.data(), nodes.size()), -2);
    EXPECT_EQ(+nodes[0].angle, +before[0].angle);
    EXPECT_EQ(+nodes[1].angle, +before[1].angle);
}

// The fast path must give exactly what the plain exchange loop gives,
// including the order of equal angles.
TEST(SortRevolution, MatchesThePlainExchangeLoop) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const size_t n = 1 + rng() % 300;
        std::vector<node_info> nodes(n);
        const bool nearlySorted = round % 2 == 0;
        for (size_t i = 0; i < n; ++i) {
            const int a = nearlySorted ? static_cast<int>(i * 40 + rng() % 60) : static_cast<int>(rng() % 50);
            nodes[i].angle = static_cast<uint16_t>((a % 23040) * 2 + 1);
            nodes[i].distance = static_cast<uint16_t>(1 + i);  // identifies the node
        }
        std::vector<node_info> expected = nodes;
        for (size_t i = 0; i + 1 < n; ++i)
            for (size_t k = i + 1; k < n; ++k)
                if (expected[i].angle > expected[k].angle) std::swap(expected[i], expected[k]);
        ASSERT_EQ(kalmero::KalmeroDriver::sortRevolutionByAngle(nodes.data(), n), 0);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(+nodes[i].distance, +expected[i].distance) << "round " << round << " index " << i;
        }
    }
}

}  // namespace
