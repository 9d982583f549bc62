// Configuration-mode commands of the driver against the emulated scanner over
// a pty: entering the mode in its three forms, the repeated sends, the module
// parameter dump, the voltage check, the zero-angle steps and the end of the
// session.
#include "CommandFault.h"
#include "CommandFrames.h"
#include "Eventually.h"
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using kalmero::KalmeroDriver;
using TextMember = int (KalmeroDriver::*)(std::string&, int&, uint32_t);

constexpr uint32_t kBaud = 230400;

struct ProgressLog {
    std::vector<unsigned> values;
    void onProgress(unsigned char value) { values.push_back(value); }
};

struct Line {
    int result = 0;
    std::string text;
    int length = -1;
};

class ConfigModeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        emu = std::make_unique<emulator::ScannerEmulator>();
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        ASSERT_EQ(driver.connect(emu->portPath().c_str(), kBaud, false), 0);
        driver.progressSignal.attach(&progress, &ProgressLog::onProgress);
        emu->clearReceived();
    }

    void TearDown() override {
        driver.disconnect();
        driver.progressSignal.detachAll();
    }

    Line text(TextMember member, uint32_t timeout = 2000) {
        Line line;
        line.result = (driver.*member)(line.text, line.length, timeout);
        return line;
    }

    void setReplyForm(emulator::ModeSwitchReply form) {
        emulator::ConfigSettings config = emu->configSettings();
        config.modeSwitchReply = form;
        emu->setConfigSettings(config);
    }

    void enterWithSwitch() {
        uint8_t mode = 0;
        ASSERT_EQ(driver.switchConfigMode(&mode, 2000), 0);
        ASSERT_EQ(mode, 1);
        const Line entry = text(&KalmeroDriver::sendTextCommandF0);
        ASSERT_EQ(entry.result, 0);
        ASSERT_EQ(entry.text, "[Platform]:config mode\r\n");
        ASSERT_TRUE(emu->configState().active);
    }

    // Nothing more arrives after a reply: longer than the device's gap
    // between a burst and its one answer.
    void expectNoFurtherLine() {
        size_t queued = 0;
        EXPECT_NE(driver.waitForData(1, 2 * emulator::ConfigSettings::kBurstGapMs, &queued), 0) << queued;
    }

    std::unique_ptr<emulator::ScannerEmulator> emu;
    KalmeroDriver driver;
    ProgressLog progress;
};

// ---------------------------------------------------------------- entering

