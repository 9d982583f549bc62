// The Windows serial back end and the driver on it, under wine, against the
// scanner emulator: each test maps an emulator's pseudo-terminal as a COM port
// of the wine prefix, runs one scenario of windows-serial-probe.exe there
// (bounded; killed when it overruns) and checks what the probe printed
// against what the emulator saw. The modem-line helper (PtyModemLines.cpp) is
// preloaded into wine; it gives the pty the DTR line and logs it.
//
// Needs the Windows build and a wine prefix (scripts/wine-test.sh sets both
// up): ORVILUNE_WINDOWS_PROBE names the probe, WINEPREFIX the prefix.
// Without them every test is skipped.
//
// Not observable under wine on a pty, so not tested here: even parity (the
// kernel drops PARENB on a pty) and 128000 or 153600 baud (wine sets 38400).
#include "ComPortClaim.h"
#include "HexText.h"
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"
#include "Serial.h"
#include "TempDirectory.h"
#include "WineProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using kalmero::KalmeroDriver;

constexpr auto kProbeLimit = 30s;
const Bytes kCue = {0xA5, 0x00};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

int64_t nanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// One DTR change that the modem-line helper logged, on the emulator's clock.
struct DtrChange {
    int64_t ns;
    int level;
};

// A node as the probe prints it: angle field, distance, quality.
struct Point {
    unsigned angle, distance, quality;
    bool operator==(const Point& o) const {
        return angle == o.angle && distance == o.distance && quality == o.quality;
    }
};
using Revolution = std::vector<Point>;

std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << "(" << p.angle << ", " << p.distance << ", " << p.quality << ")";
}

class WineSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = environment("WINEPREFIX");
        probe = environment("ORVILUNE_WINDOWS_PROBE");
        if (prefix.empty() || probe.empty()) {
            GTEST_SKIP() << "needs the Windows build under wine; run scripts/wine-test.sh";
        }
        ASSERT_TRUE(files.ok());
        claim = std::make_unique<ComPortClaim>(prefix);
        ASSERT_TRUE(claim->ok()) << "no free COM port number in " << prefix;
    }

    void TearDown() override {
        if (responder.joinable()) responder.join();
        if (emu) emu->stop();
    }

    void startEmulator(emulator::Options options = emulator::Options()) {
        options.linkPath = claim->linkPath();
        emu = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
    }

    WineResult runProbe(const std::vector<std::string>& arguments) {
        const WineProcess process(probe, {{"LD_PRELOAD", ORVILUNE_PTY_MODEM_LINES},
                                          {"ORVILUNE_MODEM_LOG", files.file("modem.log")},
                                          {"WINEDEBUG", "-all"}});
        WineResult result = process.run(arguments, kProbeLimit);
        if (responder.joinable()) responder.join();
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut) << result.output;
        return result;
    }

    // Runs action on a thread of its own each time the probe has sent one
    // more cue (bounded wait per cue).
    void onCues(std::vector<std::function<void()>> actions) {
        responder = std::thread([this, actions] {
            for (size_t i = 0; i < actions.size(); ++i) {
                if (!emu->waitForReceived(kCue.size() * (i + 1), 20s)) return;
                actions[i]();
            }
        });
    }

    std::string received() const {
        const Bytes bytes = emu->received();
        return hex(std::string(bytes.begin(), bytes.end()));
    }

    std::vector<DtrChange> dtrLog() const {
        std::vector<DtrChange> changes;
        std::ifstream in(files.file("modem.log"));
        DtrChange change{};
        while (in >> change.ns >> change.level) changes.push_back(change);
        return changes;
    }

    // The DTR level when t had passed; -1 before the first change.
    int dtrAt(int64_t t) const {
        int level = -1;
        for (const DtrChange& c : dtrLog()) {
            if (c.ns <= t) level = c.level;
        }
        return level;
    }

    // Arrival times of the two-byte command frames A5 cmd, in order.
    std::vector<int64_t> arrivals(uint8_t command) const {
        std::vector<int64_t> times;
        const auto log = emu->receivedLog();
        for (size_t i = 1; i < log.size(); ++i) {
            if (log[i - 1].value == 0xA5 && log[i].value == command) times.push_back(nanoseconds(log[i].time));
        }
        return times;
    }

    std::string prefix;
    std::string probe;
    TempDirectory files;
    std::unique_ptr<ComPortClaim> claim;
    std::unique_ptr<emulator::ScannerEmulator> emu;
    std::thread responder;
};

