// Failed connects, port errors and the hand-over of the driver object to the
// GUI side, which may replace it as soon as a status allows.
#include "WorkerFixture.h"

namespace {

struct FailureCase {
    const char* name;
    const char* port;   // nullptr: the emulator's
    int command;        // >= 0: the device does not answer this command ...
    bool hangUp;        // ... or hangs the line up instead
    const char* message;  // %1: the port
    int stateAfter;
    bool deviceReported;  // device status and version signals went out
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Each failed connect names the port and why it failed. A start that the
// line could not carry is the port's failure, not the scanner's.
const FailureCase kFailures[] = {
    {"PortMissing", "/dev/orvilune-no-such-port", -1, false, "连接雷达失败：端口 %1 不存在",
     MainInterfaceThread::Stopped, false},
    {"PortIsAFolder", "/", -1, false, "连接雷达失败：%1 不是串口", MainInterfaceThread::Stopped, false},
    {"DeviceInfoSilent", nullptr, 0x90, false, "连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线",
     MainInterfaceThread::Created, false},
    {"DeviceInfoHangsUp", nullptr, 0x90, true, "连接雷达失败：端口 %1 不存在", MainInterfaceThread::Created,
     false},
    {"ScanStartSilent", nullptr, 0x60, false, "开启雷达失败\n端口 %1 上的雷达没有应答，请检查型号和连线",
     MainInterfaceThread::Created, true},
    {"ScanStartHangsUp", nullptr, 0x60, true, "端口异常， 请检查雷达连接\n端口 %1 不存在",
     MainInterfaceThread::Created, true},
};

class WorkerConnectFailureTest : public WorkerFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerConnectFailureTest, ReportsOneFailedStatusAndStartsNoLoop) {
    const FailureCase& c = GetParam();
    startEmulator();
    if (c.command >= 0) {
        emulator::ReplyFault fault;
        fault.command = c.command;
        fault.silent = !c.hangUp;
        fault.hangUp = c.hangUp;
        emu->addFault(fault);
    }
    Settings settings = request();
    if (c.port) settings.portName = QString::fromLatin1(c.port);
    requestConnect(settings);
    ASSERT_TRUE(waitForStatusCount(1));
    settle();
    ASSERT_EQ(receiver.statuses.size(), 1u);
    const QString message = QString::fromUtf8(c.message);
    EXPECT_TRUE(isStatus(receiver.statuses[0], false,
                         message.contains(QLatin1String("%1")) ? message.arg(settings.portName) : message, false))
        << receiver.statuses[0].message.toStdString();
    EXPECT_EQ(worker->state(), c.stateAfter);
    EXPECT_EQ(receiver.deviceStatuses.size(), c.deviceReported ? 1u : 0u);
    EXPECT_EQ(receiver.versions.size(), c.deviceReported ? 1u : 0u);
    EXPECT_EQ(receiver.revolutions, 0);
    // The program does not hold the port after a failed connect: another
    // program can take it meanwhile.
    EXPECT_FALSE(driver()->isConnected);
    if (c.command >= 0 && !c.hangUp) {
        kalmero::KalmeroDriver other;
        EXPECT_EQ(other.connect(emu->portPath().c_str(), kBaud, false), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, WorkerConnectFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A scanner that does not answer, then a working one plugged in under the
// same port name: the next connect opens the port again and streams from it.
// The same after a start that the scanner did not answer.
class WorkerReconnectTest : public WorkerFixture, public ::testing::WithParamInterface<int> {};

TEST_P(WorkerReconnectTest, AWorkingScannerOnTheSamePortStreamsAfterASilentOne) {
    startEmulator();
    emulator::ReplyFault fault;
    fault.command = GetParam();
    fault.silent = true;
    emu->addFault(fault);
    requestConnect();
    ASSERT_TRUE(waitForStatusCount(1));
    ASSERT_FALSE(receiver.statuses[0].connected);

    plugInAnother();
    connectAndStream(request());
    EXPECT_EQ(receiver.deviceStatuses.size(), GetParam() == -1 ? 1u : 2u) << "the new scanner is read";
    EXPECT_EQ(countSent(0x60), 1);
    EXPECT_EQ(receiver.badRevolutions, 0);
}

INSTANTIATE_TEST_SUITE_P(Silent, WorkerReconnectTest, ::testing::Values(-1, 0x60),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == -1 ? std::string("AllCommands") : std::string("ScanStart");
                         });

// The port stays open from one run to the next; a scanner swapped while no
// stream ran is found at the next connect, which reads it afresh.
TEST_F(WorkerFixture, AScannerSwappedBetweenTwoRunsIsReadAndStreamsAtTheNextConnect) {
    startEmulator();
    connectAndStream(request());
    pauseStream();
    ASSERT_TRUE(driver()->isConnected);

    emulator::Identity identity = emu->identity();
    identity.hardware = 7;
    plugInAnother();
    emu->setIdentity(identity);
    connectAndStream(request());
    ASSERT_EQ(receiver.versions.size(), 2u);
    EXPECT_EQ(receiver.versions[1].back(), 7) << "the hardware version of the new scanner";
    EXPECT_EQ(countSent(0x60), 1);
    // The pulled scanner heard only its own run's start.
    const std::vector<uint8_t> old = pulled.back()->received();
    int oldStarts = 0;
    for (size_t i = 0; i + 1 < old.size(); ++i) oldStarts += old[i] == 0xA5 && old[i + 1] == 0x60;
    EXPECT_EQ(oldStarts, 1);
}

// Another copy of the program has the port: the status names the port and
// says so, and nothing of this copy reaches the scanner.
TEST_F(WorkerFixture, PortHeldByAnotherProgramIsReportedAsSuch) {
    startEmulator();
    kalmero::KalmeroDriver other;
    ASSERT_EQ(other.connect(emu->portPath().c_str(), kBaud, false), 0);
    emu->clearReceived();
    requestConnect();
    ASSERT_TRUE(waitForStatusCount(1));
    settle();
    ASSERT_EQ(receiver.statuses.size(), 1u);
    EXPECT_TRUE(isStatus(receiver.statuses[0], false,
                         QStringLiteral("连接雷达失败：端口 %1 被其他程序占用")
                             .arg(QString::fromStdString(emu->portPath())),
                         false));
    EXPECT_EQ(worker->state(), MainInterfaceThread::Stopped);
    EXPECT_TRUE(emu->received().empty());
}

class WorkerPortErrorTest : public WorkerFixture {
protected:
    // The main window's reaction: a port error replaces the driver object at
    // once; the old one must no longer be in use by the worker.
    void replaceDriverOnPortError() {
        receiver.onStatusHook = [this](const WorkerStatus& status) {
            if (!status.waiting && status.message.contains(QStringLiteral("端口异常"))) {
                replaceDriver();
                ++replacements;
            }
        };
    }

    void hangUpAfter(int packets) {
        emulator::StreamFaults faults;
        faults.hangUpAfterPackets = packets;
        emu->setStreamFaults(faults);
    }

    // Streams until the hang-up and expects the port error, then the closing status.
    void expectPortErrorRun(size_t first) {
        ASSERT_TRUE(waitForStatusCount(first + 3));
        settle();
        ASSERT_EQ(receiver.statuses.size(), first + 3);
        EXPECT_TRUE(isStatus(receiver.statuses[first], true, kConnected, false));
        // The words, then the port and what became of it (the hang-up takes
        // the port's name away, as a pulled adapter's).
        EXPECT_TRUE(isStatus(receiver.statuses[first + 1], false,
                             portLost(QStringLiteral("端口 %1 不存在").arg(port())), false));
        EXPECT_TRUE(isStatus(receiver.statuses[first + 2], false, kDisconnected, true));
        EXPECT_EQ(worker->state(), MainInterfaceThread::Stopped);
    }

    int replacements = 0;
};

TEST_F(WorkerPortErrorTest, HangUpEndsTheRunAlsoOnADriverObjectMadeElsewhere) {
    replaceDriverOnPortError();
    startEmulator();
    hangUpAfter(40);
    requestConnect();
    expectPortErrorRun(0);
    EXPECT_EQ(replacements, 1);
    EXPECT_GT(receiver.revolutions, 0);

    // The new object was made by the GUI side; the worker's next run on it
    // must hear its port error too.
    startEmulator();
    hangUpAfter(40);
    requestConnect();
    expectPortErrorRun(3);
    EXPECT_EQ(replacements, 2);
    EXPECT_EQ(receiver.badRevolutions, 0);
}

// The GUI side replaces the driver object the moment the disconnected status
// arrives, while the worker's stop is slowed down: the stream has fallen
// silent, so stopping waits for the scan thread's read to time out.
TEST_F(WorkerPortErrorTest, TakeoverAfterASlowStopFindsTheDriverFree) {
    startEmulator();
    // About eleven packets per revolution: a few whole revolutions, then silence.
    constexpr int kPacketsBeforePause = 60;
    emulator::StreamFaults faults;
    faults.pauseAfterPackets = kPacketsBeforePause;
    faults.pauseMs = 8000;
    emu->setStreamFaults(faults);
    receiver.onStatusHook = [this](const WorkerStatus& status) {
        if (!status.connected && status.waiting) {
            replaceDriver();
            ++replacements;
        }
    };
    connectAndStream(request());
    ASSERT_TRUE(waitUntil([&] { return emu->streamStats().packets >= kPacketsBeforePause; }));
    requestDisconnect();
    ASSERT_TRUE(waitUntil([&] { return replacements == 1; }));
    settle();
    ASSERT_EQ(receiver.statuses.size(), 2u);
    EXPECT_TRUE(isStatus(receiver.statuses[1], false, kDisconnected, true));

    // The link works from the new object for the next run.
    receiver.onStatusHook = nullptr;
    emu.reset();
    startEmulator();
    connectAndStream(request());
    EXPECT_EQ(receiver.badRevolutions, 0);
}

}  // namespace
