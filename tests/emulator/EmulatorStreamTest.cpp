// The scan packet stream: its framing, revolutions and scene, its pacing on
// the line, the replies it carries and how it ends.
#include "EmulatorFixture.h"
#include "ExactBaudRate.h"
#include "StreamDecoder.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace emulator_test {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = StreamItem::Kind;

const Bytes kStartScan{0xA5, 0x60};
const Bytes kScanStartReply{0xA5, 0x5A, 0x05, 0x00, 0x00, 0x00, 0x81, 0, 0, 0, 0, 0};
constexpr uint32_t kFullCircle = 23040;
constexpr milliseconds kStreamTimeout{2500};

// One revolution as the program sees it: the points from a packet of type 1
// up to the next one.
struct Revolution {
    std::vector<double> degrees;
    std::vector<uint16_t> distances;
    size_t firstItem = 0;  // index of its type-1 packet
};

std::vector<Revolution> completeRevolutions(const std::vector<StreamItem>& items) {
    std::vector<Revolution> revolutions;
    bool open = false;
    Revolution current;
    for (size_t k = 0; k < items.size(); ++k) {
        const StreamItem& item = items[k];
        if (item.kind != Kind::Packet || item.type > 1) {
            continue;
        }
        if (item.type == 1) {
            if (open) {
                revolutions.push_back(current);
            }
            current = Revolution();
            current.firstItem = k;
            open = true;
        }
        for (size_t i = 0; open && i < item.count(); ++i) {
            current.degrees.push_back(item.sampleDegrees(i));
            current.distances.push_back(item.distances[i]);
        }
    }
    return revolutions;
}

class EmulatorStream : public EmulatorFixture {
protected:
    // Starts the emulator with the line at the given rate and the stream running
    // behind its start reply; the decoder is fed from the first packet on.
    void startStream(const emulator::Options& options, uint32_t baudRate = 230400,
                     const emulator::DeviceState& state = emulator::DeviceState()) {
        ASSERT_NO_FATAL_FAILURE(startEmulator(options));
        scanner->setState(state);
        ExactLine line;
        line.baudRate = baudRate;
        ASSERT_TRUE(setExactLine(port->fd(), line));
        decoder = std::make_unique<StreamDecoder>(options.intensity);
        ASSERT_TRUE(port->write(kStartScan));
        ASSERT_EQ(port->readExactly(kScanStartReply.size(), kReplyTimeout), kScanStartReply);
    }

    // Reads and decodes until done() holds or the time-out passes.
    bool readUntil(const std::function<bool(const StreamDecoder&)>& done, milliseconds timeout) {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (!done(*decoder)) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd pfd{port->fd(), POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0 || !(pfd.revents & POLLIN)) {
                continue;
            }
            uint8_t buffer[4096];
            const ssize_t n = ::read(port->fd(), buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            decoder->feed(Bytes(buffer, buffer + n), Clock::now());
        }
        return true;
    }

    bool readPackets(size_t count, milliseconds timeout = kStreamTimeout) {
        return readUntil([count](const StreamDecoder& d) { return d.packetCount() >= count; }, timeout);
    }

    bool readRevolutions(size_t count, milliseconds timeout = kStreamTimeout) {
        return readUntil([count](const StreamDecoder& d) { return completeRevolutions(d.items()).size() >= count; },
                         timeout);
    }

    std::vector<StreamItem> packets() const {
        std::vector<StreamItem> result;
        for (const StreamItem& item : decoder->items()) {
            if (item.kind == Kind::Packet) {
                result.push_back(item);
            }
        }
        return result;
    }

    std::unique_ptr<StreamDecoder> decoder;
};

// Every point of a revolution where the scene puts it, angles growing from 0
// around the whole circle.
void expectSceneRevolution(const Revolution& revolution, size_t points) {
    ASSERT_EQ(revolution.degrees.size(), points);
    EXPECT_EQ(revolution.degrees.front(), 0.0);
    const double spacing = 360.0 / points;
    EXPECT_GT(revolution.degrees.back(), 360.0 - 1.5 * spacing);
    EXPECT_LT(revolution.degrees.back(), 360.0);
    for (size_t i = 1; i < points; ++i) {
        ASSERT_GT(revolution.degrees[i], revolution.degrees[i - 1]) << "point " << i;
        ASSERT_LT(revolution.degrees[i] - revolution.degrees[i - 1], 1.5 * spacing) << "point " << i;
    }
    for (size_t i = 0; i < points; ++i) {
        ASSERT_EQ(revolution.distances[i], emulator::sceneDistance(revolution.degrees[i]))
            << "point " << i << " at " << revolution.degrees[i] << " degrees";
    }
}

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
    for (const Revolution& revolution : completeRevolutions(items)) {
        ASSERT_NO_FATAL_FAILURE(expectSceneRevolution(revolution, 400));
    }
    const emulator::StreamStats stats = scanner->streamStats();
    EXPECT_GE(stats.revolutions, 3u);
    EXPECT_EQ(stats.lastRevolutionPoints, 400u);
    EXPECT_GE(stats.packets, decoder->packetCount());
    EXPECT_TRUE(stats.insertedReplies.empty());
    EXPECT_TRUE(scanner->state().scanning);
}

TEST_F(EmulatorStream, SceneHasWallsAndADoorway) {
    // Walls 3000 mm ahead at 0 degrees, 2000 mm at 90, 5000 mm at 180, 3000 mm at 270.
    EXPECT_EQ(emulator::sceneDistance(0), 12000);
    EXPECT_EQ(emulator::sceneDistance(90), 8000);
    EXPECT_EQ(emulator::sceneDistance(180), 20000);
    EXPECT_EQ(emulator::sceneDistance(270), 12000);
    EXPECT_EQ(emulator::sceneDistance(-90), 12000);
    EXPECT_EQ(emulator::sceneDistance(360), 12000);
    EXPECT_EQ(emulator::sceneDistance(45), 11314);  // 2000 mm x sqrt 2 to the y = +2000 wall
    EXPECT_NE(emulator::sceneDistance(149.99), 0);
    EXPECT_EQ(emulator::sceneDistance(150), 0);
    EXPECT_EQ(emulator::sceneDistance(164.99), 0);
    EXPECT_NE(emulator::sceneDistance(165), 0);
    EXPECT_EQ(emulator::sceneIntensity(0), 255 - 120);
    EXPECT_EQ(emulator::sceneIntensity(155), 0);
}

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
    ASSERT_NO_FATAL_FAILURE(startStream(options, 460800, state));

    ASSERT_TRUE(readRevolutions(2));
    for (const Revolution& revolution : completeRevolutions(decoder->items())) {
        ASSERT_NO_FATAL_FAILURE(expectSceneRevolution(revolution, c.points));
    }
    for (const StreamItem& item : packets()) {
        ASSERT_TRUE(item.checkOk);
        ASSERT_LE(item.count(), static_cast<size_t>(c.samplesPerPacket));
        for (size_t i = 0; c.intensity && i < item.count(); ++i) {
            ASSERT_EQ(item.intensities[i], emulator::sceneIntensity(item.sampleDegrees(i)));
        }
        EXPECT_EQ(item.intensities.empty(), !c.intensity);
    }
    EXPECT_EQ(scanner->streamStats().lastRevolutionPoints, c.points);
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorStreamRevolutions, ::testing::ValuesIn(kRevolutionCases),
                         [](const ::testing::TestParamInfo<RevolutionCase>& info) { return info.param.name; });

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
