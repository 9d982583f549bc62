// The zero-angle calibration against the emulated scanner, with a host that
// records what the window would show: the stream handed over, the session
// (mode entry, steps, two saves, end), the progress of every phase, the R5's
// wait, and the ways it ends early: acquisition that does not stop, no link,
// no mode, steps that stop being answered, a save that fails, busy cleared.
#include "ZeroAngleCalibration.h"
#include "ZeroAngleCalibrationHost.h"

#include "CommandFault.h"
#include "CommandFrames.h"
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"
#include "Settings.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Progress = std::vector<std::pair<int, int>>;
using kalmero::KalmeroDriver;

constexpr int kBaud = 230400;

const QString kSaved = QString::fromUtf8("保存角度校准成功！！");
const QString kSaveFailed = QString::fromUtf8("保存角度校准失败！！");
const char* const kPowerCycle = "\n雷达可能仍处于配置模式，请关闭雷达电源后重新上电";

// Stands in for the settings dialog. The acquisition lets go of the link at
// the first event processing after the request, unless it is stuck.
class RecordingHost : public ZeroAngleCalibrationHost {
public:
    void processEvents() override
    {
        ++events;
        if (stopRequested && !acquisitionStuck)
            acquisition = false;
        if (onEvents)
            onEvents();
    }
    void sleep(int ms) override { slept += ms; }
    void progress(int total, int value) override { shown.emplace_back(total, value); }
    bool acquisitionRunning() override { return acquisition; }
    void stopAcquisition() override
    {
        stopRequested = true;
        ++stopRequests;
    }
    int acquisitionStopTimeoutMs() override { return stopTimeoutMs; }

    // Enters the way the dialog does on a device that answers at once: the
    // switch (sent again when it left the mode), then 0xF0.
    bool enterConfigMode(bool switchFirst, quint8* mode) override
    {
        entries.push_back(switchFirst);
        if (entryFails)
            return false;
        KalmeroDriver* driver = KalmeroDriver::instance.load();
        if (switchFirst) {
            if (driver->switchConfigMode(mode, 2000) != 0)
                return false;
            if (*mode != 1)
                driver->switchConfigMode(mode, 2000);
        }
        std::string line;
        int length = 0;
        if (driver->sendTextCommandF0(line, length, 2000) != 0)
            return false;
        *mode = reportedMode >= 0 ? static_cast<quint8>(reportedMode) : 1;
        return true;
    }

    QString configEntryFailure() override { return QStringLiteral("0xF0"); }

    void setBusy(bool on) override
    {
        busy = on;
        busyChanges.push_back(on);
    }
    bool isBusy() override { return busy; }

    bool acquisition = false;
    bool acquisitionStuck = false;
    bool stopRequested = false;
    int stopRequests = 0;
    int stopTimeoutMs = 2000;
    bool entryFails = false;
    int reportedMode = -1;
    bool busy = false;
    std::vector<bool> busyChanges;
    std::vector<bool> entries;
    int events = 0;
    int slept = 0;
    Progress shown;
    std::function<void()> onEvents;
};

// Public: the failure table arranges its cases on it.
class ZeroAngleCalibrationTest : public ::testing::Test {
public:
    void SetUp() override
    {
        KalmeroDriver::destroyInstance(true);
        startEmulator("M7");
    }

    void TearDown() override
    {
        KalmeroDriver::destroyInstance(true);
        emu.reset();
    }

    void startEmulator(const char* model)
    {
        emulator::Options options;
        options.model = model;
        emu = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        settings = Settings::dialogDefaults();
        settings.model = QLatin1String(model);
        settings.portName = QString::fromStdString(emu->portPath());
        settings.baudRate = kBaud;
    }

    bool run(double offset, bool clockwise)
    {
        this->offset = offset;
        ZeroAngleCalibration calibration(settings, host);
        return calibration.run(&this->offset, &message, clockwise);
    }

    // The commands the device received once the last one is in (0x40 and
    // the switch back are sent without waiting for an answer).
    Bytes receivedOnceIn(const Bytes& expected)
    {
        emu->waitForReceived(expected.size(), 2000ms);
        return emu->received();
    }

    void addFault(uint8_t command, int after, int count = -1)
    {
        emulator::ReplyFault fault;
        fault.command = command;
        fault.after = after;
        fault.count = count;
        fault.silent = true;
        emu->addFault(fault);
    }

    std::unique_ptr<emulator::ScannerEmulator> emu;
    Settings settings;
    RecordingHost host;
    double offset = 0;
    QString message;
};

// ---------------------------------------------------------------- a whole calibration

