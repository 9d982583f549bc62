// The settings dialog's configuration-mode operations against the scanner
// emulator: the module page filled from the device's parameter dump (after a
// stand-in acquisition worker has let go of the link), the ways into the mode
// (framed switch, switch answered by text, silent switch, 0xF0 alone), the
// bootloader baud rate and the two hand-overs to a bootloader, each failure
// reported once.
#include "DialogFixture.h"

#include "KalmeroDriver.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTranslator>

#include "CommandFault.h"
#include "CommandFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using kalmero::KalmeroDriver;

const QString kEntryFailed = QString::fromUtf8("开启模式失败,请重新插拔设备");
const QString kNotInMode = QString::fromUtf8("当前非配置模式,请重新插拔设备");
const QString kReplug = QString::fromUtf8("请重新插拔设备");
const QString kDumpFailed = QString::fromUtf8("读取模组参数失败");
const QString kAdvice = QString::fromUtf8("雷达可能仍处于配置模式，请关闭雷达电源后重新上电");

// A failure's text with the line that names its command.
QString named(const QString& text, const char* command)
{
    return text + QString::fromUtf8("\n失败的命令: ") + QLatin1String(command);
}

constexpr uint8_t kDump = 0xDA;
constexpr uint8_t kBaudRequest = 0x13;
constexpr uint8_t kModuleBoot = 0xAA;
constexpr uint8_t kBaseBoot = 0x3F;

// The device's dump: "Period" three times, names in parentheses, a value
// broken by a carriage return, a key the dialog does not know.
const char* const kDeviceDump =
    "[Master]:Period=2000[Master]:Pluse=10[Master]:Period=1800[Master]:ALL_Val=1200"
    "[Master]:Sam_Val=40[Master]:Exp_Add_Val=5[Master]:Exp_Val=300[Master]:ValThred=20"
    "[Master]:Offset_PositionToDisatance=16[Master]:AngleCorrectForRunPositive=-3"
    "[Master]:AngleCorrectForRunInversion=1(Clockwise)[Master]:Output2K4K5K=3(4K)"
    "[Master]:AgeingTestingFlag=0(Open)[Master]:Flag_SN_Deal=1[Master]:CentroidCorrect=1.025"
    "[Master]:SanDataProcol=2(V0)[Master]:SET_BaudRate=3(115200)[Master]:Flag_GN_Deal=1(Close)"
    "[Master]:UpThFor153600_Val=150[Master]:UpThFor115200_Val=120[Master]:UpThFor230400_Val=180"
    "[Master]:PwrOnUpThresholdAdj=0[Master]:FlagAngleCorrectForDistance=1(Close)"
    "[Master]:DownThresholdFor115200_Val=6\r0[Master]:AgeingTestNumOfTimeStep=30"
    "[Master]:AgeingTestNumForReturnTimeStep=5[Master]:Period=1700[Master]:Unknown=9\r\n";

const std::pair<const char*, const char*> kExpectedTexts[] = {
    {"PeriodLineEdit", "2000"},
    {"PluseLineEdit", "10"},
    {"Period2LineEdit", "1700"},
    {"ALL_Val_LineEdit", "1200"},
    {"Sam_Val_LineEdit", "40"},
    {"Exp_Add_Val_LineEdit", "5"},
    {"Exp_Val_LineEdit", "300"},
    {"ValThredlineEdit", "20"},
    {"Offset_PositionToDistance", "16"},
    {"AngleCorrectForRunPositiveLineEdit", "-3"},
    {"CentroidCorrect", "1.025"},
    {"UpThFor153600LineEdit", "150"},
    {"UpThFor115200LineEdit", "120"},
    {"UpThFor230400LineEdit", "180"},
    {"DownThresholdFor115200_Val_LineEdit", "60"},
    {"AgeingTestNumOfTimeStepLineEdit", "30"},
    {"AgeingTestNumForReturnTimeStepLineEdit", "5"},
};

const std::pair<const char*, int> kExpectedIndexes[] = {
    {"AngleCorrectForRunInversionComboBox", 1},
    {"Output2K4K5KComboBox", 3},
    {"AgeingTestingFlagComboBox", 0},
    {"Flag_SN_Deal_ComboBox", 1},
    {"ScanDataProclComboBox", 2},
    {"Set_BaudRate_ComboBox", 3},
    {"Flag_GN_Deal_ComboBox", 1},
    {"PwrOnUpThresholdAdjComboBox", 0},
    {"FlagAngleCorrectForDistanceLineEdit", 1},
};

