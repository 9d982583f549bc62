// Scanning end to end: the driver's scan thread against the emulator's packet
// stream over a real pty.
#include "Clock.h"
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"
#include "Serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kalmero::KalmeroDriver;

constexpr uint32_t kBaud = 230400;

// Counts what the scan thread reports.
struct EventLog {
    std::atomic<int> timeouts{0};     // -3
    std::atomic<int> scanReplies{0};  // -2
    void onEvent(unsigned int value) {
        if (value == 0xFFFFFFFDu) ++timeouts;
        if (value == 0xFFFFFFFEu) ++scanReplies;
    }
};

class ScanTest : public ::testing::Test {
protected:
    void start(const emulator::Options& options = emulator::Options()) {
        emu.reset(new emulator::ScannerEmulator(options));
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        emulator::DeviceState state = emu->state();
        state.scanFrequencyX100 = 1000;  // 10 Hz
        state.samplingRateCode = 0;      // 4000 points/s: 400 per revolution
        emu->setState(state);
        ASSERT_EQ(driver.connect(emu->portPath().c_str(), kBaud, false), 0);
        device_info info{};
        ASSERT_EQ(driver.getDeviceInfo(&info, 2000), 0);
        driver.eventSignal.attach(&events, &EventLog::onEvent);
    }

    void TearDown() override {
        driver.disconnect();
        driver.eventSignal.detachAll();
    }

    // Takes one revolution, sorted; empty on failure.
    std::vector<node_info> takeSorted() {
        std::vector<node_info> nodes(KalmeroDriver::kRevolutionCapacity);
        size_t count = nodes.size();
        if (driver.takeRevolution(nodes.data(), count, 3000) != 0) return {};
        nodes.resize(count);
        if (KalmeroDriver::sortRevolutionByAngle(nodes.data(), count) != 0) return {};
        return nodes;
    }

    std::unique_ptr<emulator::ScannerEmulator> emu;
    KalmeroDriver driver;
    EventLog events;
};

void expectWholeSortedRevolution(const std::vector<node_info>& nodes, size_t expectedSize) {
    ASSERT_EQ(nodes.size(), expectedSize);
    int marks = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        marks += nodes[i].quality & 1;
        if (i > 0) EXPECT_LE(nodes[i - 1].angle >> 1, nodes[i].angle >> 1) << i;
    }
    EXPECT_EQ(marks, 1);
}

TEST_F(ScanTest, DeliversWholeSortedRevolutions) {
    start();
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    EXPECT_TRUE(driver.isScanning());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectWholeSortedRevolution(takeSorted(), 400);
    }
}

TEST_F(ScanTest, IntensitySamplesKeepOneStartMark) {
    emulator::Options options;
    options.intensity = true;
    start(options);
    driver.setIntensityMode(true);
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    for (int i = 0; i < 2; ++i) expectWholeSortedRevolution(takeSorted(), 400);
}

// A stray 0xAA before a packet (line noise) costs no point: every revolution
// is whole, the ones whose start packet followed a stray too.
TEST_F(ScanTest, StrayBytesBeforePacketsLoseNoPoint) {
    start();
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    for (int every : {3, 1}) {
        SCOPED_TRACE(every);
        emulator::StreamFaults faults;
        faults.strayByteEvery = every;
        emu->setStreamFaults(faults);
        takeSorted();  // may have been under way when the faults began
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            expectWholeSortedRevolution(takeSorted(), 400);
        }
    }
}

// A revolution whose start packet is lost (a wrong check code, or a bad
// packet type) is cut after one turn, and the packet after the lost one
// starts the next: no revolution holds a point of the next turn.
TEST_F(ScanTest, ALostStartPacketNeverMakesARevolutionOfTwoTurns) {
    start();
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    for (bool wrongType : {false, true}) {
        SCOPED_TRACE(wrongType ? "type 2" : "wrong check code");
        emulator::StreamFaults faults;
        faults.faultsOnStartPackets = true;
        (wrongType ? faults.badTypeEvery : faults.badCheckEvery) = 2;
        emu->setStreamFaults(faults);
        takeSorted();  // may have been under way when the faults began
        std::vector<size_t> sizes;
        for (int i = 0; i < 6; ++i) {
            const std::vector<node_info> nodes = takeSorted();
            sizes.push_back(nodes.size());
            int marks = 0;
            for (const node_info& node : nodes) marks += node.quality & 1;
            EXPECT_EQ(marks, 1) << i;
        }
        // One turn is the device's 400 points; the turn after a lost start
        // packet lacks that packet's one, and the turn before it ends with
        // the damaged packet's point when it came with a wrong check code.
        for (size_t size : sizes) {
            EXPECT_GE(size, 399u) << ::testing::PrintToString(sizes);
            EXPECT_LE(size, wrongType ? 400u : 401u) << ::testing::PrintToString(sizes);
        }
        EXPECT_NE(std::count(sizes.begin(), sizes.end(), 399u), 0) << ::testing::PrintToString(sizes);
    }
}

