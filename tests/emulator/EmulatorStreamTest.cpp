// The scan packet stream: its framing, revolutions and scene, its pacing on
// the line, the replies it carries and how it ends.
#include "StreamFixture.h"

#include <algorithm>
#include <ostream>
#include <thread>

namespace emulator_test {
namespace {

class EmulatorStream : public StreamFixture {};

TEST_F(EmulatorStream, StartReplyThenValidPacketsRevolutionAfterRevolution) {
    ASSERT_NO_FATAL_FAILURE(startStream(emulator::Options()));  // M7, rate code 0, 10 Hz: 400 points
    ASSERT_TRUE(readRevolutions(3));

    const std::vector<StreamItem>& items = decoder->items();
    ASSERT_EQ(items.front().kind, Kind::Packet);
    EXPECT_EQ(items.front().type, 1) << "the stream starts with a revolution";
    for (const StreamItem& item : items) {
        ASSERT_EQ(item.kind, Kind::Packet);
        EXPECT_TRUE(item.checkOk);
        EXPECT_LE(item.type, 1);
        // The lowest bit of both angle fields is set in each packet and is no part of the angle: a
        // start packet has it set and still lies at angle 0.
        EXPECT_EQ(item.startField & 1, 1);
        EXPECT_EQ(item.endField & 1, 1);
        EXPECT_LT(item.endAngle(), kFullCircle);
        EXPECT_GE(item.count(), 1u);
        EXPECT_LE(item.count(), 40u);
        if (item.type == 1) {
            EXPECT_EQ(item.count(), 1u) << "a revolution starts with its first point alone";
            EXPECT_EQ(item.startAngle(), 0);
        }
    }
    // The revolution still being received is left out, since its point count says nothing yet.
    for (const Revolution& revolution : completeRevolutions(items)) {
        ASSERT_NO_FATAL_FAILURE(expectSceneRevolution(revolution, 400));
    }
    const emulator::StreamStats stats = scanner->streamStats();
    // The emulator goes on sending while the test looks, so its counters may be ahead of what was
    // decoded; only lower limits hold here.
    EXPECT_GE(stats.revolutions, 3u);
    EXPECT_EQ(stats.lastRevolutionPoints, 400u);
    EXPECT_GE(stats.packets, decoder->packetCount());
    EXPECT_TRUE(stats.insertedReplies.empty());
    EXPECT_TRUE(scanner->state().scanning);
}

TEST_F(EmulatorStream, SceneHasWallsAndADoorway) {
    // Walls 3000 mm ahead at 0 degrees, 2000 mm at 90, 5000 mm at 180, 3000 mm at 270.
    EXPECT_EQ(emulator::sceneDistance(0), 12000);
    // Distances are in quarter millimetres: 2000 mm is 8000.
    EXPECT_EQ(emulator::sceneDistance(90), 8000);
    EXPECT_EQ(emulator::sceneDistance(180), 20000);
    EXPECT_EQ(emulator::sceneDistance(270), 12000);
    // Angles outside one turn wrap around: -90 is the wall at 270, and 360 is the one at 0.
    EXPECT_EQ(emulator::sceneDistance(-90), 12000);
    EXPECT_EQ(emulator::sceneDistance(360), 12000);
    // 2000 mm x 1.41421 is 2828.43 mm, or 11313.7 quarter millimetres, rounded to the nearest
    // whole number.
    EXPECT_EQ(emulator::sceneDistance(45), 11314);  // 2000 mm x sqrt 2 to the y = +2000 wall
    EXPECT_NE(emulator::sceneDistance(149.99), 0);
    // The doorway gives distance 0. It includes 150 degrees but not 165, so the wall begins again
    // exactly at 165.
    EXPECT_EQ(emulator::sceneDistance(150), 0);
    EXPECT_EQ(emulator::sceneDistance(164.99), 0);
    EXPECT_NE(emulator::sceneDistance(165), 0);
    EXPECT_EQ(emulator::sceneIntensity(0), 255 - 120);
    EXPECT_EQ(emulator::sceneIntensity(155), 0);
}

// One scanner setup and the number of points a full revolution must have with it. The frequency is
// in hundredths of a hertz, so 1000 is 10 Hz, and samplesPerPacket is an upper limit, not an exact
// count.
struct RevolutionCase {
    const char* name;
    std::string model;
    uint8_t rateCode;
    uint32_t frequencyX100;
    bool intensity;
    int samplesPerPacket;
    size_t points;
};

std::ostream& operator<<(std::ostream& out, const RevolutionCase& c) {
    return out << c.name;
}

// The last column is the sampling rate divided by the frequency, rounded to the nearest whole
// point: 8000 / 15 is 533.3 and gives 533, 8000 / 12 is 666.7 and gives 667.
const RevolutionCase kRevolutionCases[] = {
    {"M7Rate2At10Hz", "M7", 2, 1000, false, 40, 900},
    {"M7Rate1At15Hz", "M7", 1, 1500, false, 40, 533},
    {"M7LRate1At12Hz", "M7L", 1, 1200, false, 40, 667},
    {"R5Rate1At8Hz", "R5", 1, 800, false, 40, 750},
    {"R5VexRate0At5Hz", "R5Vex", 0, 500, false, 40, 800},
    {"K3At7Hz", "K3", 0, 700, false, 40, 714},
    {"J9At10Hz", "J9", 0, 1000, false, 40, 400},
    {"IntensityM7At10Hz", "M7", 0, 1000, true, 40, 400},
    {"IntensityFullPackets", "K3", 0, 1000, true, 255, 500},
    {"OneSamplePackets", "M7", 0, 1500, false, 1, 267},
};

class EmulatorStreamRevolutions : public EmulatorStream, public ::testing::WithParamInterface<RevolutionCase> {};

TEST_P(EmulatorStreamRevolutions, PointsPerRevolutionFollowRateAndFrequency) {
    const RevolutionCase& c = GetParam();
    emulator::Options options;
    options.model = c.model;
    options.intensity = c.intensity;
    options.samplesPerPacket = c.samplesPerPacket;
    emulator::DeviceState state;
    state.samplingRateCode = c.rateCode;
    state.scanFrequencyX100 = c.frequencyX100;
    // The state goes in with the start, so already the first revolution must have the row's number
    // of points.
    ASSERT_NO_FATAL_FAILURE(startStream(options, 460800, state));

    ASSERT_TRUE(readRevolutions(2));
    for (const Revolution& revolution : completeRevolutions(decoder->items())) {
        ASSERT_NO_FATAL_FAILURE(expectSceneRevolution(revolution, c.points));
    }
    for (const StreamItem& item : packets()) {
        ASSERT_TRUE(item.checkOk);
        ASSERT_LE(item.count(), static_cast<size_t>(c.samplesPerPacket));
        // The condition on c.intensity skips the loop for rows without intensities, whose list is
        // empty and must not be indexed.
        for (size_t i = 0; c.intensity && i < item.count(); ++i) {
            ASSERT_EQ(item.intensities[i], emulator::sceneIntensity(item.sampleDegrees(i)));
        }
        EXPECT_EQ(item.intensities.empty(), !c.intensity);
    }
    EXPECT_EQ(scanner->streamStats().lastRevolutionPoints, c.points);
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorStreamRevolutions, ::testing::ValuesIn(kRevolutionCases),
                         [](const ::testing::TestParamInfo<RevolutionCase>& info) { return info.param.name; });

// Builds the expected reply with a single value: two lead bytes, the length in the lowest of four
// bytes, type 4, then the payload. valueReply({1}) gives A5 5A 01 00 00 00 04 01. Only one length
// byte is filled in, so the payload may have at most 255 bytes.
Bytes valueReply(const Bytes& payload) {
    Bytes bytes{0xA5, 0x5A, static_cast<uint8_t>(payload.size()), 0x00, 0x00, 0x00, 0x04};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

struct PacingCase {
    const char* name;
    uint32_t baudRate;  // as the program sets it
    // A tenth of the baud rate, since a byte takes ten bits on the line with its start and stop
    // bit: 57600 / 10 is 5760.
    double bytesPerSecond;
};

std::ostream& operator<<(std::ostream& out, const PacingCase& c) {
    return out << c.name;
}

// In the last row the program sets a rate of 0, and the stream must then be paced like 115200
// baud.
const PacingCase kPacingCases[] = {
    {"Baud57600", 57600, 5760},
    {"Baud115200", 115200, 11520},
    {"Baud230400", 230400, 23040},
    {"UnknownRateCountsAs115200", 0, 11520},
};

class EmulatorStreamPacing : public StreamFixture, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(EmulatorStreamPacing, NeverFasterThanTheLineAndNotMuchSlower) {
    const PacingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStream(emulator::Options(), c.baudRate));
    // The limits below mean something only if the emulator has taken over the rate the program
    // set.
    ASSERT_EQ(scanner->lineSettings().baudRate, c.baudRate);
    const Bytes bytes = port->readFor(milliseconds(1000));
    // Measured from the start command, not from the start of the read, because the line was
    // already carrying bytes before readFor began.
    const double seconds = std::chrono::duration<double>(Clock::now() - startWritten).count();
    // The start reply was read while starting the stream, but it used the line too and so counts
    // here.
    const double carried = kScanStartReply.size() + bytes.size();
    // The line has carried at most this much since the start command; one
    // packet (at most 90 bytes here) may arrive whole at its end.
    EXPECT_LE(carried, c.bytesPerSecond * seconds + 90) << seconds << " s";
    // Packets dropped while this reader was held up (a busy machine) were
    // due all the same.
    const double dropped = 90.0 * static_cast<double>(scanner->streamStats().packetsDropped);
    // At 115200 baud and exactly one second this asks for at least 8640 bytes, while the limit
    // above allows 11520 + 90 = 11610.
    EXPECT_GE(carried + dropped, 0.75 * c.bytesPerSecond * seconds) << seconds << " s";
    // Decoded after the timing is done, so decoding can't stretch the measured time. The read may
    // end inside a packet, so leftover bytes are not checked here.
    decoder->feed(bytes);
    for (const StreamItem& item : decoder->items()) {
        ASSERT_EQ(item.kind, Kind::Packet);
        ASSERT_TRUE(item.checkOk);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorStreamPacing, ::testing::ValuesIn(kPacingCases),
                         [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

// Real-time mode streams the points no faster than the scanner measures them
// (M7, rate code 0: 4000 per second), although the line would carry more.
TEST_F(EmulatorStream, RealTimeStreamKeepsToTheSamplingRate) {
    emulator::Options options;
    options.realTime = true;
    ASSERT_NO_FATAL_FAILURE(startStream(options));
    const Bytes bytes = port->readFor(milliseconds(1000));
    const double seconds = std::chrono::duration<double>(Clock::now() - startWritten).count();
    decoder->feed(bytes);
    size_t points = 0;
    for (const StreamItem& item : decoder->items()) {
        ASSERT_EQ(item.kind, Kind::Packet);
        points += item.distances.size();
    }
    // One packet (40 points) may be complete just at the end.
    EXPECT_LE(points, 4000 * seconds + 40) << seconds << " s";
    // Each dropped packet counts as a full 40 points, though one that starts a revolution holds a
    // single point. The lower limit is a little looser for it.
    const double dropped = 40.0 * static_cast<double>(scanner->streamStats().packetsDropped);
    EXPECT_GE(points + dropped, 0.75 * 4000 * seconds) << seconds << " s";
}

TEST_F(EmulatorStream, KeepAliveAndFrequencyStepAreAnsweredBetweenPackets) {
    ASSERT_NO_FATAL_FAILURE(startStream(emulator::Options()));
    ASSERT_TRUE(readPackets(5));
    ASSERT_TRUE(port->write({0xA5, 0x60}));
    // packetCount leaves replies out, so more items than packets means the first reply has come
    // in. Waiting for it keeps the two replies in a known order.
    ASSERT_TRUE(readUntil([](const StreamDecoder& d) { return d.items().size() > d.packetCount(); },
                          kStreamTimeout));
    ASSERT_TRUE(port->write({0xA5, 0x0B}));  // +1 Hz: 4000 / 11 = 363.6 points
    // Finds the nth reply, counted from 1. If there is none yet it returns the item count, an
    // index beyond all items, which the callers below rely on.
    const auto replyIndex = [this](size_t nth) {
        size_t seen = 0;
        for (size_t k = 0; k < decoder->items().size(); ++k) {
            if (decoder->items()[k].kind == Kind::Reply && ++seen == nth) {
                return k;
            }
        }
        return decoder->items().size();
    };
    ASSERT_TRUE(readUntil(
        [&](const StreamDecoder& d) {
            const size_t second = replyIndex(2);
            size_t after = 0;
            for (const Revolution& revolution : completeRevolutions(d.items())) {
                // While the second reply is missing, no revolution can start behind it, so after
                // stays 0 and the reading goes on.
                after += revolution.firstItem > second ? 1 : 0;
            }
            return after >= 2;
        },
        kStreamTimeout));

    const std::vector<StreamItem>& items = decoder->items();
    const size_t first = replyIndex(1);
    const size_t second = replyIndex(2);
    // Makes both indexes usable: the second reply exists, so the first does too and lies before
    // it.
    ASSERT_LT(second, items.size());
    EXPECT_EQ(items[first].replyType, 0x81);
    EXPECT_EQ(items[first].payload.size(), 5u);
    EXPECT_EQ(items[second].replyType, 4);
    // Lowest byte first: 4C 04 is 0x044C, or 1100, the new frequency of 11 Hz in hundredths.
    EXPECT_EQ(items[second].payload, (Bytes{0x4C, 0x04, 0x00, 0x00}));
    for (const StreamItem& item : items) {
        ASSERT_NE(item.kind, Kind::Stray);
        ASSERT_TRUE(item.kind == Kind::Reply || item.checkOk);
    }
    // The log says where each reply went, counted in packets.
    const std::vector<emulator::InsertedReply> log = scanner->streamStats().insertedReplies;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].command, 0x60);
    EXPECT_EQ(log[0].afterPacket, first);
    EXPECT_EQ(log[0].bytes, kScanStartReply);
    EXPECT_EQ(log[1].command, 0x0B);
    // The first reply is among the items before the second one and is no packet, hence the 1 taken
    // off. With replies at items 7 and 15, the log says 7 and 14.
    EXPECT_EQ(log[1].afterPacket, second - 1);
    // Points per revolution follow the new frequency from the next revolution on.
    for (const Revolution& revolution : completeRevolutions(items)) {
        // A revolution begun before the reply keeps its 400 points. One that starts right behind
        // the reply could have been begun with either frequency and is not judged; later ones must
        // have 364, from 363.6.
        if (revolution.firstItem < second) {
            EXPECT_EQ(revolution.degrees.size(), 400u);
        } else if (revolution.firstItem > second + 1) {
            ASSERT_NO_FATAL_FAILURE(expectSceneRevolution(revolution, 364));
        }
    }
    EXPECT_TRUE(scanner->state().scanning);
    EXPECT_EQ(scanner->state().scanFrequencyX100, 1100u);
}

// Every point of the revolution measures the scene turned by the zero angle.
bool showsZeroAngle(const Revolution& revolution, double zeroDegrees) {
    for (size_t i = 0; i < revolution.degrees.size(); ++i) {
        // With a zero angle of -1 degree, the point reported at 10 degrees must show the scene at
        // 11.
        if (revolution.distances[i] != emulator::sceneDistance(revolution.degrees[i] - zeroDegrees)) {
            return false;
        }
    }
    // An empty revolution would fit any zero angle, so it counts as showing none.
    return !revolution.degrees.empty();
}

// The calibration's steps move the zero angle while the device streams no
// more; still, a revolution is measured whole with the zero angle it began with.
TEST_F(EmulatorStream, ZeroAngleTurnsTheSceneFromTheNextRevolutionOn) {
    ASSERT_NO_FATAL_FAILURE(startStream(emulator::Options()));
    ASSERT_TRUE(readRevolutions(2));
    // Reads the whole configuration and changes one field, so that the other settings stay as they
    // are.
    emulator::ConfigState config = scanner->configState();
    config.zeroAngleSteps = -4;  // -1 degree
    scanner->setConfigState(config);
    // Revolutions sent before the change may still be waiting to be read, so three more are asked
    // for to get past them.
    const size_t before = completeRevolutions(decoder->items()).size();
    ASSERT_TRUE(readRevolutions(before + 3));

    const std::vector<Revolution> revolutions = completeRevolutions(decoder->items());
    bool turned = false;
    for (size_t k = 0; k < revolutions.size(); ++k) {
        const bool old = showsZeroAngle(revolutions[k], 0.0);
        const bool now = showsZeroAngle(revolutions[k], -1.0);
        // Exactly one of the two must hold. A revolution that changed its zero angle halfway would
        // match neither and fail here.
        ASSERT_NE(old, now) << "revolution " << k << " is not measured with one zero angle";
        // These two were read before the configuration changed.
        if (k < 2) {
            EXPECT_TRUE(old) << "revolution " << k;
        }
        if (turned) {
            EXPECT_TRUE(now) << "revolution " << k << " went back to the old zero angle";
        }
        // Updated after the test above, so from the first turned revolution on, each later one
        // must be turned too.
        turned = turned || now;
    }
    // Without this, a zero angle that never took effect would pass the loop.
    EXPECT_TRUE(turned);
}

struct EndCase {
    const char* name;
    Bytes command;
    Bytes reply;  // the stream's last bytes; none for commands without a reply
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) {
    return out << c.name;
}

// The frequency reply reads E8 03, lowest byte first: 0x03E8 is 1000, or 10 Hz in hundredths.
const EndCase kEndCases[] = {
    {"Stop", {0xA5, 0x00}, {}},
    {"Reset", {0xA5, 0x80}, {}},
    {"FrequencyQuery", {0xA5, 0x0D}, valueReply({0xE8, 0x03, 0x00, 0x00})},
    {"SynchronousRateCycle", {0xA5, 0xD0}, valueReply({1})},
    {"DirectionQuery", {0xA5, 0x08}, valueReply({0})},
};

class EmulatorStreamEnd : public StreamFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EmulatorStreamEnd, CommandEndsTheStreamBeforeItsReplyAndStartScanRestartsIt) {
    const EndCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStream(emulator::Options()));
    ASSERT_TRUE(readPackets(3));
    // Drops the start command from the record, so that the wait below counts the bytes of this
    // command alone.
    scanner->clearReceived();
    ASSERT_TRUE(port->write(c.command));
    // Handled: the stream has ended; what it sent before is read, and the
    // reply behind it.
    ASSERT_TRUE(scanner->waitForReceived(c.command.size(), kReplyTimeout));
    if (c.reply.empty()) {
        // No reply marks the end here, so what is still on its way is collected for a fixed time.
        decoder->feed(port->readFor(milliseconds(300)));
    } else {
        ASSERT_TRUE(readUntil(
            [](const StreamDecoder& d) { return !d.items().empty() && d.items().back().kind == Kind::Reply; },
            kReplyTimeout));
    }
    const Bytes late = port->readFor(kQuietTime);
    EXPECT_TRUE(late.empty()) << late.size() << " bytes after the stream should have ended";
    EXPECT_FALSE(scanner->state().scanning);