class ConfigModeDialogTest : public DialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        emulator::ConfigSettings config = emu->configSettings();
        config.moduleParameterDump = kDeviceDump;
        emu->setConfigSettings(config);
        makeDialog();
        useModel("M7");
    }

    void setModeSwitchReply(emulator::ModeSwitchReply form)
    {
        emulator::ConfigSettings config = emu->configSettings();
        config.modeSwitchReply = form;
        emu->setConfigSettings(config);
    }

    // The device carries the command out without a reply, or with refused
    // not at all and answers its error text.
    void silence(uint8_t command, bool refused = false)
    {
        emulator::ReplyFault fault;
        fault.command = command;
        fault.silent = !refused;
        fault.refuse = refused;
        emu->addFault(fault);
    }

    // OK on the module page, which the dialog keeps disabled on its own.
    void readModulePage()
    {
        pages()->setTabEnabled(0, true);
        pages()->setCurrentIndex(0);
        emu->clearReceived();
        okButton()->click();
    }

    // The link as the dispatcher leaves it for the operations.
    void connectDriver()
    {
        KalmeroDriver::createInstance();
        ASSERT_EQ(KalmeroDriver::instance.load()->connect(emu->portPath().c_str(), kBaud, false), 0);
        emu->clearReceived();
    }

    void expectPageFilled()
    {
        for (const auto& [name, text] : kExpectedTexts) {
            auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
            ASSERT_NE(edit, nullptr) << name;
            EXPECT_EQ(edit->text(), QLatin1String(text)) << name;
        }
        for (const auto& [name, index] : kExpectedIndexes) {
            auto* box = dialog->findChild<QComboBox*>(QLatin1String(name));
            ASSERT_NE(box, nullptr) << name;
            EXPECT_EQ(box->currentIndex(), index) << name;
        }
    }

    void expectPageUntouched()
    {
        for (const auto& entry : kExpectedTexts)
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(QLatin1String(entry.first))->text().isEmpty()) << entry.first;
        for (const auto& entry : kExpectedIndexes)
            EXPECT_EQ(dialog->findChild<QComboBox*>(QLatin1String(entry.first))->currentIndex(), -1) << entry.first;
    }

    // What the device received once the expected number of bytes is in (a
    // command without a reply may still be on its way).
    Bytes receivedOnceIn(size_t count)
    {
        emu->waitForReceived(count, 2000ms);
        return emu->received();
    }
};

// ---------------------------------------------------------------- module page

TEST_F(ConfigModeDialogTest, ModulePageIsFilledFromTheDumpOnceTheAcquisitionHasLetGo)
{
    startStreamingWorker();
    emu->clearReceived();
    readModulePage();

    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
    expectPageFilled();
    EXPECT_EQ(progress()->maximum(), 4);
    EXPECT_EQ(progress()->value(), 4);
    ASSERT_TRUE(worker->hasReleased());
    const auto released = worker->releasedAt.load();
    for (const emulator::ReceivedByte& byte : emu->receivedLog())
        EXPECT_GE(byte.time, released) << int(byte.value);
    // Whatever the stream's end left on the line, the session itself is
    // exactly: switch, completion, dump, end, switch back.
    const Bytes sent = emu->received();
    const Bytes session =
        frames({{kSwitch, 1}, {kComplete, 3}, {kDump, 1}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}});
    ASSERT_GE(sent.size(), session.size());
    EXPECT_EQ(Bytes(sent.end() - session.size(), sent.end()), session);
    // The page's values reach the record only through applyToSettings.
    EXPECT_EQ(dialog->settings().Period, Settings::dialogDefaults().Period);
}

struct EntryCase {
    const char* what;
    const char* model;
    bool alreadyInMode;
    Bytes expected;
};

TEST_F(ConfigModeDialogTest, TheModelChoosesTheWayIntoTheMode)
{
    const EntryCase cases[] = {
        {"switch, then 0xF0", "M7", false,
         frames({{kSwitch, 1}, {kComplete, 3}, {kDump, 1}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}})},
        {"a switch that left the mode is sent again", "R5", true,
         frames({{kSwitch, 2}, {kComplete, 3}, {kDump, 1}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}})},
        {"K3: 0xF0 alone", "K3", false, frames({{kComplete, 3}, {kDump, 1}, {kEndSession, 1}, {kHealth, 1}})},
        {"J9Vex: 0xF0 alone", "J9Vex", false, frames({{kComplete, 3}, {kDump, 1}, {kEndSession, 1}, {kHealth, 1}})},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        dialog = std::make_unique<SettingsDialog>();
        dialog->setPrompts(prompts);
        prompts->messages.clear();
        useModel(c.model);
        emulator::ConfigState state;
        state.active = c.alreadyInMode;
        state.switchOn = c.alreadyInMode;
        emu->setConfigState(state);

        readModulePage();

        EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(receivedOnceIn(c.expected.size()), c.expected);
        expectPageFilled();
    }
}