TEST_F(ZeroAngleCalibrationTest, StepsSavesTwiceAndLeavesTheModeWithProgressForEveryPhase)
{
    host.acquisition = true;
    int busyDuringSteps = 0;
    host.onEvents = [&] { busyDuringSteps += host.busy ? 1 : 0; };

    ASSERT_TRUE(run(1.0, false));

    EXPECT_EQ(message, kSaved);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(host.stopRequests, 1);
    EXPECT_EQ(host.entries, std::vector<bool>{true});
    const Bytes session = frames(
        {{kSwitch, 1}, {kComplete, 3}, {kCcwPositive, 4}, {kSave, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}});
    EXPECT_EQ(receivedOnceIn(session), session);
    EXPECT_EQ(host.shown, (Progress{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {100, 0}, {100, 25}, {100, 50}, {100, 75},
                                    {100, 100}}));
    // One per step, and one before the health query that ends the session.
    EXPECT_EQ(busyDuringSteps, 5);
    EXPECT_EQ(host.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.slept, 0);
    const emulator::ConfigState device = emu->configState();
    EXPECT_EQ(device.zeroAngleSteps, 4);
    EXPECT_EQ(device.storedZeroAngleSteps, 4);
    EXPECT_EQ(device.saves, 2);
    EXPECT_FALSE(device.active);
    // The link stays open at the model's rate for whoever comes next.
    EXPECT_TRUE(KalmeroDriver::instance.load()->isConnected);
}

// The link stays open after a calibration; a scanner swapped under the
// port's name since then is the one the next calibration reaches.
TEST_F(ZeroAngleCalibrationTest, APortLeftOpenWhoseScannerWasSwappedIsOpenedAfresh)
{
    TempDirectory dir;
    emulator::Options options;
    options.model = "M7";
    options.linkPath = dir.file("scanner");
    emu = std::make_unique<emulator::ScannerEmulator>(options);
    ASSERT_TRUE(emu->start());
    settings.portName = QString::fromStdString(options.linkPath);
    ASSERT_TRUE(run(0.25, false)) << message.toStdString();
    ASSERT_TRUE(KalmeroDriver::instance.load()->isConnected);

    ASSERT_TRUE(emu->unplug());
    const std::unique_ptr<emulator::ScannerEmulator> pulled = std::move(emu);
    emu = std::make_unique<emulator::ScannerEmulator>(options);
    ASSERT_TRUE(emu->start());
    EXPECT_TRUE(run(0.25, false)) << message.toStdString();
    EXPECT_EQ(emu->configState().saves, 2);
    KalmeroDriver::destroyInstance(true);
}

struct DirectionCase {
    const char* what;
    double offset;
    bool clockwise;
    uint8_t command;
    int steps;
    int zeroAngleSteps;  // where the device's zero angle ends, in quarter degrees
    Progress shown;      // from the steps' own total on
};

TEST_F(ZeroAngleCalibrationTest, TheMotorsDirectionChoosesTheCommandAndTheZeroAngleMovesByTheOffset)
{
    const DirectionCase cases[] = {
        {"-1.0 clockwise", -1.0, true, kCwNegative, 4, -4, {{100, 0}, {100, 25}, {100, 50}, {100, 75}, {100, 100}}},
        {"+0.5 clockwise", 0.5, true, kCwPositive, 2, 2, {{50, 0}, {50, 25}, {50, 50}}},
        {"0.376: the last step goes past, the bar ends full", 0.376, false, kCcwPositive, 2, 2,
         {{37, 0}, {37, 24}, {37, 37}}},
        {"0.125: nothing to step, still saved", 0.125, true, kCwPositive, 0, 0, {{12, 0}}},
    };
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        emu->setConfigState(emulator::ConfigState());
        emu->clearReceived();
        host.shown.clear();

        ASSERT_TRUE(run(c.offset, c.clockwise));

        EXPECT_EQ(message, kSaved);
        const Bytes expected =
            frames({{kSwitch, 1}, {kComplete, 3}, {c.command, size_t(c.steps)}, {kSave, 2}, {kEndSession, 1},
                    {kSwitch, 1}, {kHealth, 1}});
        EXPECT_EQ(receivedOnceIn(expected), expected);
        EXPECT_EQ(emu->configState().storedZeroAngleSteps, c.zeroAngleSteps);
        ASSERT_GE(host.shown.size(), 4u);
        EXPECT_EQ(Progress(host.shown.begin() + 4, host.shown.end()), c.shown);
    }
}