// The framed switch answers the new mode; 0xF0 sent three times completes the
// entry with one line; a second switch leaves the mode.
TEST_F(ConfigModeEndToEnd, FramedSwitchThenF0) {
    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    expectNoFurtherLine();
    EXPECT_EQ(emu->received(), frames({{0x11, 1}, {0xF0, 3}}));

    // The switch's flag goes off; the session stays open until 0x40.
    uint8_t mode = 0xEE;
    ASSERT_EQ(driver.switchConfigMode(&mode, 2000), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(emu->configState().switchOn);
    EXPECT_TRUE(emu->configState().active);
}

// Firmware that answers the switch with a line: the text member reads it.
TEST_F(ConfigModeEndToEnd, SwitchAnsweredByText) {
    setReplyForm(emulator::ModeSwitchReply::Text);
    Line on = text(&KalmeroDriver::switchConfigModeText);
    ASSERT_EQ(on.result, 0);
    EXPECT_EQ(on.text, "[Master]:config mode on\r\n");
    EXPECT_EQ(on.length, static_cast<int>(on.text.size()));
    EXPECT_TRUE(emu->configState().active);

    Line off = text(&KalmeroDriver::switchConfigModeText);
    ASSERT_EQ(off.result, 0);
    EXPECT_EQ(off.text, "[Master]:config mode off\r\n");
    EXPECT_FALSE(emu->configState().switchOn);
}

// The framed switch on firmware that answers with a line: the line is its
// whole answer, no framed reply, and nothing of it is left for the text
// switch, which reads its own.
TEST_F(ConfigModeEndToEnd, TextAnswerToTheFramedSwitchIsItsAnswer) {
    setReplyForm(emulator::ModeSwitchReply::Text);
    uint8_t mode = 0xEE;
    std::string answer;
    EXPECT_EQ(driver.configValueCommand(0x11, &mode, answer, 2000), -2);
    EXPECT_EQ(mode, 0xEE);
    EXPECT_EQ(answer, "[Master]:config mode on\r\n");
    ASSERT_TRUE(emu->configState().active);

    const Line off = text(&KalmeroDriver::switchConfigModeText);
    ASSERT_EQ(off.result, 0);
    EXPECT_EQ(off.text, "[Master]:config mode off\r\n");
    EXPECT_EQ(emu->received(), frames({{0x11, 2}}));
}

TEST_F(ConfigModeEndToEnd, DiscardInputNeedsAConnection) {
    driver.disconnect();
    EXPECT_EQ(driver.discardInput(), -2);
}

// A device that does not know the switch: both forms fail within their waits
// and the mode is still entered with 0xF0 alone.
TEST_F(ConfigModeEndToEnd, SilentSwitchFailsAndF0StillEnters) {
    setReplyForm(emulator::ModeSwitchReply::Silent);
    uint8_t mode = 0xEE;
    EXPECT_NE(driver.switchConfigMode(&mode, 300), 0);
    EXPECT_EQ(mode, 0xEE);
    const Line silent = text(&KalmeroDriver::switchConfigModeText, 300);
    EXPECT_EQ(silent.result, -1);
    EXPECT_EQ(silent.length, 0);
    EXPECT_FALSE(emu->configState().active);

    const Line entry = text(&KalmeroDriver::sendTextCommandF0);
    ASSERT_EQ(entry.result, 0);
    EXPECT_EQ(entry.text, "[Platform]:config mode\r\n");
    EXPECT_TRUE(emu->configState().active);
}

// The acquisition ends with stop before configuration work begins. Packets
// that were on their way when the device stopped must not be read as the
// answer to a text command, whether the entry starts with the framed switch
// or with 0xF0 alone (as for the K3 and J9).
TEST_F(ConfigModeEndToEnd, EnteringRightAfterScanning) {
    for (const bool switchFirst : {true, false}) {
        SCOPED_TRACE(switchFirst ? "switch, then 0xF0" : "0xF0 alone");
        ASSERT_EQ(driver.startScan(false, 2000), 0);
        std::vector<node_info> nodes(KalmeroDriver::kRevolutionCapacity);
        size_t count = nodes.size();
        ASSERT_EQ(driver.takeRevolution(nodes.data(), count, 3000), 0);
        ASSERT_EQ(driver.stop(), 0);

        uint8_t mode = 0;
        if (switchFirst) {
            ASSERT_EQ(driver.switchConfigMode(&mode, 2000), 0);
            EXPECT_EQ(mode, 1);
        }
        const Line entry = text(&KalmeroDriver::sendTextCommandF0);
        ASSERT_EQ(entry.result, 0);
        EXPECT_EQ(entry.text, "[Platform]:config mode\r\n");
        const Line dump = text(&KalmeroDriver::readModuleParameters);
        ASSERT_EQ(dump.result, 0);
        EXPECT_EQ(dump.text, emulator::defaultModuleParameterDump());

        EXPECT_EQ(driver.sendCommand40(2000), 0);
        ASSERT_TRUE(eventually([&] { return !emu->configState().active; }));
    }
}

// ---------------------------------------------------------------- repeated sends

struct RepeatCase {
    const char* name;
    TextMember member;
    uint8_t command;
    size_t sends;
    const char* line;
};

std::ostream& operator<<(std::ostream& out, const RepeatCase& c) {
    return out << c.name;
}

class RepeatedSend : public ConfigModeEndToEnd, public ::testing::WithParamInterface<RepeatCase> {};

// Sent 10 ms apart, the repetitions form one burst that the device answers
// with one line; one progress step per send.
TEST_P(RepeatedSend, OneBurstOneLine) {
    const RepeatCase& c = GetParam();
    const Line line = text(c.member);
    ASSERT_EQ(line.result, 0);
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.length, static_cast<int>(line.text.size()));
    std::vector<unsigned> expected(c.sends);
    for (size_t i = 0; i < c.sends; ++i) expected[i] = static_cast<unsigned>(i);
    EXPECT_EQ(progress.values, expected);
    expectNoFurtherLine();
    EXPECT_EQ(emu->received(), frames({{c.command, c.sends}}));
}