// ---- opening and closing ------------------------------------------------------

TEST_F(WineSerialTest, OpensConfiguresAndClosesThePortOrReportsItMissing) {
    startEmulator();
    struct Case {
        std::string label;
        std::string port;
        uint32_t baud;
        bool opens;
        long long byteTime;
    };
    // 128000 and 153600 cannot be seen here: wine sets them as 38400.
    const Case cases[] = {
        {"COM name, 115200", claim->name(), 115200, true, 8680},
        {"device-namespace name, 230400", "\\\\.\\" + claim->name(), 230400, true, 4340},
        {"port nobody mapped", claim->unmappedName(), 115200, false, 0},
        {"empty name", "", 115200, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const WineResult r = runProbe({"open", c.port, std::to_string(c.baud)});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.number("open"), c.opens) << r.output;
        EXPECT_EQ(r.number("open_again"), c.opens);
        EXPECT_EQ(r.number("closed"), 1);
        EXPECT_EQ(r.number("reopen"), c.opens);
        EXPECT_EQ(r.value("port"), hex(c.port));
        // A port nobody mapped is missing, not held by another program
        // (wine does not refuse a second opening of a port, so a busy port
        // cannot be played here); an empty name is not even tried.
        EXPECT_EQ(r.number("open_error"), c.port.empty() || c.opens ? 0 : 3) << r.output;
        if (c.opens) {
            EXPECT_EQ(r.number("byte_time"), c.byteTime);
            EXPECT_EQ(emu->lineSettings().baudRate, c.baud);
        }
    }
}

// ---- command frames through the driver -----------------------------------------

TEST_F(WineSerialTest, HealthAndDeviceInformationRoundTripThroughTheDriver) {
    struct Case {
        std::string model;
        uint32_t baud;
        emulator::Identity identity;
    };
    emulator::Identity r5;
    r5.modelCode = 1;
    r5.firmware = 0x0214;
    r5.hardware = 3;
    r5.serialNumber = {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4}};
    r5.healthStatus = 2;
    r5.healthErrorCode = 0x1234;
    emulator::Identity m7;  // the emulator's defaults: an M7 in good health
    const Case cases[] = {{"R5", 115200, r5}, {"M7", 230400, m7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        emulator::Options options;
        options.model = c.model;
        startEmulator(options);
        emu->setIdentity(c.identity);
        const WineResult r = runProbe({"query", claim->name(), std::to_string(c.baud)});
        EXPECT_EQ(r.number("connect"), 0) << r.output;
        EXPECT_EQ(r.number("health"), 0);
        EXPECT_EQ(r.number("status"), c.identity.healthStatus);
        EXPECT_EQ(r.number("error_code"), c.identity.healthErrorCode);
        EXPECT_EQ(r.number("info"), 0);
        EXPECT_EQ(r.number("model"), c.identity.modelCode);
        EXPECT_EQ(r.number("firmware"), c.identity.firmware);
        EXPECT_EQ(r.number("hardware"), c.identity.hardware);
        std::string serial;
        for (const uint8_t d : c.identity.serialNumber) serial += static_cast<char>('0' + d);
        EXPECT_EQ(r.value("serial"), serial);
        // Health, device information, and the stop that disconnect sends.
        EXPECT_EQ(received(), "a592a590a500");
        EXPECT_EQ(emu->lineSettings().baudRate, c.baud);
        emu->stop();
    }
}

// ---- text lines -------------------------------------------------------------------