// K3 and J9 enter with 0xF0 alone and so do not switch back either.
TEST_F(ZeroAngleCalibrationTest, ModelsWithoutTheSwitchEnterAndLeaveWithoutIt)
{
    for (const char* model : {"K3", "J9"}) {
        SCOPED_TRACE(model);
        startEmulator(model);
        KalmeroDriver::destroyInstance(true);
        host.entries.clear();

        ASSERT_TRUE(run(-0.25, false));

        EXPECT_EQ(host.entries, std::vector<bool>{false});
        // Out of the mode once the health query is answered again.
        const Bytes expected = frames({{kComplete, 3}, {0xCB, 1}, {kSave, 2}, {kEndSession, 1}, {kHealth, 1}});
        EXPECT_EQ(receivedOnceIn(expected), expected);
        EXPECT_FALSE(emu->configState().active);
    }
}

// An R5 that was streaming gets ten seconds before the link is used; the
// progress counts them in tenths of the way.
TEST_F(ZeroAngleCalibrationTest, AnR5ThatStreamedIsGivenTenSecondsFirst)
{
    settings.model = QStringLiteral("R5");
    host.acquisition = true;
    ASSERT_TRUE(run(0.25, false));
    EXPECT_EQ(host.slept, 10000);
    Progress expected{{13, 0}, {13, 1}};
    for (int pause = 1; pause <= 100; ++pause)
        expected.emplace_back(13, pause / 10 + 1);
    expected.insert(expected.end(), {{13, 12}, {13, 13}, {25, 0}, {25, 25}});
    EXPECT_EQ(host.shown, expected);

    // Not streaming before: no wait, and the usual three steps.
    host.shown.clear();
    host.slept = 0;
    host.acquisition = false;
    ASSERT_TRUE(run(0.25, false));
    EXPECT_EQ(host.slept, 0);
    EXPECT_EQ(host.shown, (Progress{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {25, 0}, {25, 25}}));
}

// ---------------------------------------------------------------- failures before the steps

struct EarlyFailureCase {
    const char* what;
    std::function<void(ZeroAngleCalibrationTest&)> arrange;
    const char* message;
    Bytes sent;
};

void PrintTo(const EarlyFailureCase& c, std::ostream* os)
{
    *os << c.what;
}

class EarlyFailure : public ZeroAngleCalibrationTest, public ::testing::WithParamInterface<EarlyFailureCase> {};

