// The driver's link and command exchange, driven through a real pty against
// the scanner emulator.
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"
#include "Serial.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using kalmero::KalmeroDriver;

constexpr uint32_t kBaud = 230400;

long msSince(Clock::time_point t0) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(emu.start(&error)) << error;
    }

    void connect(uint32_t baud = kBaud, bool evenParity = false) {
        ASSERT_EQ(driver.connect(emu.portPath().c_str(), baud, evenParity), 0);
        emu.clearReceived();
    }

    // Bytes the emulator saw, once at least count have arrived.
    Bytes received(size_t count) {
        EXPECT_TRUE(emu.waitForReceived(count, std::chrono::seconds(3)));
        return emu.received();
    }

    emulator::ScannerEmulator emu;
    KalmeroDriver driver;
};

TEST_F(DriverTest, CommandFramesAreExact) {
    connect();
    ASSERT_EQ(driver.sendCommand(0x90), 0);
    EXPECT_EQ(received(2), (Bytes{0xA5, 0x90}));

    emu.clearReceived();
    const uint8_t payload[] = {0x01, 0x02};
    ASSERT_EQ(driver.sendCommand(0x68, payload, sizeof payload), 0);
    EXPECT_EQ(received(6), (Bytes{0xA5, 0xE8, 0x02, 0x01, 0x02, 0x4C}));
}

TEST_F(DriverTest, DeviceInfoAndHealthArriveIntact) {
    emulator::Identity id;
    id.modelCode = 1;
    id.firmware = 0x0139;
    id.hardware = 7;
    id.healthStatus = 2;
    id.healthErrorCode = 0x1234;
    emu.setIdentity(id);
    connect();

    device_info info{};
    ASSERT_EQ(driver.getDeviceInfo(&info, 2000), 0);
    EXPECT_EQ(info.model, 1);
    EXPECT_EQ(+info.firmware, 0x0139);
    EXPECT_EQ(info.hardware, 7);
    EXPECT_EQ(0, std::memcmp(info.serialNumber, id.serialNumber.data(), 16));
    EXPECT_EQ(driver.cachedModelCode(), 1);

    device_health health{};
    ASSERT_EQ(driver.getHealth(&health, 2000), 0);
    EXPECT_EQ(health.status, 2);
    EXPECT_EQ(+health.errorCode, 0x1234);
    EXPECT_EQ(emu.received(), (Bytes{0xA5, 0x90, 0xA5, 0x92}));
}

// Noise before the reply header is skipped, stray header starts too: a 0xA5
// that breaks a header match is tried as the start of the real one.
TEST_F(DriverTest, ReplyHeaderSearch) {
    struct Case {
        const char* name;
        Bytes noise;
        int expected;
    };
    const Case cases[] = {
        {"no noise", {}, 0},
        {"zero and 0x13", {0x00, 0x13}, 0},
        {"long noise", Bytes(40, 0x5A), 0},
        {"stray A5", {0xA5}, 0},
        {"run of A5", {0xA5, 0xA5, 0xA5}, 0},
        {"A5 broken by another byte, then A5", {0xA5, 0x13, 0xA5}, 0},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulator::ReplyFault fault;
        fault.command = 0x0D;
        fault.count = 1;
        fault.noiseBefore = c.noise;
        emu.addFault(fault);
        uint32_t frequency = 0;
        EXPECT_EQ(driver.getScanFrequency(&frequency, 400), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(frequency, emu.state().scanFrequencyX100);
        }
        emu.clearFaults();
    }
}

