// Failed connects, port errors and the hand-over of the driver object to the
// GUI side, which may replace it as soon as a status allows.
#include "WorkerFixture.h"

namespace {

struct FailureCase {
    const char* name;
    const char* port;   // nullptr: the emulator's
    int silentCommand;  // >= 0: the device does not answer this command
    const char* message;  // %1: the port
    int stateAfter;
    bool deviceReported;  // device status and version signals went out
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Each failed connect names the port and why it failed.
const FailureCase kFailures[] = {
    {"PortMissing", "/dev/orvilune-no-such-port", -1, "连接雷达失败：端口 %1 不存在", MainInterfaceThread::Stopped,
     false},
    {"PortIsAFolder", "/", -1, "连接雷达失败：%1 不是串口", MainInterfaceThread::Stopped, false},
    {"DeviceInfoSilent", nullptr, 0x90, "连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线",
     MainInterfaceThread::Created, false},
    {"ScanStartSilent", nullptr, 0x60, "开启雷达失败", MainInterfaceThread::Created, true},
};

class WorkerConnectFailureTest : public WorkerFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerConnectFailureTest, ReportsOneFailedStatusAndStartsNoLoop) {
    const FailureCase& c = GetParam();
    startEmulator();
    if (c.silentCommand >= 0) {
        emulator::ReplyFault fault;
        fault.command = c.silentCommand;
        fault.silent = true;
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
}

INSTANTIATE_TEST_SUITE_P(Failures, WorkerConnectFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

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
        EXPECT_TRUE(isStatus(receiver.statuses[first + 1], false, kPortError, false));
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