TEST_F(ScanTest, StartScanWhileScanningSendsNothing) {
    start();
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    emu->clearReceived();
    EXPECT_EQ(driver.startScan(false, 2000), 0);
    // A frequency step behind it: whatever the second start sent arrives first.
    ASSERT_EQ(driver.raiseScanFrequencyAsync(true), 0);
    ASSERT_TRUE(emu->waitForReceived(2, 3s));
    EXPECT_EQ(emu->received(), (std::vector<uint8_t>{0xA5, 0x09}));
}

TEST_F(ScanTest, StopEndsTheStreamAndAQueryWorksAfterwards) {
    start();
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    ASSERT_FALSE(takeSorted().empty());
    uint32_t frequency = 0;
    EXPECT_EQ(driver.getScanFrequency(&frequency, 2000), 0);  // ends the scan thread first
    EXPECT_FALSE(driver.isScanning());
    EXPECT_EQ(frequency, 1000u);
}

// A revolution handed over after the consumer's last take, just before the
// stream was stopped (as when the window pauses the stream for a frequency
// change), is not taken as the first revolution of the next stream: it would
// be drawn, or saved, as the scanner's picture after the change.
TEST_F(ScanTest, ARevolutionLeftFromTheLastStreamIsNotTheNextStreamsFirst) {
    start();
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (driver.revolutionsHandedOver() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(driver.revolutionsHandedOver(), 2u);
    const uint64_t stopped = kalmero::getCurrentTime();
    ASSERT_EQ(driver.stop(), 0);

    ASSERT_EQ(driver.startScan(false, 2000), 0);
    const std::vector<node_info> nodes = takeSorted();
    ASSERT_FALSE(nodes.empty());
    const auto newest = std::max_element(nodes.begin(), nodes.end(),
                                         [](const node_info& a, const node_info& b) { return a.stamp < b.stamp; });
    const uint64_t newestStamp = newest->stamp;  // packed: no reference to it
    EXPECT_GT(newestStamp, stopped);
}

// Four batch time-outs in a row end scanning once and wake a consumer that
// waits without limit.
TEST_F(ScanTest, StreamPausesFireTheTimeOutEventOnce) {
    start();
    emulator::StreamFaults faults;
    faults.pauseAfterPackets = 30;
    faults.pauseMs = 9500;
    faults.resumeAfterPause = false;
    emu->setStreamFaults(faults);
    ASSERT_EQ(driver.startScan(false, 2000), 0);

    std::vector<node_info> nodes(KalmeroDriver::kRevolutionCapacity);
    int result = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (result == 0 && std::chrono::steady_clock::now() - t0 < 20s) {
        size_t count = nodes.size();
        result = driver.takeRevolution(nodes.data(), count, 15000);
    }
    EXPECT_EQ(result, -2);
    // The consumer is woken just before the event fires on the scan thread.
    for (int i = 0; i < 200 && events.timeouts.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.timeouts.load(), 1);
    EXPECT_FALSE(driver.isScanning());
}

// While the stream is silent (a stalled motor) the scan thread waits up to
// 2 s at a time for it; a command another thread sends meanwhile, such as a
// frequency step into the stream, must go out at once and not wait behind it.
TEST_F(ScanTest, CommandsGoOutWhileTheScanThreadWaitsOnASilentStream) {
    start();
    emulator::StreamFaults faults;
    faults.pauseAfterPackets = 30;
    faults.pauseMs = 5000;
    emu->setStreamFaults(faults);
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    const auto t0 = std::chrono::steady_clock::now();
    while (emu->streamStats().packets < 30 && std::chrono::steady_clock::now() - t0 < 5s) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(emu->streamStats().packets, 30u);
    // The stream is silent now. Once one of the scan thread's waits has run
    // out in the silence, it has begun the next at once, which lasts 2 s or
    // until the stream goes on 3 s later.
    const uint64_t timeOutsBefore = driver.waitTimeOuts();
    const auto t1 = std::chrono::steady_clock::now();
    while (driver.waitTimeOuts() == timeOutsBefore && std::chrono::steady_clock::now() - t1 < 4s) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(driver.waitTimeOuts(), timeOutsBefore) << "the scan thread never waited on the silent stream";
    emu->clearReceived();

    long longestMs = 0;
    for (int i = 0; i < 5; ++i) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(driver.raiseScanFrequencyAsync(true), 0);
        const auto took = std::chrono::steady_clock::now() - before;
        longestMs = std::max<long>(longestMs, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        std::this_thread::sleep_for(100ms);
    }
    // Behind the scan thread's wait the first step took the wait's 2 s.
    EXPECT_LT(longestMs, 1000);
    EXPECT_TRUE(emu->waitForReceived(10, 2s));
    EXPECT_TRUE(driver.isScanning());
}

// A second copy of the program on the same port is refused at once, says
// why, and leaves the first one's stream going: nothing reaches the scanner
// from it, and revolutions keep coming.
TEST_F(ScanTest, SecondProgramOnThePortIsRefusedAndTheStreamGoesOn) {
    start();
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    ASSERT_FALSE(takeSorted().empty());
    emu->clearReceived();

    KalmeroDriver second;
    EXPECT_EQ(second.connect(emu->portPath().c_str(), 115200, false), -2);
    EXPECT_EQ(second.portOpenError(), serial::OpenError::Busy);
    EXPECT_FALSE(second.isConnected);
    EXPECT_NE(driver.portOpenError(), serial::OpenError::Busy);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectWholeSortedRevolution(takeSorted(), 400);
    }
    EXPECT_TRUE(emu->received().empty());
    EXPECT_EQ(emu->lineSettings().baudRate, kBaud);
}

