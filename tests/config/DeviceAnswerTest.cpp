// The one verdict on the scanner's answers in its configuration mode, and
// the exit from the mode that counts only once the device shows its normal
// mode again, both against the emulated scanner.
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
        emulator::ConfigState inMode;
        inMode.active = true;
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

INSTANTIATE_TEST_SUITE_P(
    Device, ModeExit,
    ::testing::Values(
        ExitCase{"SwitchBackSaysNormal", true, {}, true, "", frames({{kEndSession, 1}, {kSwitch, 1}}), false},
        ExitCase{"HealthAnsweredWithoutTheSwitch", false, {}, true, "", frames({{kEndSession, 1}, {kHealth, 1}}),
                 false},
        ExitCase{"SessionEndIgnoredWithoutTheSwitch", false, {fault(kEndSession, "ignore")}, false, "0x40",
                 frames({{kEndSession, 1}, {kHealth, 1}}), true},
        ExitCase{"SessionEndRefusedWithoutTheSwitch", false, {fault(kEndSession, "refuse")}, false, "0x40",
                 frames({{kEndSession, 1}, {kHealth, 1}}), true},
        // Ignoring the session end, the device is still in the mode: the
        // switch takes it out and says so.
        ExitCase{"SwitchBackAfterAnIgnoredSessionEnd", true, {fault(kEndSession, "ignore")}, true, "",
                 frames({{kEndSession, 1}, {kSwitch, 1}}), false},
        ExitCase{"SwitchBackUnansweredButTheHealthQueryIs", true, {fault(kSwitch, "silent")}, true, "",
                 frames({{kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), false},
        ExitCase{"NeitherTaken", true, {fault(kEndSession, "ignore"), fault(kSwitch, "ignore")}, false, "0x11",
                 frames({{kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}}), true},
        ExitCase{"LineGone", false, {fault(kHealth, "hang-up")}, false, "0x40",
                 frames({{kEndSession, 1}, {kHealth, 1}}), false}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// A switch that answers "still in the mode" gets one more, with the windows
// kept alive in between: here the device was out of the mode already and
// ignores the session end, so the first switch puts it in.
TEST_F(DeviceAnswerTest, ASwitchThatReportsTheModeStillOnIsSentOnceMore)
{
    emu->setConfigState(emulator::ConfigState());
    emu->addFault(fault(kEndSession, "ignore"));
    int between = 0;

    const ConfigModeExit::Result result = ConfigModeExit::leave(driver(), true, [&between] { ++between; });

    EXPECT_TRUE(result.confirmed);
    EXPECT_EQ(result.modeSwitches, 2);
    EXPECT_EQ(result.modeSwitchAnswers, 2);
    EXPECT_EQ(between, 1);
    EXPECT_EQ(emu->received(), frames({{kEndSession, 1}, {kSwitch, 2}}));
    EXPECT_FALSE(emu->configState().active);
}

}  // namespace