// Once the entry has begun, the session is closed on the way out, so that the
// device takes the next connect's commands again.
TEST_P(EarlyFailure, LeavesTheOffsetAndTheModeAndSaysWhy)
{
    GetParam().arrange(*this);
    EXPECT_FALSE(run(-0.75, true));
    EXPECT_EQ(message, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(offset, -0.75);
    emu->waitForReceived(GetParam().sent.size() + 1, 300ms);
    EXPECT_EQ(emu->received(), GetParam().sent);
    EXPECT_FALSE(host.busy);
    EXPECT_EQ(emu->configState().saves, 0);
    EXPECT_FALSE(emu->configState().active);
}

INSTANTIATE_TEST_SUITE_P(
    ZeroAngleCalibration, EarlyFailure,
    ::testing::Values(
        EarlyFailureCase{"AcquisitionDoesNotStop",
                         [](ZeroAngleCalibrationTest& t) {
                             t.host.acquisition = true;
                             t.host.acquisitionStuck = true;
                             t.host.stopTimeoutMs = 300;
                         },
                         "采集未能及时停止，请断开连接后重试", {}},
        EarlyFailureCase{"NoPort",
                         [](ZeroAngleCalibrationTest& t) {
                             t.settings.portName = QStringLiteral("/nonexistent/scanner");
                         },
                         "连接雷达失败：端口 /nonexistent/scanner 不存在", {}},
        // Whatever the entry did, the session is closed the model's way.
        EarlyFailureCase{"NoModeEntry", [](ZeroAngleCalibrationTest& t) { t.host.entryFails = true; },
                         "开启校准模式失败\n失败的命令: 0xF0", frames({{kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}})},
        // Switched into the mode, the entry's 0xF0 unanswered: switched back.
        EarlyFailureCase{"EntryUnansweredAfterTheSwitch",
                         [](ZeroAngleCalibrationTest& t) { t.addFault(kComplete, 0); },
                         "开启校准模式失败\n失败的命令: 0xF0",
                         frames({{kSwitch, 1}, {kComplete, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}})},
        // Nor does the switch back answer: the health query shows the device
        // out of the mode all the same.
        EarlyFailureCase{"SwitchBackUnansweredToo",
                         [](ZeroAngleCalibrationTest& t) {
                             t.addFault(kComplete, 0);
                             t.addFault(kSwitch, 1);
                         },
                         "开启校准模式失败\n失败的命令: 0xF0",
                         frames({{kSwitch, 1}, {kComplete, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}})},
        EarlyFailureCase{"NotInTheMode", [](ZeroAngleCalibrationTest& t) { t.host.reportedMode = 0; },
                         "当前非矫正模式,请重新插拔设备\n失败的命令: 0x11",
                         frames({{kSwitch, 1}, {kComplete, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}})}),
    [](const ::testing::TestParamInfo<EarlyFailureCase>& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------- cut short

// A step the device takes but whose answer is lost: what the device holds
// is unknown, so the step is not sent again, nothing is stored, the session
// is ended, and the message says that the angle was not saved and to switch
// the scanner off and on (it then has the angle it stored before).
TEST_F(ZeroAngleCalibrationTest, AStepWhoseAnswerIsLostStopsTheCalibrationWithoutAStore)
{
    addFault(kCcwPositive, 2);

    EXPECT_FALSE(run(1.0, false));

    EXPECT_EQ(message, QString::fromUtf8("角度校准中断：雷达未确认 0xCA，角度未保存。"
                                         "请关闭雷达电源后重新上电，雷达将恢复之前保存的零位"));
    const Bytes expected =
        frames({{kSwitch, 1}, {kComplete, 3}, {kCcwPositive, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}});
    EXPECT_EQ(receivedOnceIn(expected), expected);
    const emulator::ConfigState device = emu->configState();
    EXPECT_EQ(device.zeroAngleSteps, 3);
    EXPECT_EQ(device.saves, 0);
    EXPECT_EQ(device.storedZeroAngleSteps, 0);
    EXPECT_FALSE(device.active);
    EXPECT_EQ(offset, 0.0);
    EXPECT_FALSE(host.busy);
    // The progress ends where the answered steps got to.
    EXPECT_EQ(host.shown.back(), std::make_pair(100, 50));
}

// A device that refuses the steps: each is sent again a few times in a row
// (the windows kept alive in between), then the stepping ends, what was
// stepped is saved, the mode is left, and the message says how far it got
// and which command failed.
TEST_F(ZeroAngleCalibrationTest, StepsTheDeviceRefusesEndTheSteppingAfterAFewTries)
{
    emu->addFault(commandFault(kCcwPositive, "refuse", 2));
    int eventsWhileRetrying = 0;
    host.onEvents = [&] { eventsWhileRetrying += emu->configState().zeroAngleSteps == 2 ? 1 : 0; };

    EXPECT_FALSE(run(1.0, false));

    EXPECT_EQ(message, QString::fromUtf8("角度校准未完成：已调整 0.5 度，共 1 度\n已调整的角度已保存\n失败的命令: 0xCA"));
    const Bytes expected = frames({{kSwitch, 1}, {kComplete, 3}, {kCcwPositive, 2 + ZeroAngleCalibration::kStepAttempts},
                                   {kSave, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}});
    EXPECT_EQ(receivedOnceIn(expected), expected);
    EXPECT_GE(eventsWhileRetrying, ZeroAngleCalibration::kStepAttempts - 1);
    EXPECT_EQ(emu->configState().storedZeroAngleSteps, 2);
    EXPECT_FALSE(emu->configState().active);
    EXPECT_EQ(offset, 0.0);
    EXPECT_FALSE(host.busy);
}

TEST_F(ZeroAngleCalibrationTest, BusyClearedWhileSteppingEndsItAndIsNoSuccess)
{
    // What else clears the flag does so while events are processed.
    host.onEvents = [&] {
        if (emu->configState().zeroAngleSteps == 1)
            host.busy = false;
    };

    EXPECT_FALSE(run(0.75, true));

    EXPECT_EQ(message, QString::fromUtf8("角度校准未完成：已调整 0.25 度，共 0.75 度\n已调整的角度已保存"));
    const Bytes expected = frames(
        {{kSwitch, 1}, {kComplete, 3}, {kCwPositive, 1}, {kSave, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}});
    EXPECT_EQ(receivedOnceIn(expected), expected);
    EXPECT_EQ(emu->configState().storedZeroAngleSteps, 1);
    EXPECT_EQ(offset, 0.0);
}

// The store is sent twice; the angle counts as stored once the device
// confirmed either, and an unanswered store is never followed by another as
// if it had not been sent.
struct StoreCase {
    const char* what;
    std::vector<emulator::ReplyFault> faults;
    bool result;
    const char* message;
    size_t steps;
    size_t stores;
    int stored;  // the zero angle the device keeps, quarter degrees
};

TEST_F(ZeroAngleCalibrationTest, TheStoreCountsOnceTheDeviceConfirmedIt)
{
    const StoreCase cases[] = {
        {"first taken, second refused", {commandFault(kSave, "refuse", 1)}, true, "保存角度校准成功！！", 2, 2, -2},
        {"first refused, second taken", {commandFault(kSave, "refuse", 0, 1)}, true, "保存角度校准成功！！", 2, 2, -2},
        {"both refused", {commandFault(kSave, "refuse")}, false, "保存角度校准失败！！\n失败的命令: 0xD5", 2, 2, 0},
        {"first taken, its answer lost", {commandFault(kSave, "silent", 0, 1)}, false,
         "无法确认角度是否已保存 (0xD5 未应答)。请关闭雷达电源后重新上电，再检查零位", 2, 1, -2},
        {"first taken, the second's answer lost", {commandFault(kSave, "silent", 1)}, true, "保存角度校准成功！！", 2, 2,
         -2},
        // Cut short and not stored either: both are said, with both commands.
        {"steps refused, the store too", {commandFault(0xCB, "refuse"), commandFault(kSave, "refuse")}, false,
         "角度校准未完成：已调整 0 度，共 -0.5 度\n保存角度校准失败！！\n失败的命令: 0xCB, 0xD5",
         ZeroAngleCalibration::kStepAttempts, 2, 0},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        emu->clearFaults();
        emu->setConfigState(emulator::ConfigState());
        emu->clearReceived();
        for (const emulator::ReplyFault& f : c.faults)
            emu->addFault(f);

        EXPECT_EQ(run(-0.5, false), c.result);

        EXPECT_EQ(message, QString::fromUtf8(c.message));
        const Bytes expected = frames({{kSwitch, 1}, {kComplete, 3}, {0xCB, c.steps}, {kSave, c.stores},
                                       {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}});
        EXPECT_EQ(receivedOnceIn(expected), expected);
        EXPECT_EQ(emu->configState().storedZeroAngleSteps, c.stored);
        EXPECT_FALSE(emu->configState().active);
    }
}

// A device that stays in the mode after a calibration (it takes neither the
// session end nor the switch back, and so does not answer the health query):
// the result stands, and the message says how to get the device out.
TEST_F(ZeroAngleCalibrationTest, ADeviceThatStaysInTheModeSaysToSwitchTheScannerOffAndOn)
{
    emu->addFault(commandFault(kEndSession, "ignore"));
    emu->addFault(commandFault(kSwitch, "ignore", 1));

    EXPECT_TRUE(run(0.25, false));

    EXPECT_EQ(message, kSaved + QString::fromUtf8(kPowerCycle));
    const Bytes expected = frames(
        {{kSwitch, 1}, {kComplete, 3}, {kCcwPositive, 1}, {kSave, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}});
    EXPECT_EQ(receivedOnceIn(expected), expected);
    EXPECT_TRUE(emu->configState().active);
    EXPECT_FALSE(host.busy);
}

TEST(ZeroAngleCalibrationTexts, ComeInEnglish)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/english.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    const std::pair<const char*, const char*> cases[] = {
        {"开启校准模式失败", "Failed to start calibration mode"},
        {"当前非矫正模式,请重新插拔设备", "The current non-configuration mode,please re-plug the device"},
        {"保存角度校准失败！！", "Failed to save!!"},
        {"保存角度校准成功！！", "Saved successfully!!"},
        {"角度校准未完成：已调整 %1 度，共 %2 度", "Angle calibration incomplete: %1 of %2 degrees applied"},
        {"已调整的角度已保存", "The applied angle has been saved"},
        {"雷达可能仍处于配置模式，请关闭雷达电源后重新上电",
         "The lidar may still be in configuration mode: switch it off and on again"},
        {"采集未能及时停止，请断开连接后重试", "The acquisition did not stop in time; disconnect and try again"},
        {"角度校准中断：雷达未确认 %1，角度未保存。请关闭雷达电源后重新上电，雷达将恢复之前保存的零位",
         "Angle calibration stopped: the lidar did not confirm %1, the angle was not saved. Switch the lidar off and "
         "on: it then returns to the zero angle saved before"},
        {"无法确认角度是否已保存 (%1 未应答)。请关闭雷达电源后重新上电，再检查零位",
         "Could not confirm whether the angle was saved (%1 not answered). Switch the lidar off and on, then check "
         "the zero angle"},
        {"失败的命令: %1", "Command that failed: %1"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(ZeroAngleCalibration::tr(source), QLatin1String(expected)) << source;
    QCoreApplication::removeTranslator(&english);
}

}  // namespace