TEST_F(ScanTest, HangUpCallsTheScanErrorCallbackOnce) {
    start();
    std::atomic<int> errors{0};
    driver.setScanErrorCallback([&] { ++errors; });
    emulator::StreamFaults faults;
    faults.hangUpAfterPackets = 40;
    emu->setStreamFaults(faults);
    ASSERT_EQ(driver.startScan(false, 2000), 0);

    std::vector<node_info> nodes(KalmeroDriver::kRevolutionCapacity);
    int result = 0;
    for (int i = 0; i < 20 && result == 0; ++i) {
        size_t count = nodes.size();
        result = driver.takeRevolution(nodes.data(), count, 5000);
    }
    EXPECT_EQ(result, -2);
    // The consumer is woken just before the callback runs on the scan thread.
    for (int i = 0; i < 200 && errors.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(errors.load(), 1);
    EXPECT_FALSE(driver.isScanning());
}

// Measured in the emulator's receive times. A busy machine can move one by
// some tens of milliseconds; sent with every batch they came tens of
// milliseconds apart.
TEST_F(ScanTest, KeepAlivesGoOutAboutOncePerSecond) {
    start();
    driver.setHeartbeatEnabled(true);
    ASSERT_EQ(driver.startScan(false, 2000), 0);
    emu->clearReceived();
    std::vector<std::chrono::steady_clock::time_point> sent;
    const auto t0 = std::chrono::steady_clock::now();
    while (sent.size() < 3 && std::chrono::steady_clock::now() - t0 < 15s) {
        std::this_thread::sleep_for(50ms);
        sent.clear();
        const std::vector<emulator::ReceivedByte> log = emu->receivedLog();
        for (size_t i = 0; i + 1 < log.size(); ++i) {
            if (log[i].value == 0xA5 && log[i + 1].value == 0x60) sent.push_back(log[i].time);
        }
    }
    ASSERT_GE(sent.size(), 3u) << "keep-alives do not go out";
    for (size_t i = 1; i < sent.size(); ++i) {
        const auto gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(sent[i] - sent[i - 1]).count();
        EXPECT_GE(gapMs, 500) << i;
        EXPECT_LE(gapMs, 3000) << i;
    }
    // The replies are found inside the stream.
    for (int i = 0; i < 300 && events.scanReplies.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(events.scanReplies.load(), 1);
}

}  // namespace
