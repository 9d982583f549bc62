// The settings dialog's zero-angle calibration against the scanner emulator:
// the dialog enters the configuration mode the model's way, reports the
// progress through calibrationStart, keeps itself up while the steps go out,
// and shows nothing itself.
#include "DialogFixture.h"

#include "CommandFault.h"
#include "CommandFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

struct DialogCase {
    const char* name;
    const char* model;
    emulator::ModeSwitchReply form;
    bool result;
    const char* message;
    Bytes sent;
    double offsetAfter;
    int silentCommand = -1;  // a command the device takes but does not answer
};

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibrationDialogFixture : public DialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        makeDialog();
    }
};

class DialogCalibration : public CalibrationDialogFixture, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogCalibration, EntersTheModelsWayAndReportsThroughItsSignal)
{
    const DialogCase& c = GetParam();
    emulator::ConfigSettings config = emu->configSettings();
    config.modeSwitchReply = c.form;
    emu->setConfigSettings(config);
    if (c.silentCommand >= 0) {
        emulator::ReplyFault fault;
        fault.command = c.silentCommand;
        fault.silent = true;
        emu->addFault(fault);
    }
    useModel(c.model);
    dialog->show();

    std::vector<std::pair<int, int>> progress;
    bool stayedUp = true;
    QObject::connect(dialog.get(), &SettingsDialog::calibrationStart, dialog.get(), [&](int total, int value) {
        progress.emplace_back(total, value);
        // While the steps go out the dialog refuses to go.
        if (total == 50 && value > 0) {
            dialog->reject();
            stayedUp = stayedUp && dialog->isVisible();
        }
    });

    double offset = 0.5;
    QString message;
    EXPECT_EQ(dialog->calibrateAngle(&offset, &message, false), c.result);