// What each query sends, and which replies it accepts.
TEST_F(DriverTest, QueriesSendTheirByteAndCheckTypeAndSize) {
    using Query = std::function<int(KalmeroDriver&)>;
    uint32_t u32 = 0;
    uint8_t u8 = 0;
    device_info info{};
    device_health health{};
    struct Case {
        const char* name;
        uint8_t command;
        Query query;
        uint8_t type;
        uint32_t size;
    };
    const Case cases[] = {
        {"health", 0x92, [&](KalmeroDriver& d) { return d.getHealth(&health, 500); }, 6, 3},
        {"device info", 0x90, [&](KalmeroDriver& d) { return d.getDeviceInfo(&info, 500); }, 4, 20},
        {"frequency", 0x0D, [&](KalmeroDriver& d) { return d.getScanFrequency(&u32, 500); }, 4, 4},
        {"+1 Hz", 0x0B, [&](KalmeroDriver& d) { return d.raiseScanFrequency1Hz(&u32, 500); }, 4, 4},
        {"-1 Hz", 0x0C, [&](KalmeroDriver& d) { return d.lowerScanFrequency1Hz(&u32, 500); }, 4, 4},
        {"+0.1 Hz", 0x09, [&](KalmeroDriver& d) { return d.raiseScanFrequencyFine(&u32, 500); }, 4, 4},
        {"-0.1 Hz", 0x0A, [&](KalmeroDriver& d) { return d.lowerScanFrequencyFine(&u32, 500); }, 4, 4},
        {"rate", 0xD1, [&](KalmeroDriver& d) { return d.getSamplingRate(&u8, 500); }, 4, 1},
        {"cycle rate", 0xD0, [&](KalmeroDriver& d) { return d.cycleSamplingRate(&u8, 500); }, 4, 1},
        {"clockwise", 0x06, [&](KalmeroDriver& d) { return d.setClockwise(&u8, 500); }, 4, 1},
        {"counter-clockwise", 0x07, [&](KalmeroDriver& d) { return d.setCounterClockwise(&u8, 500); }, 4, 1},
        {"direction", 0x08, [&](KalmeroDriver& d) { return d.getMotorDirection(&u8, 500); }, 4, 1},
        {"protection", 0xD9, [&](KalmeroDriver& d) { return d.toggleHeartbeat(&u8, 500); }, 4, 1},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu.clearReceived();
        EXPECT_EQ(c.query(driver), 0);
        EXPECT_EQ(emu.received(), (Bytes{0xA5, c.command}));

        emulator::ReplyFault wrongType;
        wrongType.command = c.command;
        wrongType.count = 1;
        wrongType.replyType = c.type == 4 ? 6 : 4;
        emu.addFault(wrongType);
        EXPECT_EQ(c.query(driver), -2);

        emulator::ReplyFault tooShort;
        tooShort.command = c.command;
        tooShort.count = 1;
        tooShort.replySize = static_cast<int>(c.size) - 1;
        emu.addFault(tooShort);
        EXPECT_EQ(c.query(driver), -2);

        // Whatever the rejected replies left behind, the next exchange works.
        EXPECT_EQ(c.query(driver), 0);
        emu.clearFaults();
    }
}

TEST_F(DriverTest, ExactSizeRejectsLongerAndMinimumSizeDropsTheRest) {
    connect();
    emulator::ReplyFault longFrequency;
    longFrequency.command = 0x0D;
    longFrequency.count = 1;
    longFrequency.replySize = 5;
    emu.addFault(longFrequency);
    uint32_t frequency = 0xDEADBEEF;
    EXPECT_EQ(driver.getScanFrequency(&frequency, 500), -2);
    EXPECT_EQ(frequency, 0xDEADBEEFu);  // nothing read into the caller's buffer

    emulator::ReplyFault longHealth;
    longHealth.command = 0x92;
    longHealth.count = 1;
    longHealth.replySize = 5;
    emu.addFault(longHealth);
    device_health health{};
    EXPECT_EQ(driver.getHealth(&health, 500), 0);
    // The reply's last two bytes went with it: they could have been taken for
    // the start of the next reply.
    EXPECT_EQ(driver.waitForData(1, 200, nullptr), -1);
    EXPECT_EQ(driver.getScanFrequency(&frequency, 500), 0);
    EXPECT_EQ(frequency, emu.state().scanFrequencyX100);
}

// A reply whose header announces more than the record is read within the
// time-out as soon as the record is there; one that announces more than any
// reply holds is refused at once. Neither may hold the caller beyond it.
// The faults waited for all the announced bytes: seconds past the bound.
TEST_F(DriverTest, LongRepliesAreReadWithinTheTimeOut) {
    struct Case {
        const char* name;
        int size;
        int trickleMs;
        uint32_t timeout;
        int expected;
        long atMostMs;
    };
    const Case cases[] = {
        // Header and record take 54 ms; the 2000 announced bytes take 4 s,
        // the rest of them is dropped only until the 500 ms time-out.
        {"announces 2000 bytes, sent slowly", 2000, 2, 500, 0, 2000},
        // Before: the wait went on for the 0x3FFFFFFF bytes until it timed out.
        {"announces 0x3FFFFFFF bytes", 0x3FFFFFFF, 0, 6000, -2, 3000},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulator::ReplyFault fault;
        fault.command = 0x90;
        fault.count = 1;
        fault.replySize = c.size;
        fault.trickleMs = c.trickleMs;
        emu.addFault(fault);
        device_info info{};
        const auto t0 = Clock::now();
        EXPECT_EQ(driver.getDeviceInfo(&info, c.timeout), c.expected);
        EXPECT_LT(msSince(t0), c.atMostMs);
        if (c.expected == 0) {
            EXPECT_EQ(info.model, emu.identity().modelCode);
            EXPECT_EQ(0, std::memcmp(info.serialNumber, emu.identity().serialNumber.data(), 16));
        }
        // Whatever is still on its way (up to 4 s of it), the next query
        // finds its own reply behind it.
        EXPECT_EQ(driver.getDeviceInfo(&info, 8000), 0);
        emu.clearFaults();
    }
}