TEST_F(WineSerialTest, ReadlineTakesOneLineAndReadlinesSplitsTheRest) {
    startEmulator();
    onCues({[this] { emu->sendRaw(bytesOf("ab\ncdef")); },
            [this] { emu->sendRaw(bytesOf("p\nq\nr")); },
            [this] { emu->sendRaw(bytesOf("xyz")); }});
    const WineResult r = runProbe({"lines", claim->name()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.number("readline_count"), 3) << r.output;
    EXPECT_EQ(r.value("readline"), hex("ab\n"));
    EXPECT_EQ(r.number("left"), 4);  // "cdef" stays queued
    EXPECT_EQ(r.value("rest"), hex("cdef"));  // unfinished line, then silence
    EXPECT_EQ(r.value("readlines"), hex("p\n") + "," + hex("q\n") + "," + hex("r"));
    EXPECT_EQ(r.value("no_eol"), hex("x"));  // an empty end of line ends after one byte
    EXPECT_EQ(r.value("size_limit"), hex("y"));
}

// ---- waiting for received bytes --------------------------------------------------

void sendSlowly(emulator::ScannerEmulator& emu, size_t count, std::chrono::milliseconds gap) {
    for (size_t i = 0; i < count; ++i) {
        emu.sendRaw({static_cast<uint8_t>('a' + i % 26)});
        std::this_thread::sleep_for(gap);
    }
}

// What one waitForData call must give: its result, the stored count, and how
// long it may take (well clear of the limits the probe asks for).
struct WaitExpectation {
    std::string prefix;
    int result;
    long long minStored, maxStored;
    long long minElapsedMs, maxElapsedMs;
};

TEST_F(WineSerialTest, WaitForDataKeepsItsDeadlineAndSeesEveryByte) {
    struct Case {
        std::string name;
        std::function<void(emulator::ScannerEmulator&)> device;  // after the probe's cue
        bool hangUpOnHealth;
        std::vector<WaitExpectation> waits;
    };
    const Case cases[] = {
        // All 10 bytes queued before the call: at once, not after the 5 s limit.
        {"queued", [](emulator::ScannerEmulator& e) { e.sendRaw(Bytes(10, 0x11)); }, false,
         {{"", 0, 10, 10, 0, 2500}}},
        // Half queued before the call, the rest 300 ms later.
        {"split",
         [](emulator::ScannerEmulator& e) {
             e.sendRaw(Bytes(5, 0x22));
             std::this_thread::sleep_for(300ms);
             e.sendRaw(Bytes(5, 0x33));
         },
         false, {{"", 0, 10, 10, 0, 4000}}},
        // Nothing comes: a time-out after about the 1 s asked for.
        {"silence", nullptr, false, {{"", -1, 0, 0, 900, 2500}}},
        // A byte every 100 ms: 30 bytes take 3 s, so a 1 s wait for them times
        // out after 1 s however many bytes keep it awake; a longer one sees all.
        {"trickle", [](emulator::ScannerEmulator& e) { sendSlowly(e, 30, 100ms); }, false,
         {{"short_", -1, 0, 0, 900, 2500}, {"long_", 0, 30, 30, 0, 7000}}},
        // The device hangs up instead of answering: a failure, not a time-out.
        {"hangup", nullptr, true, {{"", -2, 0, 0, 0, 4000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startEmulator();
        if (c.hangUpOnHealth) {
            emulator::ReplyFault fault;
            fault.command = 0x92;
            fault.hangUp = true;
            emu->addFault(fault);
        }
        if (c.device) {
            const auto device = c.device;
            onCues({[this, device] { device(*emu); }});
        }
        const WineResult r = runProbe({"wait", claim->name(), c.name});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const WaitExpectation& w : c.waits) {
            SCOPED_TRACE(w.prefix);
            EXPECT_EQ(r.number(w.prefix + "result"), w.result) << r.output;
            EXPECT_GE(r.number(w.prefix + "stored"), w.minStored);
            EXPECT_LE(r.number(w.prefix + "stored"), w.maxStored);
            const long long elapsed = r.number(w.prefix + "elapsed_ms");
            EXPECT_GE(elapsed, w.minElapsedMs);
            EXPECT_LE(elapsed, w.maxElapsedMs);
            // Waiting sleeps: a loop that polled the port would burn the time.
            // A healthy wait takes about 2 % of it here; wine, which ends a
            // receive wait at once while any byte is queued, made a wait
            // that re-armed at once take about half.
            EXPECT_LE(r.number(w.prefix + "cpu_ms"), elapsed / 4 + 50);
        }
        emu->stop();
    }
}

// A wait that timed out must not leave a receive wait behind that completes
// later into memory the call has given up.
TEST_F(WineSerialTest, WaitForDataThatTimedOutLeavesNothingPending) {
    startEmulator();
    onCues({[this] { emu->sendRaw(bytesOf("z")); }});
    const WineResult r = runProbe({"stale", claim->name()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.number("first_result"), -1) << r.output;
    EXPECT_EQ(r.number("intact"), 1);
    EXPECT_EQ(r.number("second_result"), 0);
    EXPECT_EQ(r.number("second_stored"), 1);
}

// The Windows back end tells a working port from one whose device has gone:
// the program names a lost port so, and opens it afresh.
TEST_F(WineSerialTest, ALostPortIsToldFromAWorkingOne) {
    startEmulator();
    onCues({[this] { emu->stop(); }});
    const WineResult r = runProbe({"link", claim->name()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.number("working"), static_cast<int>(serial::LinkState::Working)) << r.output;
    const auto lost = static_cast<serial::LinkState>(r.number("lost"));
    EXPECT_TRUE(lost == serial::LinkState::Gone || lost == serial::LinkState::Failing) << r.output;
}

// ---- reading and writing -------------------------------------------------------
//
// A receive-side line error (framing, parity, overrun) must not discard unsent
// output; a pseudo-terminal has no line that could garble a byte, so that
// cannot be tested here.

TEST_F(WineSerialTest, ReadsAndWritesThatWaitReportWhatTheyMoved) {
    startEmulator();
    onCues({[this] {
                std::this_thread::sleep_for(300ms);
                emu->sendRaw(bytesOf("hello"));
            },
            [this] { emu->sendRaw(bytesOf("ab")); }});
    const WineResult r = runProbe({"transfer", claim->name()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.number("late_count"), 5) << r.output;
    EXPECT_EQ(r.value("late"), hex("hello"));
    EXPECT_EQ(r.number("partial_count"), 2);
    EXPECT_EQ(r.value("partial"), hex("ab"));
    constexpr size_t kBlock = 256 * 1024;
    EXPECT_EQ(r.number("written"), static_cast<long long>(kBlock));
    EXPECT_TRUE(emu->waitForReceived(2 * kCue.size() + kBlock, 10s)) << emu->received().size();
}

// ---- scanning -----------------------------------------------------------------------

std::vector<Revolution> revolutionsOf(const WineResult& r) {
    std::vector<Revolution> revolutions;
    const auto counts = r.values("points");
    const auto points = r.values("p");
    size_t next = 0;
    for (const std::string& count : counts) {
        Revolution revolution;
        for (size_t i = 0; i < std::stoul(count) && next < points.size(); ++i, ++next) {
            Point p{};
            std::istringstream(points[next]) >> p.angle >> p.distance >> p.quality;
            revolution.push_back(p);
        }
        revolutions.push_back(revolution);
    }
    return revolutions;
}

// The same stream decoded by the driver on Linux, through the POSIX back end.
Revolution linuxReference(const emulator::Options& options, const emulator::DeviceState& state) {
    emulator::ScannerEmulator device(options);
    if (!device.start()) return {};
    device.setState(state);
    KalmeroDriver driver;
    device_info info{};
    if (driver.connect(device.portPath().c_str(), 230400, false) != 0 ||
        driver.getDeviceInfo(&info, 2000) != 0 || driver.startScan(false, 2000) != 0) {
        return {};
    }
    std::vector<node_info> nodes(KalmeroDriver::kRevolutionCapacity);
    size_t count = nodes.size();
    const int taken = driver.takeRevolution(nodes.data(), count, 3000);
    driver.disconnect();
    if (taken != 0) return {};
    KalmeroDriver::sortRevolutionByAngle(nodes.data(), count);
    Revolution revolution;
    for (size_t i = 0; i < count; ++i) revolution.push_back({nodes[i].angle, nodes[i].distance, nodes[i].quality});
    return revolution;
}

TEST_F(WineSerialTest, ScanStreamDecodesWholeRevolutionsLikeOnLinux) {
    emulator::Options options;  // an M7: 4000 points/s at 10 Hz, 400 per revolution
    emulator::DeviceState state;
    state.scanFrequencyX100 = 1000;
    state.samplingRateCode = 0;
    const Revolution reference = linuxReference(options, state);
    ASSERT_EQ(reference.size(), 400u);

    startEmulator(options);
    emu->setState(state);
    const WineResult r = runProbe({"scan", claim->name(), "230400", "3"});
    EXPECT_EQ(r.number("connect"), 0) << r.output;
    EXPECT_EQ(r.number("start"), 0);
    const std::vector<Revolution> revolutions = revolutionsOf(r);
    ASSERT_EQ(revolutions.size(), 3u) << r.output.substr(0, 2000);
    for (size_t i = 0; i < revolutions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(revolutions[i], reference);
    }
    EXPECT_GE(emu->streamStats().revolutions, 3u);
}

// ---- DTR: the motor, and the emergency stop ------------------------------------------

TEST_F(WineSerialTest, MotorSwitchesDriveDtr) {
    startEmulator();
    const WineResult r = runProbe({"motor", claim->name()});
    EXPECT_EQ(r.number("connect"), 0) << r.output;
    EXPECT_EQ(r.number("health_running"), 0);
    EXPECT_EQ(r.number("health_stopped"), 0);
    const std::vector<int64_t> marks = arrivals(0x92);
    ASSERT_EQ(marks.size(), 2u) << received();
    EXPECT_EQ(dtrAt(marks[0]), 1);  // startMotor
    EXPECT_EQ(dtrAt(marks[1]), 0);  // stopMotor
}

// The crash filter's emergency stop on the driver's own handle: the stop
// frame and DTR low while the scan thread has a receive wait pending on the
// same handle; nothing at all once the port is closed.
TEST_F(WineSerialTest, EmergencyStopFromTheCrashFilterStopsTheScanner) {
    constexpr int kCrashFilterExit = 3;
    {
        SCOPED_TRACE("while scanning");
        startEmulator();
        const WineResult r = runProbe({"crash", claim->name(), "scanning"});
        EXPECT_EQ(r.exitCode, kCrashFilterExit) << r.output;
        EXPECT_EQ(r.number("take"), 0) << r.output;
        EXPECT_EQ(r.number("filter"), 1);
        const std::string bytes = received();
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(bytes.size() - 8), "a560a500") << bytes;
        const std::vector<int64_t> scanStart = arrivals(0x60);
        ASSERT_EQ(scanStart.size(), 1u);
        EXPECT_EQ(dtrAt(scanStart[0]), 1);
        const std::vector<DtrChange> changes = dtrLog();
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back().level, 0);
        EXPECT_GT(changes.back().ns, scanStart[0]);
        emu->stop();
    }
    {
        SCOPED_TRACE("port closed");
        startEmulator();
        const WineResult r = runProbe({"crash", claim->name(), "closed"});
        EXPECT_EQ(r.exitCode, kCrashFilterExit) << r.output;
        EXPECT_EQ(r.number("filter"), 1);
        EXPECT_EQ(received(), "a500");  // disconnect's own stop, nothing after it
    }
}

}  // namespace