    const std::vector<StreamItem>& items = decoder->items();
    // The packet under way when the command came was sent to its end.
    EXPECT_EQ(decoder->pending(), 0u) << "the stream ended inside a packet";
    ASSERT_FALSE(items.empty());
    // With a reply expected, the last item is not a packet and is checked on its own below. The
    // list is known not to be empty, so the subtraction can't wrap.
    const size_t packets = c.reply.empty() ? items.size() : items.size() - 1;
    for (size_t k = 0; k < packets; ++k) {
        ASSERT_EQ(items[k].kind, Kind::Packet) << "item " << k;
        ASSERT_TRUE(items[k].checkOk);
    }
    if (!c.reply.empty()) {
        const StreamItem& last = items.back();
        ASSERT_EQ(last.kind, Kind::Reply);
        // In the bytes built by valueReply the type is at offset 6 and the payload begins at
        // offset 7.
        EXPECT_EQ(last.replyType, c.reply[6]);
        EXPECT_EQ(last.payload, Bytes(c.reply.begin() + 7, c.reply.end()));
    }

    // A new start gives the start reply again and a stream from a revolution start.
    decoder = std::make_unique<StreamDecoder>(false);
    ASSERT_TRUE(port->write(kStartScan));
    ASSERT_EQ(port->readExactly(kScanStartReply.size(), kReplyTimeout), kScanStartReply);
    ASSERT_TRUE(readPackets(1));
    EXPECT_EQ(decoder->items().front().type, 1);
    EXPECT_EQ(decoder->items().front().startAngle(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorStreamEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(EmulatorStream, StopAndStartInOneWriteBeginAFreshStream) {
    ASSERT_NO_FATAL_FAILURE(startStream(emulator::Options()));
    ASSERT_TRUE(readPackets(3));
    // The stop has to be carried out before the start behind it is looked at; otherwise 0x60 would
    // count as a keep-alive in the running stream.
    ASSERT_TRUE(port->write({0xA5, 0x00, 0xA5, 0x60}));
    ASSERT_TRUE(readUntil(
        [](const StreamDecoder& d) {
            const auto reply = std::find_if(d.items().begin(), d.items().end(),
                                            [](const StreamItem& item) { return item.kind == Kind::Reply; });
            // The distance includes the reply itself, so 2 means that at least one item has
            // followed it. That item is read as reply + 1 below.
            return reply != d.items().end() && d.items().end() - reply >= 2;
        },
        kStreamTimeout));
    const std::vector<StreamItem>& items = decoder->items();
    const auto reply = std::find_if(items.begin(), items.end(),
                                    [](const StreamItem& item) { return item.kind == Kind::Reply; });
    EXPECT_EQ(reply->replyType, 0x81);
    EXPECT_EQ((reply + 1)->type, 1) << "the new stream starts with a revolution";
    EXPECT_EQ((reply + 1)->startAngle(), 0);
    EXPECT_TRUE(scanner->streamStats().insertedReplies.empty()) << "a start, not a keep-alive";
}

TEST_F(EmulatorStream, StateSetToScanningStreamsWithoutAStartReply) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    decoder = std::make_unique<StreamDecoder>(false);
    emulator::DeviceState state;
    state.scanning = true;
    // The decoder sees the port from the first byte here, so a start reply would show up as its
    // first item.
    scanner->setState(state);
    ASSERT_TRUE(readPackets(2));
    EXPECT_EQ(decoder->items().front().kind, Kind::Packet);
    EXPECT_EQ(decoder->items().front().type, 1);
}

TEST_F(EmulatorStream, ProgramThatStopsReadingLosesWholePacketsOnly) {
    ASSERT_NO_FATAL_FAILURE(startStream(emulator::Options(), 921600));
    std::this_thread::sleep_for(milliseconds(1500));  // about 138 KB due; the pty holds far less
    // Commands are still taken while the line is full.
    ASSERT_TRUE(port->write({0xA5, 0x00}));
    // Four bytes: the two of the start command, which were not cleared, and the two of the stop.
    EXPECT_TRUE(scanner->waitForReceived(4, kReplyTimeout));
    EXPECT_GT(scanner->streamStats().packetsDropped, 0u);

    decoder->feed(port->readFor(milliseconds(500)));
    // Packets were dropped whole, so the ones that got through still join up without a torn packet
    // between them.
    EXPECT_EQ(decoder->pending(), 0u);
    ASSERT_GT(decoder->packetCount(), 0u);
    for (const StreamItem& item : decoder->items()) {
        ASSERT_EQ(item.kind, Kind::Packet);
        ASSERT_TRUE(item.checkOk);
    }
    // The packets counter holds those actually sent and leaves the dropped ones out, so it must
    // equal what the program could read.
    EXPECT_EQ(decoder->packetCount(), scanner->streamStats().packets);
}

// The first argument is the model's number, the second the rate code. A code has no fixed meaning
// across models: code 2 is 9000 per second for model 5 but 4000 for model 8, less than that
// model's code 1. The points in kRevolutionCases follow from these rates, such as 9000 / 10 = 900.
TEST(EmulatorStreamRates, RateCodesByModel) {
    EXPECT_EQ(emulator::samplingRateHz(5, 0), 4000u);
    EXPECT_EQ(emulator::samplingRateHz(5, 1), 8000u);
    EXPECT_EQ(emulator::samplingRateHz(5, 2), 9000u);
    EXPECT_EQ(emulator::samplingRateHz(7, 2), 9000u);
    EXPECT_EQ(emulator::samplingRateHz(1, 1), 6000u);
    EXPECT_EQ(emulator::samplingRateHz(8, 1), 6000u);
    EXPECT_EQ(emulator::samplingRateHz(8, 2), 4000u);
    EXPECT_EQ(emulator::samplingRateHz(6, 0), 5000u);
    EXPECT_EQ(emulator::samplingRateHz(2, 0), 4000u);
}

}  // namespace
}  // namespace emulator_test
