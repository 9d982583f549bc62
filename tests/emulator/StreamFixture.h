// An emulator whose scan stream runs, read and decoded on the program's side,
// and the checks that several stream tests share.
#pragma once

#include "EmulatorFixture.h"
#include "ExactBaudRate.h"
#include "StreamDecoder.h"

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace emulator_test {

using Clock = std::chrono::steady_clock;
using Kind = StreamItem::Kind;

inline const Bytes kStartScan{0xA5, 0x60};
inline const Bytes kScanStartReply{0xA5, 0x5A, 0x05, 0x00, 0x00, 0x00, 0x81, 0, 0, 0, 0, 0};
constexpr uint32_t kFullCircle = 23040;
constexpr milliseconds kStreamTimeout{2500};

// One revolution as the program sees it: the points from a packet of type 1
// up to the next one.
struct Revolution {
    std::vector<double> degrees;
    std::vector<uint16_t> distances;
    size_t firstItem = 0;  // index of its type-1 packet
};

inline std::vector<Revolution> completeRevolutions(const std::vector<StreamItem>& items) {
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

class StreamFixture : public EmulatorFixture {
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
        startWritten = Clock::now();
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
    Clock::time_point startWritten;  // just before the start command went out
};

// Every point of a revolution where the scene puts it, angles growing from 0
// around the whole circle.
inline void expectSceneRevolution(const Revolution& revolution, size_t points) {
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

}  // namespace emulator_test
