// The settings dialog's zero-angle calibration against the scanner emulator:
// the dialog enters the configuration mode the model's way, reports the
// progress through calibrationStart, keeps itself up while the steps go out,
// and shows nothing itself.
#include "DialogFixture.h"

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

class DialogCalibration : public DialogFixture, public ::testing::WithParamInterface<DialogCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        makeDialog();
    }
};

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
                   frames({{kSwitch, 1}, {kComplete, 3}, {0xCA, 2}, {kSave, 2}, {kEndSession, 1}, {kSwitch, 1}}),
                   0.0},
        DialogCase{"K3WithF0Alone", "K3", emulator::ModeSwitchReply::Byte, true, "保存角度校准成功！！",
                   frames({{kComplete, 3}, {0xCA, 2}, {kSave, 2}, {kEndSession, 1}}), 0.0},
        // Entered by the text switch, the device never told its mode; the
        // session is closed all the same.
        DialogCase{"ModeUnknownAfterTheTextSwitch", "M7", emulator::ModeSwitchReply::Text, false,
                   "当前非矫正模式,请重新插拔设备", frames({{kSwitch, 3}, {kEndSession, 1}}), 0.5},
        // The switch put the device into the mode, then 0xF0 went unanswered
        // unanswered: it is switched back.
        DialogCase{"EntryUnansweredAfterTheSwitch", "M7", emulator::ModeSwitchReply::Byte, false, "开启校准模式失败",
                   frames({{kSwitch, 1}, {kComplete, 3}, {kEndSession, 1}, {kSwitch, 1}}), 0.5, kComplete}),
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

}  // namespace
