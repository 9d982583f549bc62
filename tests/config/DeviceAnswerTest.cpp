// The one verdict on the scanner's answers in its configuration mode, and
// the exit from the mode that counts only once the device shows its normal
// mode again, both against the emulated scanner.
#include "ConfigExchange.h"
#include "ConfigModeExit.h"
#include "DeviceAnswer.h"

#include "CommandFault.h"
#include "CommandFrames.h"
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = DeviceAnswer::Kind;
using kalmero::KalmeroDriver;

constexpr uint32_t kBaud = 230400;

emulator::ReplyFault fault(uint8_t command, const std::string& how)
{
    return commandFault(command, how);
}

class DeviceAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        emu = std::make_unique<emulator::ScannerEmulator>();
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        KalmeroDriver::destroyInstance(true);
        KalmeroDriver::createInstance();
        ASSERT_EQ(driver()->connect(emu->portPath().c_str(), kBaud, false), 0);
        // A session entered with the switch.
        emulator::ConfigState inMode;
        inMode.active = true;
        inMode.switchOn = true;
        emu->setConfigState(inMode);
        emu->clearReceived();
    }

    void TearDown() override
    {
        KalmeroDriver::destroyInstance(true);
        emu.reset();
    }

    static KalmeroDriver* driver() { return KalmeroDriver::instance.load(); }

    std::unique_ptr<emulator::ScannerEmulator> emu;
};

struct AnswerCase {
    const char* name;
    const char* how;  // what the device does with the command: "" answers
    Kind line;        // the verdict on the store 0xD5, answered by a line
    Kind framed;      // on the mode switch 0x11, answered by a framed byte
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c)
{
    return out << c.name;
}

class AnswerVerdict : public DeviceAnswerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerVerdict, SaysWhetherTheDeviceCarriedTheCommandOut)
{
    const AnswerCase& c = GetParam();
    std::string line;
    int length = 0;
    if (*c.how)
        emu->addFault(fault(kSave, c.how));
    EXPECT_EQ(DeviceAnswer::ofLine(driver(), driver()->saveParameters(line, length, 2000), line), c.line);

    if (*c.how && std::string(c.how) != "hang-up")
        emu->addFault(fault(kSwitch, c.how));
    uint8_t mode = 0;
    EXPECT_EQ(DeviceAnswer::ofResult(driver(), driver()->switchConfigMode(&mode, 2000)), c.framed);
}