INSTANTIATE_TEST_SUITE_P(
    ConfigMode, RepeatedSend,
    ::testing::Values(RepeatCase{"F0", &KalmeroDriver::sendRepeatedCommandF0, 0xF0, 101, "[Platform]:config mode\r\n"},
                      RepeatCase{"A5", &KalmeroDriver::sendRepeatedCommandA5, 0xA5, 53,
                                 "[Platform]:firmware ready\r\n"}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- module parameters

// The whole dump is one line, however long.
TEST_F(ConfigModeEndToEnd, ModuleParameterDumpIsOneLine) {
    std::string longDump;
    for (int i = 0; i < 600; ++i) longDump += "[Master]:Key" + std::to_string(i) + "=" + std::to_string(i * 7);
    longDump += "\r\n";
    ASSERT_GT(longDump.size(), 8192u);
    const std::string dumps[] = {emulator::defaultModuleParameterDump(), longDump};

    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    for (const std::string& dump : dumps) {
        SCOPED_TRACE(dump.size());
        emulator::ConfigSettings config = emu->configSettings();
        config.moduleParameterDump = dump;
        emu->setConfigSettings(config);
        const Line line = text(&KalmeroDriver::readModuleParameters);
        ASSERT_EQ(line.result, 0);
        EXPECT_EQ(line.text, dump);
        EXPECT_EQ(line.length, static_cast<int>(dump.size()));
    }
    expectNoFurtherLine();
}

// Outside the mode the text commands get no answer: -1 and no line.
TEST_F(ConfigModeEndToEnd, TextCommandOutsideTheModeGetsNoLine) {
    const Line line = text(&KalmeroDriver::readModuleParameters, 300);
    EXPECT_EQ(line.result, -1);
    EXPECT_EQ(line.length, 0);
    EXPECT_TRUE(line.text.empty());
}

// A slow answer within the time-out is read; a late one is no answer, and
// the next command does not take it for its own.
TEST_F(ConfigModeEndToEnd, SlowAnswerIsReadALateOneIsNot) {
    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    emulator::ReplyFault fault;
    fault.command = 0xDA;
    fault.count = 2;
    fault.delayMs = 800;
    emu->addFault(fault);
    const Line slow = text(&KalmeroDriver::readModuleParameters, 2000);
    ASSERT_EQ(slow.result, 0);
    EXPECT_EQ(slow.text, emulator::defaultModuleParameterDump());

    const Line late = text(&KalmeroDriver::readModuleParameters, 300);
    EXPECT_EQ(late.result, -1);
    EXPECT_TRUE(late.text.empty());
    size_t queued = 0;
    ASSERT_EQ(driver.waitForData(1, 2000, &queued), 0) << "the late answer did not come";
    const Line saved = text(&KalmeroDriver::saveParameters);
    ASSERT_EQ(saved.result, 0);
    EXPECT_EQ(saved.text, "[Platform]:save ok\r\n");
}

// The emulated device's ways of answering, each read as one whole answer.
struct WholeAnswerCase {
    const char* name;
    emulator::ReplyFault refusal;  // command -1: none
    emulator::ReplyFault shape;    // command -1: none
    int result;
    const char* answer;
    int storedSteps;
};

std::ostream& operator<<(std::ostream& out, const WholeAnswerCase& c) {
    return out << c.name;
}

class WholeAnswer : public ConfigModeEndToEnd, public ::testing::WithParamInterface<WholeAnswerCase> {};

TEST_P(WholeAnswer, OfTheStore) {
    const WholeAnswerCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    const Line step = text(&KalmeroDriver::stepZeroAngleCwPositive);
    ASSERT_EQ(step.result, 0);
    if (c.refusal.command >= 0) emu->addFault(c.refusal);
    if (c.shape.command >= 0) emu->addFault(c.shape);

    const Line saved = text(&KalmeroDriver::saveParameters);

    EXPECT_EQ(saved.result, c.result);
    EXPECT_EQ(saved.text, c.answer);
    EXPECT_EQ(emu->configState().storedZeroAngleSteps, c.storedSteps);
}

emulator::ReplyFault none() {
    return emulator::ReplyFault();
}

emulator::ReplyFault refusal(bool okFirst) {
    emulator::ReplyFault fault;
    fault.command = 0xD5;
    fault.refuse = true;
    fault.okFirst = okFirst;
    return fault;
}

emulator::ReplyFault shape(bool emptyLine, int stallAfter, int stallMs) {
    emulator::ReplyFault fault;
    fault.command = 0xD5;
    fault.emptyLine = emptyLine;
    fault.stallAfterBytes = stallAfter;
    fault.stallMs = stallMs;
    return fault;
}

INSTANTIATE_TEST_SUITE_P(
    ConfigMode, WholeAnswer,
    ::testing::Values(
        WholeAnswerCase{"Answered", none(), none(), 0, "[Platform]:save ok\r\n", 1},
        WholeAnswerCase{"InTwoLines", refusal(true), none(), 0, "[Platform]:ok\r\n[Platform]:Zandor_Cmd Error\r\n", 0},
        WholeAnswerCase{"EmptyLineAfterIt", none(), shape(true, -1, 0), 0, "[Platform]:save ok\r\n\r\n", 1},
        WholeAnswerCase{"SplitByAPause", refusal(false), shape(false, 18, 700), 0,
                        "[Platform]:Zandor_Cmd Error\r\n", 0},
        WholeAnswerCase{"SplitPastTheTimeOut", refusal(false), shape(false, 18, 3000), -1, "[Platform]:Zandor_", 0}),
    [](const ::testing::TestParamInfo<WholeAnswerCase>& info) { return std::string(info.param.name); });

// In the configuration mode the device answers the one-byte commands, the
// health query and 0x40 it refuses with its error line: each exchange has it
// at once as its answer.
TEST_F(ConfigModeEndToEnd, ErrorLinesAreTheAnswersOfFramedAndUnansweredCommands) {
    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    emu->addFault(commandFault(0x3C, "refuse", 0, 1));
    uint8_t value = 0xEE;
    std::string answer;
    EXPECT_EQ(driver.configValueCommand(0x3C, &value, answer, 2000), -2);
    EXPECT_EQ(answer, "[Platform]:Zandor_Cmd Error\r\n");
    EXPECT_FALSE(emu->configState().loadOn);

    device_health health{};
    EXPECT_EQ(driver.configHealthQuery(&health, answer, 2000), -2);
    EXPECT_EQ(answer, "[Platform]:Zandor_Cmd Error\r\n");

    emu->addFault(commandFault(0x40, "refuse", 0, 1));
    answer.clear();
    EXPECT_EQ(driver.configUnansweredCommand(0x40, answer, 500, 2000), 0);
    EXPECT_EQ(answer, "[Platform]:Zandor_Cmd Error\r\n");
    EXPECT_TRUE(emu->configState().active);

    answer.clear();
    EXPECT_EQ(driver.configUnansweredCommand(0x40, answer, 500, 2000), 0);
    EXPECT_TRUE(answer.empty());
    EXPECT_FALSE(emu->configState().active);
    EXPECT_EQ(driver.configHealthQuery(&health, answer, 2000), 0);
    EXPECT_EQ(health.status, 0);
}

// ---------------------------------------------------------------- voltage and zero angle

// The voltage check's order: standby reading, load on, load phase with its
// ratios and reading, end, load off; a reading without a test is an error line.
TEST_F(ConfigModeEndToEnd, VoltageCheck) {
    emulator::ConfigSettings config = emu->configSettings();
    config.standbyMillivolts = 3312;
    config.loadMillivolts = 2987;
    config.loadRatios = {0.75, 0.125};
    emu->setConfigSettings(config);
    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    ASSERT_EQ(driver.setTimeout(200), 0);  // the voltage check's serial time-outs

    using ByteMember = int (KalmeroDriver::*)(uint8_t*, uint32_t);
    const auto oneByte = [&](ByteMember member) {
        uint8_t reply = 0xEE;
        EXPECT_EQ((driver.*member)(&reply, 2000), 0);
        return static_cast<int>(reply);
    };
    const auto line = [&](TextMember member) {
        const Line l = text(member);
        EXPECT_EQ(l.result, 0);
        return l.text;
    };

    EXPECT_EQ(oneByte(&KalmeroDriver::startStandbyVoltageTest), 1);
    EXPECT_EQ(line(&KalmeroDriver::requestVoltageReading), "[Platform]:sampling\r\n");
    EXPECT_EQ(line(&KalmeroDriver::readVoltageReading), "[Platform]:3312mv\r\n");
    EXPECT_EQ(oneByte(&KalmeroDriver::switchLoadOnAlias), 1);
    EXPECT_TRUE(emu->configState().loadOn);
    EXPECT_EQ(oneByte(&KalmeroDriver::startLoadVoltageTest), 2);
    EXPECT_EQ(line(&KalmeroDriver::readLoadRatio), "[Platform]:0.750\r\n");
    EXPECT_EQ(line(&KalmeroDriver::readLoadRatio), "[Platform]:0.125\r\n");
    EXPECT_EQ(line(&KalmeroDriver::readLoadRatio), "[Platform]:0.125\r\n");
    EXPECT_EQ(line(&KalmeroDriver::readVoltageReading), "[Platform]:2987mv\r\n");
    EXPECT_EQ(oneByte(&KalmeroDriver::endVoltageTest), 0);
    EXPECT_EQ(oneByte(&KalmeroDriver::switchLoadOffAlias), 0);
    EXPECT_FALSE(emu->configState().loadOn);
    EXPECT_EQ(line(&KalmeroDriver::readVoltageReading), "[Platform]:Zandor_Cmd Error\r\n");
}

// Each step moves the zero angle by a quarter degree; 0xD5 stores it. The
// calibration shortens the serial time-outs; the lines still arrive whole.
TEST_F(ConfigModeEndToEnd, ZeroAngleStepsAndSave) {
    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    ASSERT_EQ(driver.setTimeout(100), 0);  // the calibration's serial time-outs
    struct Step {
        TextMember member;
        const char* line;
    };
    const Step steps[] = {
        {&KalmeroDriver::stepZeroAngleCwPositive, "[Platform]:zero angle 0.25\r\n"},
        {&KalmeroDriver::stepZeroAngleCcwPositive, "[Platform]:zero angle 0.50\r\n"},
        {&KalmeroDriver::stepZeroAngleCwPositiveAlias, "[Platform]:zero angle 0.75\r\n"},
        {&KalmeroDriver::stepZeroAngleCwNegative, "[Platform]:zero angle 0.50\r\n"},
        {&KalmeroDriver::stepZeroAngleCcwNegative, "[Platform]:zero angle 0.25\r\n"},
        {&KalmeroDriver::stepZeroAngleCcwPositive, "[Platform]:zero angle 0.50\r\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const Line l = text(step.member);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.text, step.line);
        EXPECT_EQ(l.length, static_cast<int>(l.text.size()));
    }
    EXPECT_EQ(emu->configState().storedZeroAngleSteps, 0);
    const Line saved = text(&KalmeroDriver::saveParameters);
    ASSERT_EQ(saved.result, 0);
    EXPECT_EQ(saved.text, "[Platform]:save ok\r\n");
    EXPECT_EQ(emu->configState().storedZeroAngleSteps, 2);
    EXPECT_EQ(emu->configState().saves, 1);
}

// ---------------------------------------------------------------- end of session

// 0x40 ends the session without an answer; the text commands go unanswered
// again and the device answers its normal queries.
TEST_F(ConfigModeEndToEnd, Command40EndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(enterWithSwitch());
    EXPECT_EQ(driver.sendCommand40(2000), 0);
    ASSERT_TRUE(eventually([&] { return !emu->configState().active; }));
    expectNoFurtherLine();
    const Line none = text(&KalmeroDriver::saveParameters, 300);
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(emu->configState().saves, 0);
    device_info info{};
    ASSERT_EQ(driver.getDeviceInfo(&info, 2000), 0);
    EXPECT_EQ(info.model, emu->identity().modelCode);
}

}  // namespace