// Every byte of the reply comes well within the time-out of the one before;
// the whole exchange must still end with its time-out.
TEST_F(DriverTest, TricklingReplyEndsWithItsTimeOut) {
    connect();
    emulator::ReplyFault fault;
    fault.command = 0x90;
    fault.count = 1;
    fault.trickleMs = 300;
    emu.addFault(fault);
    device_info info{};
    const auto t0 = Clock::now();
    EXPECT_EQ(driver.getDeviceInfo(&info, 500), -1);
    // The 27 bytes take 7.8 s; a wait that each byte prolongs lasted that long.
    EXPECT_LT(msSince(t0), 2500);
}

TEST_F(DriverTest, RateQueriesCacheTheCode) {
    connect();
    uint8_t code = 0xFF;
    ASSERT_EQ(driver.cycleSamplingRate(&code, 500), 0);
    EXPECT_EQ(code, emu.state().samplingRateCode);
    EXPECT_EQ(driver.cachedSamplingRateCode(), code);
}

TEST_F(DriverTest, ReplyTimeOuts) {
    connect();
    uint32_t frequency = 0;

    emulator::ReplyFault silent;
    silent.command = 0x0D;
    silent.count = 1;
    silent.silent = true;
    emu.addFault(silent);
    auto t0 = Clock::now();
    EXPECT_EQ(driver.getScanFrequency(&frequency, 300), -1);
    EXPECT_GE(msSince(t0), 250);
    EXPECT_LT(msSince(t0), 2000);

    emulator::ReplyFault late;
    late.command = 0x0D;
    late.count = 2;
    late.delayMs = 600;
    emu.addFault(late);
    EXPECT_EQ(driver.getScanFrequency(&frequency, 200), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let the late reply pass
    EXPECT_EQ(driver.getScanFrequency(&frequency, 2000), 0);
    EXPECT_EQ(frequency, emu.state().scanFrequencyX100);
}

// A query that gave up: its reply, arriving late, is not the answer of the
// next query of the same reply type and size.
TEST_F(DriverTest, ALateReplyIsNotTheAnswerOfTheNextQuery) {
    connect();
    emulator::ReplyFault late;
    late.command = 0x0D;
    late.count = 1;
    late.delayMs = 600;
    emu.addFault(late);
    uint32_t frequency = 0;
    EXPECT_EQ(driver.getScanFrequency(&frequency, 200), -1);
    size_t queued = 0;
    ASSERT_EQ(driver.waitForData(1, 3000, &queued), 0) << "the late reply did not come";

    ASSERT_EQ(driver.raiseScanFrequency1Hz(&frequency, 2000), 0);
    EXPECT_EQ(frequency, emu.state().scanFrequencyX100);
    EXPECT_EQ(frequency, 1100u);
}

TEST_F(DriverTest, HangUpIsAFailureNotATimeOut) {
    connect();
    emu.hangUp();
    device_health health{};
    auto t0 = Clock::now();
    // Taken for a time-out, it would last the 10 s.
    EXPECT_EQ(driver.getHealth(&health, 10000), -2);
    EXPECT_LT(msSince(t0), 4000);
    EXPECT_EQ(driver.sendCommand(0x00), -2);
}

TEST_F(DriverTest, HangUpInsteadOfReply) {
    connect();
    emulator::ReplyFault fault;
    fault.command = 0x92;
    fault.hangUp = true;
    emu.addFault(fault);
    device_health health{};
    auto t0 = Clock::now();
    EXPECT_EQ(driver.getHealth(&health, 10000), -2);
    EXPECT_LT(msSince(t0), 4000);
}

TEST_F(DriverTest, ConnectTwiceKeepsTheFirstLink) {
    ASSERT_EQ(driver.connect(emu.portPath().c_str(), kBaud, false), 0);
    EXPECT_EQ(emu.lineSettings().baudRate, kBaud);
    ASSERT_EQ(driver.connect(emu.portPath().c_str(), 115200, false), 0);
    EXPECT_EQ(emu.lineSettings().baudRate, kBaud);
    EXPECT_TRUE(driver.isConnected);
    device_health health{};
    EXPECT_EQ(driver.getHealth(&health, 1000), 0);
}

TEST_F(DriverTest, CustomBaudRatesReachTheLine) {
    for (uint32_t baud : {128000u, 153600u}) {
        SCOPED_TRACE(baud);
        KalmeroDriver fresh;
        ASSERT_EQ(fresh.connect(emu.portPath().c_str(), baud, false), 0);
        EXPECT_EQ(emu.lineSettings().baudRate, baud);
        EXPECT_EQ(fresh.linkBaudRate(), baud);
        fresh.disconnect();
    }
}

// The pty drops parity, so an even-parity connect must still succeed there.
TEST_F(DriverTest, EvenParityConnectSucceedsOnAPty) {
    ASSERT_EQ(driver.connect(emu.portPath().c_str(), 115200, true), 0);
    ASSERT_EQ(driver.connect(emu.portPath().c_str(), 115200, false), 0);
    device_health health{};
    EXPECT_EQ(driver.getHealth(&health, 1000), 0);
}

TEST_F(DriverTest, ConnectToMissingPortFailsAndKeepsTheObject) {
    EXPECT_EQ(driver.connect("/nonexistent/ttyX", kBaud, false), -2);
    EXPECT_FALSE(driver.isConnected);
    // The serial object keeps the first name: a later connect tries it again.
    EXPECT_EQ(driver.connect(emu.portPath().c_str(), kBaud, false), -2);
}

TEST_F(DriverTest, StopSendsZeroAndDisconnectClosesThePort) {
    connect();
    EXPECT_EQ(driver.stop(), 0);
    EXPECT_EQ(received(2), (Bytes{0xA5, 0x00}));

    emu.clearReceived();
    driver.disconnect();
    EXPECT_FALSE(driver.isConnected);
    EXPECT_EQ(received(2), (Bytes{0xA5, 0x00}));
    device_health health{};
    EXPECT_EQ(driver.getHealth(&health, 200), -2);

    // The same object reopens the same port, and the device still answers.
    ASSERT_EQ(driver.connect(emu.portPath().c_str(), kBaud, false), 0);
    EXPECT_EQ(driver.getHealth(&health, 1000), 0);
}

TEST_F(DriverTest, AsyncStepsAndResetSendWithoutReading) {
    connect();
    EXPECT_EQ(driver.raiseScanFrequencyAsync(true), 0);
    EXPECT_EQ(driver.lowerScanFrequencyAsync(false), 0);
    EXPECT_EQ(driver.resetDevice(), 0);
    EXPECT_EQ(received(6), (Bytes{0xA5, 0x09, 0xA5, 0x0C, 0xA5, 0x80}));
}

TEST_F(DriverTest, SetTimeoutShortensTheReplyWait) {
    connect();
    ASSERT_EQ(driver.setTimeout(100), 0);
    emulator::ReplyFault silent;
    silent.command = 0x92;
    silent.count = 1;
    silent.silent = true;
    emu.addFault(silent);
    device_health health{};
    EXPECT_NE(driver.getHealth(&health, 300), 0);
    EXPECT_EQ(driver.setTimeout(2000), 0);
    EXPECT_EQ(driver.getHealth(&health, 1000), 0);
}

// Every operation on a driver that never connected fails or does nothing,
// without touching a port.
TEST(DriverNotConnected, EveryOperationFails) {
    KalmeroDriver d;
    uint8_t buf[8] = {};
    uint32_t u32 = 0;
    device_info info{};
    device_health health{};
    const std::vector<std::pair<const char*, std::function<int()>>> ops = {
        {"setTimeout", [&] { return d.setTimeout(100); }},
        {"writeBytes", [&] { return d.writeBytes(buf, 2); }},
        {"readBytes", [&] { return d.readBytes(buf, 2); }},
        {"waitForData", [&] { return d.waitForData(1, 10, nullptr); }},
        {"sendCommand", [&] { return d.sendCommand(0x90); }},
        {"readReplyHeader", [&] { return d.readReplyHeader(buf, 10); }},
        {"getHealth", [&] { return d.getHealth(&health, 10); }},
        {"getDeviceInfo", [&] { return d.getDeviceInfo(&info, 10); }},
        {"getScanFrequency", [&] { return d.getScanFrequency(&u32, 10); }},
        {"raiseScanFrequencyAsync", [&] { return d.raiseScanFrequencyAsync(true); }},
        {"lowerScanFrequencyAsync", [&] { return d.lowerScanFrequencyAsync(false); }},
        {"getSamplingRate", [&] { return d.getSamplingRate(buf, 10); }},
        {"cycleSamplingRate", [&] { return d.cycleSamplingRate(buf, 10); }},
        {"setClockwise", [&] { return d.setClockwise(buf, 10); }},
        {"toggleHeartbeat", [&] { return d.toggleHeartbeat(buf, 10); }},
        {"resetDevice", [&] { return d.resetDevice(); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.first);
        EXPECT_EQ(op.second(), -2);
    }
    d.raiseDtr();
    d.lowerDtr();
    d.disconnect();
    EXPECT_FALSE(d.isConnected);
    EXPECT_EQ(d.cachedModelCode(), -1);
    EXPECT_EQ(d.cachedSamplingRateCode(), -1);
}

TEST(DriverFlags, ExchangeReturnsThePreviousValue) {
    KalmeroDriver d;
    EXPECT_FALSE(d.setAwaitingReply(true));
    EXPECT_TRUE(d.isAwaitingReply());
    EXPECT_TRUE(d.setAwaitingReply(false));
    EXPECT_FALSE(d.setHeartbeatEnabled(true));
    EXPECT_TRUE(d.isHeartbeatEnabled());
    EXPECT_FALSE(d.isScanning());
    EXPECT_EQ(KalmeroDriver::libraryVersion(), "1.3.0");
}

TEST(DriverInstance, CreateInstanceReplacesThePointer) {
    ASSERT_EQ(KalmeroDriver::instance.load(), nullptr);
    KalmeroDriver::createInstance();
    KalmeroDriver* first = KalmeroDriver::instance;
    ASSERT_NE(first, nullptr);
    delete first;
    KalmeroDriver::instance = nullptr;
}


// A port that counts as connected is checked before it is used again: the
// scanner behind its name may have been pulled or swapped meanwhile.
class DriverLinkCheck : public ::testing::Test {
protected:
    void SetUp() override {
        emulator::Options options;
        options.linkPath = dir.file("scanner");
        first = std::make_unique<emulator::ScannerEmulator>(options);
        second = std::make_unique<emulator::ScannerEmulator>(options);
        ASSERT_TRUE(first->start());
        ASSERT_EQ(driver.connect(options.linkPath.c_str(), kBaud, false), 0);
        first->clearReceived();
    }

    // The first scanner's cable is pulled and the second one plugged in
    // under the same name.
    void swapScanners() {
        ASSERT_TRUE(first->unplug());
        ASSERT_TRUE(second->start());
    }

    bool answers() {
        device_health health{};
        return driver.getHealth(&health, 1000) == 0;
    }

    TempDirectory dir;
    std::unique_ptr<emulator::ScannerEmulator> first;
    std::unique_ptr<emulator::ScannerEmulator> second;
    KalmeroDriver driver;
};

TEST_F(DriverLinkCheck, AWorkingPortIsKeptAndNotTalkedTo) {
    EXPECT_EQ(driver.checkLink(), serial::LinkState::Working);
    EXPECT_FALSE(driver.dropBrokenLink());
    EXPECT_TRUE(driver.isConnected);
    EXPECT_FALSE(first->waitForReceived(1, std::chrono::milliseconds(100)));
    EXPECT_TRUE(answers());
}

TEST_F(DriverLinkCheck, ALostPortIsClosedWithoutAWordAndTheNameOpensAfresh) {
    swapScanners();
    EXPECT_EQ(driver.checkLink(), serial::LinkState::Gone);
    EXPECT_TRUE(driver.dropBrokenLink());
    EXPECT_FALSE(driver.isConnected);
    EXPECT_EQ(driver.checkLink(), serial::LinkState::Closed);
    EXPECT_FALSE(first->waitForReceived(1, std::chrono::milliseconds(100)));

    ASSERT_EQ(driver.connect(dir.file("scanner").c_str(), kBaud, false), 0);
    EXPECT_TRUE(answers());
    EXPECT_FALSE(first->waitForReceived(1, std::chrono::milliseconds(50)));
}

TEST_F(DriverLinkCheck, ReleasingStopsAWorkingScannerAndLeavesALostOneAlone) {
    driver.releasePort();
    EXPECT_FALSE(driver.isConnected);
    EXPECT_TRUE(first->waitForReceived(2, std::chrono::seconds(3)));
    EXPECT_EQ(first->received(), (Bytes{0xA5, 0x00}));

    ASSERT_EQ(driver.connect(dir.file("scanner").c_str(), kBaud, false), 0);
    first->clearReceived();
    swapScanners();
    driver.releasePort();
    EXPECT_FALSE(driver.isConnected);
    EXPECT_FALSE(first->waitForReceived(1, std::chrono::milliseconds(100)));
    EXPECT_FALSE(second->waitForReceived(1, std::chrono::milliseconds(50)));
}

}  // namespace