INSTANTIATE_TEST_SUITE_P(
    Device, AnswerVerdict,
    ::testing::Values(AnswerCase{"Answers", "", Kind::Answered, Kind::Answered},
                      // Refused in text: the framed exchange finds no reply in it.
                      AnswerCase{"Refuses", "refuse", Kind::CommandError, Kind::NoAnswer},
                      AnswerCase{"StaysSilent", "silent", Kind::NoAnswer, Kind::NoAnswer},
                      AnswerCase{"HangsUp", "hang-up", Kind::LineGone, Kind::LineGone}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(DeviceAnswerText, TheErrorTextIsFoundAnywhereAndOnlyAsTheDeviceWritesIt)
{
    EXPECT_TRUE(DeviceAnswer::carriesCommandError(std::string("[Platform]:Zandor_Cmd Error\r\n")));
    EXPECT_TRUE(DeviceAnswer::carriesCommandError(QStringLiteral("x Zandor_Cmd Error")));
    EXPECT_FALSE(DeviceAnswer::carriesCommandError(std::string("zandor_cmd error")));
    EXPECT_FALSE(DeviceAnswer::carriesCommandError(QString()));
    // The error text decides whatever the read gave; without it and without
    // a driver, nothing more will come.
    EXPECT_EQ(DeviceAnswer::ofLine(nullptr, -2, "[Platform]:Zandor_Cmd Error"), Kind::CommandError);
    EXPECT_EQ(DeviceAnswer::ofLine(nullptr, -2, "[Platform]:Zandor_Cmd Err"), Kind::LineGone);
}

// One command, its whole answer, and when it is sent again: only after the
// device's error text, or, for a command that changes nothing by being sent
// twice, after no answer.
struct ExchangeCase {
    const char* name;
    ConfigExchange::Command command;
    int attempts;
    std::vector<emulator::ReplyFault> faults;
    Kind kind;
    int sends;
    int stepsAfterwards;  // the device's zero angle, quarter degrees
    bool loadOnAfterwards;
    bool lateBytes = false;  // part of the answer comes after the exchange has ended
};

std::ostream& operator<<(std::ostream& out, const ExchangeCase& c)
{
    return out << c.name;
}

class Exchange : public DeviceAnswerTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(Exchange, JudgesTheWholeAnswerAndSendsAgainOnlyWhereItMay)
{
    const ExchangeCase& c = GetParam();
    for (const emulator::ReplyFault& f : c.faults)
        emu->addFault(f);
    int between = 0;

    const ConfigExchange::Answer answer =
        ConfigExchange::send(driver(), c.command, c.attempts, [&between] { ++between; });

    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.sends, c.sends);
    EXPECT_EQ(between, c.sends - 1);
    const uint8_t code = ConfigExchange::code(c.command);
    EXPECT_EQ(emu->received(), frames({{code, size_t(c.sends)}}));
    EXPECT_EQ(emu->configState().zeroAngleSteps, c.stepsAfterwards);
    EXPECT_EQ(emu->configState().loadOn, c.loadOnAfterwards);
    // Whatever came late for it, before the next command went out, is no
    // answer to that command.
    if (c.lateBytes)
        EXPECT_EQ(driver()->waitForData(1, 4000, nullptr), 0) << "the late part did not come";
    emu->clearFaults();
    const ConfigExchange::Answer next = ConfigExchange::send(driver(), ConfigExchange::Command::RequestReading);
    EXPECT_EQ(next.kind, Kind::Answered);
    EXPECT_EQ(next.text, "[Platform]:sampling\r\n");
}

using C = ConfigExchange::Command;

INSTANTIATE_TEST_SUITE_P(
    Device, Exchange,
    ::testing::Values(
        ExchangeCase{"StepAnswered", C::StepCwPositive, 3, {}, Kind::Answered, 1, 1, false},
        ExchangeCase{"StepRefusedOnceThenTaken", C::StepCwPositive, 3, {commandFault(0xC8, "refuse", 0, 1)},
                     Kind::Answered, 2, 1, false},
        ExchangeCase{"StepRefusedInTwoLines", C::StepCwPositive, 3, {refusedInTwoLines(0xC8)}, Kind::CommandError, 3,
                     0, false},
        // Carried out, its answer lost or late: not sent again.
        ExchangeCase{"StepTakenAnswerLost", C::StepCwPositive, 3, {fault(0xC8, "silent")}, Kind::NoAnswer, 1, 1,
                     false},
        ExchangeCase{"StepTakenAnswerLate", C::StepCwPositive, 3,
                     {[] {
                         emulator::ReplyFault f;
                         f.command = 0xC8;
                         f.count = 1;
                         f.delayMs = 3000;
                         return f;
                     }()},
                     Kind::NoAnswer, 1, 1, false, true},
        ExchangeCase{"RefusalSplitByAPause", C::StepCwPositive, 1,
                     {commandFault(0xC8, "refuse", 0, 1), shapedAnswer(0xC8, 18, 700)}, Kind::CommandError, 1, 0, false},
        ExchangeCase{"RefusalSplitPastTheTimeOut", C::StepCwPositive, 3,
                     {commandFault(0xC8, "refuse", 0, 1), shapedAnswer(0xC8, 18, 3000)}, Kind::NoAnswer, 1, 0, false, true},
        ExchangeCase{"EmptyLineAfterTheAnswer", C::Save, 1, {shapedAnswer(kSave, -1, 0, true)}, Kind::Answered, 1, 0, false},
        ExchangeCase{"EmptyLineHeldBackPastTheGap", C::Save, 1, {shapedAnswer(kSave, 20, 600, true)}, Kind::Answered, 1, 0,
                     false, true},
        ExchangeCase{"StoreAnswerLost", C::Save, 2, {fault(kSave, "silent")}, Kind::NoAnswer, 1, 0, false},
        // A query changes nothing: asked again.
        ExchangeCase{"DumpAnswerLostOnce", C::ModuleParameters, 2, {commandFault(0xDA, "silent", 0, 1)},
                     Kind::Answered, 2, 0, false},
        // One-byte commands answered with the error text are refused at once.
        ExchangeCase{"LoadSwitchRefused", C::LoadOn, 2, {fault(0x3C, "refuse")}, Kind::CommandError, 2, 0, false},
        ExchangeCase{"LoadSwitchAnswerLost", C::LoadOn, 2, {fault(0x3C, "silent")}, Kind::NoAnswer, 1, 0, true},
        ExchangeCase{"StandbyTestAnswerLostOnce", C::StandbyTest, 2, {commandFault(0x02, "silent", 0, 1)},
                     Kind::Answered, 2, 0, false},
        // In the session the health query gets the error line.
        ExchangeCase{"HealthQueryInTheSession", C::HealthQuery, 1, {}, Kind::CommandError, 1, 0, false}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST(ConfigExchangeNames, AreTheCommandBytes)
{
    EXPECT_EQ(ConfigExchange::name(ConfigExchange::Command::Save), QStringLiteral("0xD5"));
    EXPECT_EQ(ConfigExchange::name(ConfigExchange::Command::StandbyTest), QStringLiteral("0x02"));
    EXPECT_EQ(ConfigExchange::name(ConfigExchange::Command::HealthQuery), QStringLiteral("0x92"));
    EXPECT_EQ(ConfigExchange::name(ConfigExchange::Command::SyncBurst), QStringLiteral("0xA5"));
}

struct ExitCase {
    const char* name;
    bool switchedIn;
    std::vector<emulator::ReplyFault> faults;
    bool confirmed;
    const char* failedCommand;
    std::vector<uint8_t> sent;
    bool inModeAfterwards;
};

std::ostream& operator<<(std::ostream& out, const ExitCase& c)
{
    return out << c.name;
}

class ModeExit : public DeviceAnswerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ModeExit, CountsOnlyOnceTheDeviceShowsItsNormalMode)
{
    const ExitCase& c = GetParam();
    for (const emulator::ReplyFault& f : c.faults)
        emu->addFault(f);

    const ConfigModeExit::Result result = ConfigModeExit::leave(driver(), c.switchedIn, nullptr);

    EXPECT_EQ(result.confirmed, c.confirmed);
    EXPECT_EQ(result.failedCommand, QLatin1String(c.failedCommand));
    emu->waitForReceived(c.sent.size(), 2000ms);
    EXPECT_EQ(emu->received(), c.sent);
    EXPECT_EQ(emu->configState().active, c.inModeAfterwards);
}

// The switch's flag is not the session: on every model only the health
// query's framed reply shows the device out of the mode.
INSTANTIATE_TEST_SUITE_P(
    Device, ModeExit,
    ::testing::Values(
        ExitCase{"SwitchBackThenTheHealthQuery", true, {}, true, "", frames({{kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}),
                 false},
        ExitCase{"HealthAnsweredWithoutTheSwitch", false, {}, true, "", frames({{kEndSession, 1}, {kHealth, 1}}),
                 false},
        // Ignored: nothing to hear, and the health query names what failed.
        ExitCase{"SessionEndIgnoredWithoutTheSwitch", false, {fault(kEndSession, "ignore")}, false, "0x92",
                 frames({{kEndSession, 1}, {kHealth, 1}}), true},
        // Its error text is no exit: nothing more is sent.
        ExitCase{"SessionEndRefusedWithoutTheSwitch", false, {fault(kEndSession, "refuse")}, false, "0x40",
                 frames({{kEndSession, 1}}), true},
        ExitCase{"SessionEndRefusedBeforeTheSwitchBack", true, {fault(kEndSession, "refuse")}, false, "0x40",
                 frames({{kEndSession, 1}}), true},
        // The switch answers "normal" (its flag went off), but the session
        // the device kept is open: the health query says so.
        ExitCase{"SwitchBackAfterAnIgnoredSessionEndIsNoExit", true, {fault(kEndSession, "ignore")}, false, "0x92",
                 frames({{kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), true},
        ExitCase{"SwitchBackUnansweredButTheHealthQueryIs", true, {fault(kSwitch, "silent")}, true, "",
                 frames({{kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), false},
        ExitCase{"NeitherTaken", true, {fault(kEndSession, "ignore"), fault(kSwitch, "ignore")}, false, "0x11",
                 frames({{kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), true},
        ExitCase{"LineGone", false, {fault(kHealth, "hang-up")}, false, "0x92",
                 frames({{kEndSession, 1}, {kHealth, 1}}), false}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// A switch that answers "still in the mode" gets one more, with the windows
// kept alive in between: here the device was out of the mode already and
// ignores the session end, so the first switch opens a session, which the
// second switch's "normal" does not close; the health query tells.
TEST_F(DeviceAnswerTest, ASwitchThatReportsTheModeStillOnIsSentOnceMore)
{
    emu->setConfigState(emulator::ConfigState());
    emu->addFault(fault(kEndSession, "ignore"));
    int between = 0;

    const ConfigModeExit::Result result = ConfigModeExit::leave(driver(), true, [&between] { ++between; });

    EXPECT_FALSE(result.confirmed);
    EXPECT_EQ(result.failedCommand, QStringLiteral("0x92"));
    EXPECT_EQ(result.modeSwitches, 2);
    EXPECT_EQ(result.modeSwitchAnswers, 2);
    EXPECT_EQ(between, 2);
    EXPECT_EQ(emu->received(), frames({{kEndSession, 1}, {kSwitch, 2}, {kHealth, 1}}));
    EXPECT_TRUE(emu->configState().active);
    EXPECT_FALSE(emu->configState().switchOn);
}

}  // namespace