// Firmware that answers the switch with a line: its line says the mode is
// on, so the dialog is in; but the device never reported the mode byte, so
// the dump is not asked for, and the session is ended before the message.
TEST_F(ConfigModeDialogTest, SwitchAnsweredByTextEntersButReportsTheUnknownMode)
{
    setModeSwitchReply(emulator::ModeSwitchReply::Text);
    readModulePage();

    EXPECT_EQ(prompts->messages, QStringList({named(kNotInMode, "0x11")}));
    EXPECT_EQ(receivedOnceIn(8), frames({{kSwitch, 1}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}));
    EXPECT_FALSE(emu->configState().active);
    EXPECT_TRUE(log().isEmpty()) << log().toStdString();
    EXPECT_EQ(progress()->value(), 0);
    expectPageUntouched();
}

struct FailureCase {
    const char* name;
    const char* model;
    emulator::ModeSwitchReply form;
    std::vector<emulator::ReplyFault> faults;
    QString message;
    Bytes expected;
    int progressValue;
    bool switchOnBefore = false;  // the mode switch's flag was left on
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModuleReadFailure : public ConfigModeDialogTest, public ::testing::WithParamInterface<FailureCase> {};

// Every way out after a switch into the mode ends the session, and the device
// is out of the mode afterwards; the message names the command that failed.
TEST_P(ModuleReadFailure, IsReportedOnceAndLeavesTheMode)
{
    const FailureCase& c = GetParam();
    useModel(c.model);
    setModeSwitchReply(c.form);
    if (c.switchOnBefore) {
        emulator::ConfigState state;
        state.switchOn = true;
        emu->setConfigState(state);
    }
    for (const emulator::ReplyFault& fault : c.faults)
        emu->addFault(fault);

    readModulePage();

    EXPECT_EQ(prompts->messages, QStringList({c.message}));
    EXPECT_EQ(receivedOnceIn(c.expected.size()), c.expected);
    EXPECT_EQ(progress()->value(), c.progressValue);
    expectPageUntouched();
    EXPECT_FALSE(emu->configState().active);
    EXPECT_FALSE(emu->configState().switchOn);
    EXPECT_TRUE(dialog->findChild<QToolButton*>(QStringLiteral("oktoolButton"))->isEnabled());
}

// A silent switch falls back to the text switch; a device that stays silent
// to 0xF0 or to the dump request still has its session closed.
INSTANTIATE_TEST_SUITE_P(
    ConfigModeDialog, ModuleReadFailure,
    ::testing::Values(
        FailureCase{"SilentSwitch", "M7", emulator::ModeSwitchReply::Silent, {}, named(kEntryFailed, "0x11"),
                    frames({{kSwitch, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), 0},
        FailureCase{"UnansweredF0", "K3", emulator::ModeSwitchReply::Byte, {commandFault(kComplete, "silent")},
                    named(kEntryFailed, "0xF0"), frames({{kComplete, 6}, {kEndSession, 1}, {kHealth, 1}}), 0},
        // Switched in, 0xF0 ignored: the session the switch opened is ended.
        FailureCase{"F0IgnoredAfterTheSwitch", "M7", emulator::ModeSwitchReply::Byte,
                    {commandFault(kComplete, "ignore")}, named(kEntryFailed, "0xF0"),
                    frames({{kSwitch, 1}, {kComplete, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), 0},
        // The switch's answers say mode 0 (the second one is lost): the device
        // is in its session all the same, which is ended.
        FailureCase{"SwitchAnswersModeZero", "M7", emulator::ModeSwitchReply::Byte,
                    {commandFault(kSwitch, "silent", 1, 1)}, named(kNotInMode, "0x11"),
                    frames({{kSwitch, 2}, {kComplete, 3}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), 0, true},
        // The text switch says the mode is off, and the switch after it is
        // not taken: not entered.
        FailureCase{"TextSwitchSaysOff", "M7", emulator::ModeSwitchReply::Text, {commandFault(kSwitch, "ignore", 1, 1)},
                    named(kEntryFailed, "0x11"), frames({{kSwitch, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}),
                    0, true},
        FailureCase{"UnansweredDump", "M7", emulator::ModeSwitchReply::Byte, {commandFault(kDump, "silent")},
                    named(kDumpFailed, "0xDA"),
                    frames({{kSwitch, 1}, {kComplete, 3}, {kDump, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}),
                    4},
        // The error text is no dump: nothing is filled in.
        FailureCase{"RefusedDump", "M7", emulator::ModeSwitchReply::Byte, {commandFault(kDump, "refuse")},
                    named(kDumpFailed, "0xDA"),
                    frames({{kSwitch, 1}, {kComplete, 3}, {kDump, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}),
                    4}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A text switch that finds the mode on says "off": the second switch says
// "on", and that enters (its line in the log).
TEST_F(ConfigModeDialogTest, ATextSwitchThatSaysOffIsSentOnceMore)
{
    setModeSwitchReply(emulator::ModeSwitchReply::Text);
    emulator::ConfigState state;
    state.switchOn = true;
    emu->setConfigState(state);
    ASSERT_NO_FATAL_FAILURE(connectDriver());

    QString message;
    EXPECT_TRUE(dialog->enterConfigMode(message));

    EXPECT_EQ(emu->received(), frames({{kSwitch, 2}}));
    EXPECT_EQ(log(), QStringLiteral("[]:config mode on"));
    EXPECT_TRUE(emu->configState().active);
}

// The dump came, the session end is refused: the page is filled, and the box
// says the scanner may still be in its configuration mode.
TEST_F(ConfigModeDialogTest, ASessionEndTheDeviceRefusesIsSaid)
{
    emu->addFault(commandFault(kEndSession, "refuse"));
    readModulePage();

    expectPageFilled();
    EXPECT_EQ(prompts->messages, QStringList({kAdvice}));
    EXPECT_TRUE(emu->configState().active);
}

TEST_F(ConfigModeDialogTest, EnteringWithoutADriverObjectFailsQuietly)
{
    QString message = QStringLiteral("unchanged");
    EXPECT_FALSE(dialog->enterConfigMode(message));
    EXPECT_EQ(message, QStringLiteral("unchanged"));
    EXPECT_TRUE(prompts->messages.isEmpty());
    expectNothingSent();
}

TEST(ConfigModeDialogTexts, ComeInEnglish)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/english.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    const std::pair<QString, const char*> cases[] = {
        {kEntryFailed, "The current non-configuration mode,please re-plug the device"},
        {kNotInMode, "The current non-configuration mode,please re-plug the device"},
        {kReplug, "please re-plug the device"},
        {kDumpFailed, "Failed to read the module parameters"},
        {QString::fromUtf8("%1 的回复中没有波特率"), "The reply to %1 names no baud rate"},
    };
    for (const auto& [source, expected] : cases) {
        const QByteArray utf8 = source.toUtf8();
        EXPECT_EQ(QCoreApplication::translate("SettingsDialog", utf8.constData()), QLatin1String(expected));
    }
    QCoreApplication::removeTranslator(&english);
}

// ---------------------------------------------------------------- bootloaders

TEST_F(ConfigModeDialogTest, BootloaderBaudIsReadAfterEnteringWithF0)
{
    emulator::ConfigSettings config = emu->configSettings();
    config.bootloaderBaud = 921600;
    emu->setConfigSettings(config);
    ASSERT_NO_FATAL_FAILURE(connectDriver());

    ASSERT_TRUE(dialog->readBootloaderBaud());

    EXPECT_EQ(dialog->settings().bootloaderBaud, 921600);
    EXPECT_TRUE(prompts->messages.isEmpty());
    EXPECT_EQ(emu->received(), frames({{kComplete, 3}, {kBaudRequest, 1}}));
    EXPECT_EQ(emu->lineOwner(), emulator::LineOwner::ModuleBootloader);
}

struct HandOverCase {
    const char* what;
    bool (SettingsDialog::*operation)();
    Bytes expected;
    const char* log;
    emulator::LineOwner owner;
};

TEST_F(ConfigModeDialogTest, BootloaderHandOversLogTheDevicesAnswer)
{
    const HandOverCase cases[] = {
        {"first processor", &SettingsDialog::prepareModuleFlash, frames({{kComplete, 3}, {kModuleBoot, 1}}),
         "module boot", emulator::LineOwner::ModuleBootloader},
        // The base hand-over keeps the caller's choice: here the switch first.
        {"base processor", &SettingsDialog::prepareBaseFlash,
         frames({{kSwitch, 1}, {kComplete, 3}, {kBaseBoot, 1}}), "base boot", emulator::LineOwner::BaseBootloader},
    };
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.what);
        dialog = std::make_unique<SettingsDialog>();
        dialog->setPrompts(prompts);
        emu->powerCycle();
        KalmeroDriver::destroyInstance(true);
        ASSERT_NO_FATAL_FAILURE(connectDriver());

        EXPECT_TRUE(((*dialog).*c.operation)());

        EXPECT_TRUE(prompts->messages.isEmpty());
        EXPECT_EQ(emu->received(), c.expected);
        EXPECT_EQ(log(), QLatin1String(c.log));
        EXPECT_EQ(emu->lineOwner(), c.owner);
    }
}

// A bootloader baud reply that names no rate is a failure naming 0x13, not
// a rate guessed.
TEST_F(ConfigModeDialogTest, ABaudReplyWithoutARateFails)
{
    emulator::ConfigSettings config = emu->configSettings();
    config.replyTexts[kBaudRequest] = "Boot BaudRate=fast";
    emu->setConfigSettings(config);
    ASSERT_NO_FATAL_FAILURE(connectDriver());
    const qint32 baudBefore = dialog->settings().bootloaderBaud;

    EXPECT_FALSE(dialog->readBootloaderBaud());

    EXPECT_EQ(prompts->messages, QStringList({QString::fromUtf8("0x13 的回复中没有波特率\n") + kReplug}));
    EXPECT_EQ(dialog->settings().bootloaderBaud, baudBefore);
}

struct RefusalCase {
    const char* name;
    bool (SettingsDialog::*operation)();
    uint8_t command;
    const char* how;  // "silent": carried out, its answer lost; "refuse": not carried out
    Bytes tail;       // what was sent last
    emulator::LineOwner owner;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedHandOver : public ConfigModeDialogTest, public ::testing::WithParamInterface<RefusalCase> {};

// A hand-over whose answer is lost may have happened: it is not sent again
// (the line may be the bootloader's); one the device refuses is sent once
// more, and then the session is ended. Either is reported once, naming the
// command.
TEST_P(FailedHandOver, IsReportedOnceAndNotSentAgainUnlessRefused)
{
    const RefusalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectDriver());
    emu->addFault(commandFault(c.command, c.how));
    const qint32 baudBefore = dialog->settings().bootloaderBaud;

    EXPECT_FALSE(((*dialog).*c.operation)());

    const QString name = QStringLiteral("0x") + QString::number(c.command, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    EXPECT_EQ(prompts->messages, QStringList({named(kReplug, name.toLatin1().constData())}));
    const Bytes sent = receivedOnceIn(c.tail.size());
    ASSERT_GE(sent.size(), c.tail.size());
    EXPECT_EQ(Bytes(sent.end() - c.tail.size(), sent.end()), c.tail);
    EXPECT_EQ(dialog->settings().bootloaderBaud, baudBefore);
    EXPECT_TRUE(log().isEmpty()) << log().toStdString();
    EXPECT_EQ(emu->lineOwner(), c.owner);
}

INSTANTIATE_TEST_SUITE_P(
    ConfigModeDialog, FailedHandOver,
    ::testing::Values(
        RefusalCase{"BaudRateAnswerLost", &SettingsDialog::readBootloaderBaud, kBaudRequest, "silent",
                    frames({{kComplete, 3}, {kBaudRequest, 1}}), emulator::LineOwner::ModuleBootloader},
        RefusalCase{"FirstProcessorAnswerLost", &SettingsDialog::prepareModuleFlash, kModuleBoot, "silent",
                    frames({{kComplete, 3}, {kModuleBoot, 1}}), emulator::LineOwner::ModuleBootloader},
        RefusalCase{"BaseProcessorAnswerLost", &SettingsDialog::prepareBaseFlash, kBaseBoot, "silent",
                    frames({{kComplete, 3}, {kBaseBoot, 1}}), emulator::LineOwner::BaseBootloader},
        RefusalCase{"BaudRateRefused", &SettingsDialog::readBootloaderBaud, kBaudRequest, "refuse",
                    frames({{kBaudRequest, 2}, {kEndSession, 1}, {kHealth, 1}}), emulator::LineOwner::Application},
        RefusalCase{"FirstProcessorRefused", &SettingsDialog::prepareModuleFlash, kModuleBoot, "refuse",
                    frames({{kModuleBoot, 2}, {kEndSession, 1}, {kHealth, 1}}), emulator::LineOwner::Application},
        // Entered with the switch, as the caller chose: left with it.
        RefusalCase{"BaseProcessorRefused", &SettingsDialog::prepareBaseFlash, kBaseBoot, "refuse",
                    frames({{kBaseBoot, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}),
                    emulator::LineOwner::Application}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