    EXPECT_EQ(message, QString::fromUtf8(c.message));
    EXPECT_EQ(offset, c.offsetAfter);
    emu->waitForReceived(c.sent.size(), 2000ms);
    EXPECT_EQ(emu->received(), c.sent);
    // Whatever happened, the device is out of the mode for the next connect.
    EXPECT_FALSE(emu->configState().active);
    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
    // Connecting, entering: reported before the entry is tried.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), std::make_pair(3, 0));
    EXPECT_TRUE(stayedUp);
    // The operation is over: the dialog may go now.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    SettingsDialog, DialogCalibration,
    ::testing::Values(
        DialogCase{"SwitchFirst", "M7", emulator::ModeSwitchReply::Byte, true, "保存角度校准成功！！",
                   frames({{kSwitch, 1}, {kComplete, 3}, {0xCA, 2}, {kSave, 2}, {kEndSession, 1}, {kSwitch, 1},
                           {kHealth, 1}}),
                   0.0},
        DialogCase{"K3WithF0Alone", "K3", emulator::ModeSwitchReply::Byte, true, "保存角度校准成功！！",
                   frames({{kComplete, 3}, {0xCA, 2}, {kSave, 2}, {kEndSession, 1}, {kHealth, 1}}), 0.0},
        // Firmware that answers the switch in text: its line says the mode
        // is on, but the device never told its mode byte; the session is
        // closed all the same, and the health query shows the device out of
        // the mode.
        DialogCase{"ModeUnknownAfterTheTextSwitch", "M7", emulator::ModeSwitchReply::Text, false,
                   "当前非矫正模式,请重新插拔设备\n失败的命令: 0x11",
                   frames({{kSwitch, 1}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), 0.5},
        // The switch put the device into the mode, then 0xF0 went unanswered:
        // the session is ended and the health query answers.
        DialogCase{"EntryUnansweredAfterTheSwitch", "M7", emulator::ModeSwitchReply::Byte, false,
                   "开启校准模式失败\n失败的命令: 0xF0",
                   frames({{kSwitch, 1}, {kComplete, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), 0.5,
                   kComplete}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

class DialogCalibrationGuard : public DialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        makeDialog();
        useModel("M7");
    }
};

// However the calibration ends - here something it reports to throws while
// the steps go out - the dialog is not left busy: it goes when asked, and
// nothing it holds back (a program update) waits for ever.
TEST_F(DialogCalibrationGuard, ACalibrationThatThrowsLeavesTheDialogFreeToGo)
{
    dialog->show();
    bool thrown = false;
    QObject::connect(dialog.get(), &SettingsDialog::calibrationStart, dialog.get(), [&](int, int) {
        if (!dialog->operationRunning() || thrown)
            return;
        thrown = true;
        throw std::runtime_error("thrown inside the calibration");
    });
    double offset = 0.5;
    QString message;

    EXPECT_THROW(dialog->calibrateAngle(&offset, &message, false), std::runtime_error);

    EXPECT_TRUE(thrown);
    EXPECT_FALSE(dialog->operationRunning());
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

// ---------------------------------------------------------------- what the device does

const char* const kAdvice = "\n雷达可能仍处于配置模式，请关闭雷达电源后重新上电";

// A command the device refuses with its error text, ignores, or carries out
// without its reply arriving; from the after+1st time on.
emulator::ReplyFault misbehaviour(uint8_t command, const char* how, int after = 0)
{
    return commandFault(command, how, after);
}

struct BehaviourCase {
    const char* name;
    const char* model;
    std::vector<emulator::ReplyFault> faults;
    bool result;
    std::string message;
    bool inModeAfterwards;     // the device's session is still open
    int storedQuarterDegrees;  // the zero angle the device keeps
    int steppedQuarterDegrees;  // the zero angle it scans with until it restarts
    bool switchOnAfterwards = false;  // the mode switch's flag
    double offsetAfter = 0.0;         // the offset stays when the mode was not entered
};

void PrintTo(const BehaviourCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibrationAgainstTheDevice : public CalibrationDialogFixture,
                                    public ::testing::WithParamInterface<BehaviourCase> {};

// Only what the device confirmed counts: the message says how far the
// calibration got, names the command that failed, never says "成功" while
// what the device holds is uncertain, and says to switch the scanner off and
// on exactly when the device may still be in the configuration mode or
// holds an angle nobody knows.
TEST_P(CalibrationAgainstTheDevice, TheMessageTellsWhatTheDeviceDidAndWhereItIs)
{
    const BehaviourCase& c = GetParam();
    for (const emulator::ReplyFault& fault : c.faults)
        emu->addFault(fault);
    useModel(c.model);

    double offset = 1.0;
    QString message;
    EXPECT_EQ(dialog->calibrateAngle(&offset, &message, false), c.result);

    EXPECT_EQ(message, QString::fromStdString(c.message));
    EXPECT_EQ(offset, c.offsetAfter);
    const emulator::ConfigState device = emu->configState();
    EXPECT_EQ(device.active, c.inModeAfterwards);
    EXPECT_EQ(device.switchOn, c.switchOnAfterwards);
    EXPECT_EQ(device.storedZeroAngleSteps, c.storedQuarterDegrees);
    EXPECT_EQ(device.zeroAngleSteps, c.steppedQuarterDegrees);
    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
}

const std::string kSavedText = "保存角度校准成功！！";
const std::string kNotSavedSwitchOffAndOn =
    "角度校准中断：雷达未确认 0xCA，角度未保存。请关闭雷达电源后重新上电，雷达将恢复之前保存的零位";

emulator::ReplyFault late(uint8_t command, int after, int delayMs)
{
    emulator::ReplyFault fault;
    fault.command = command;
    fault.after = after;
    fault.count = 1;
    fault.delayMs = delayMs;
    return fault;
}

INSTANTIATE_TEST_SUITE_P(
    SettingsDialog, CalibrationAgainstTheDevice,
    ::testing::Values(
        BehaviourCase{"EveryStepRefused", "M7", {misbehaviour(kCcwPositive, "refuse")}, false,
                      "角度校准未完成：已调整 0 度，共 1 度\n已调整的角度已保存\n失败的命令: 0xCA", false, 0, 0},
        BehaviourCase{"EveryStepRefusedInTwoLines", "M7", {refusedInTwoLines(kCcwPositive)}, false,
                      "角度校准未完成：已调整 0 度，共 1 度\n已调整的角度已保存\n失败的命令: 0xCA", false, 0, 0},
        BehaviourCase{"EveryStepRefusedInPieces", "K3",
                      {misbehaviour(kCcwPositive, "refuse"), shapedAnswer(kCcwPositive, 18, 700)}, false,
                      "角度校准未完成：已调整 0 度，共 1 度\n已调整的角度已保存\n失败的命令: 0xCA", false, 0, 0},
        BehaviourCase{"StepsRefusedFromTheSecond", "M7", {misbehaviour(kCcwPositive, "refuse", 1)}, false,
                      "角度校准未完成：已调整 0.25 度，共 1 度\n已调整的角度已保存\n失败的命令: 0xCA", false, 1, 1},
        // A step taken whose answer is lost, or comes after the time-out: what
        // the device holds is unknown, nothing is stored, and a power cycle
        // brings back the angle stored before.
        BehaviourCase{"SecondStepTakenItsAnswerLost", "M7", {misbehaviour(kCcwPositive, "silent", 1)}, false,
                      kNotSavedSwitchOffAndOn, false, 0, 2},
        BehaviourCase{"SecondStepTakenItsAnswerLate", "K3", {late(kCcwPositive, 1, 3000)}, false,
                      kNotSavedSwitchOffAndOn, false, 0, 2},
        BehaviourCase{"SecondStepTakenItsAnswerLateOnTheM7", "M7", {late(kCcwPositive, 1, 3000)}, false,
                      kNotSavedSwitchOffAndOn, false, 0, 2},
        BehaviourCase{"StoreRefused", "M7", {misbehaviour(kSave, "refuse")}, false,
                      "保存角度校准失败！！\n失败的命令: 0xD5", false, 0, 4},
        BehaviourCase{"StepAnswersWithAnEmptyLineAndTheStoreRefused", "M7",
                      {shapedAnswer(kCcwPositive, -1, 0, true), misbehaviour(kSave, "refuse")}, false,
                      "保存角度校准失败！！\n失败的命令: 0xD5", false, 0, 4},
        BehaviourCase{"StoreRefusedInTwoLines", "K3", {refusedInTwoLines(kSave)}, false,
                      "保存角度校准失败！！\n失败的命令: 0xD5", false, 0, 4},
        // The first store took: the angle is stored, whatever the second says.
        BehaviourCase{"FirstStoreTakenSecondRefused", "M7", {misbehaviour(kSave, "refuse", 1)}, true, kSavedText,
                      false, 4, 4},
        BehaviourCase{"FirstStoreRefusedSecondTaken", "M7", {commandFault(kSave, "refuse", 0, 1)}, true, kSavedText,
                      false, 4, 4},
        // The store's answer lost: stored or not, nobody knows; no second
        // store is sent as if the first had not been.
        BehaviourCase{"StoreTakenItsAnswerLost", "M7", {misbehaviour(kSave, "silent")}, false,
                      "无法确认角度是否已保存 (0xD5 未应答)。请关闭雷达电源后重新上电，再检查零位", false, 4, 4},
        // An error text to 0x40 is no exit, on every model.
        BehaviourCase{"SessionEndRefusedOnTheM7", "M7", {misbehaviour(kEndSession, "refuse")}, true,
                      kSavedText + kAdvice, true, 4, 4, true},
        BehaviourCase{"SessionEndRefusedWithoutTheSwitch", "K3", {misbehaviour(kEndSession, "refuse")}, true,
                      kSavedText + kAdvice, true, 4, 4},
        // The switch back answers "normal", but the session is still open.
        BehaviourCase{"SessionEndIgnoredByTheM7", "M7", {misbehaviour(kEndSession, "ignore")}, true,
                      kSavedText + kAdvice, true, 4, 4},
        BehaviourCase{"SessionEndIgnoredByK3", "K3", {misbehaviour(kEndSession, "ignore")}, true, kSavedText + kAdvice,
                      true, 4, 4},
        BehaviourCase{"SessionEndIgnoredByJ9", "J9", {misbehaviour(kEndSession, "ignore")}, true, kSavedText + kAdvice,
                      true, 4, 4},
        BehaviourCase{"SessionEndAndSwitchBackIgnored", "M7",
                      {misbehaviour(kEndSession, "ignore"), misbehaviour(kSwitch, "ignore", 1)}, true,
                      kSavedText + kAdvice, true, 4, 4, true},
        // The switches at the entry are carried out, their replies lost: the
        // entry fails; the session end brings the device out, which the
        // health query shows.
        BehaviourCase{"SwitchRepliesLost", "M7", {misbehaviour(kSwitch, "silent")}, false,
                      "开启校准模式失败\n失败的命令: 0x11", false, 0, 0, false, 1.0},
        // The same, and the session end is not taken: the device stays in
        // its session, and the message says so.
        BehaviourCase{"SwitchRepliesLostAndSessionEndIgnored", "M7",
                      {misbehaviour(kSwitch, "silent"), misbehaviour(kEndSession, "ignore")}, false,
                      "开启校准模式失败\n失败的命令: 0x11" + std::string(kAdvice), true, 0, 0, false, 1.0}),
    [](const ::testing::TestParamInfo<BehaviourCase>& info) { return std::string(info.param.name); });

}  // namespace
