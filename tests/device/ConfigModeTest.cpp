// Configuration-mode commands of the driver, through a real pty on which the
// test plays the device: it answers once the command has come (what was on
// the line before is no answer to it), in pieces and with pauses where a
// case asks for them, and what the driver sent is read back.
#include "KalmeroDriver.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kalmero::KalmeroDriver;
using TextMember = int (KalmeroDriver::*)(std::string&, int&, uint32_t);

std::string valueReply(uint8_t value) {
    return std::string("\xA5\x5A\x01\x00\x00\x00\x04", 7) + static_cast<char>(value);
}

std::string healthReply(uint8_t status) {
    return std::string("\xA5\x5A\x03\x00\x00\x00\x06", 7) + static_cast<char>(status) + std::string(2, '\0');
}

const std::string kErrorLine = "[Platform]:Zandor_Cmd Error\r\n";

std::string frames(uint8_t command, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += '\xA5';
        out += static_cast<char>(command);
    }
    return out;
}

std::vector<unsigned> steps(unsigned first, unsigned last, unsigned stride = 1) {
    std::vector<unsigned> out;
    for (unsigned v = first; v <= last; v += stride) out.push_back(v);
    return out;
}

// One piece of the device's answer, sent this long after the one before
// (the first: after the command has come).
struct Piece {
    int afterMs;
    std::string bytes;
};

// The device's side of one command: it waits for the command's bytes, then
// answers in pieces. What it received is kept for the test.
class Device {
public:
    Device(PtyPair& pty, size_t commandBytes, std::vector<Piece> pieces)
        : thread_([this, &pty, commandBytes, pieces] {
              received = pty.receive(commandBytes, 5000);
              for (const Piece& piece : pieces) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(piece.afterMs));
                  pty.send(piece.bytes);
              }
          }) {}
    ~Device() { thread_.join(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::string received;

private:
    std::thread thread_;
};

class ConfigModeTest : public ::testing::Test {
protected:
    // Exactly what the driver sent: the expected bytes, then nothing more.
    void expectSent(const std::string& expected) {
        EXPECT_EQ(pty.receive(expected.size(), 1000), expected);
        EXPECT_EQ(pty.receive(1, 50), "");
    }

    // What the device said before the command, waiting on the driver's side.
    void leaveOnTheLine(const std::string& bytes) {
        ASSERT_TRUE(pty.send(bytes));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (pty.queuedForProgram() < bytes.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(pty.queuedForProgram(), bytes.size());
    }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pty.open(&error)) << error;
        ASSERT_EQ(driver.connect(pty.portPath().c_str(), 230400, false), 0);
        driver.progressSignal.connect([this](unsigned char v) { progress.push_back(v); });
    }

    PtyPair pty;
    KalmeroDriver driver;
    std::vector<unsigned> progress;
};

TEST_F(ConfigModeTest, OneByteCommands) {
    using Member = int (KalmeroDriver::*)(uint8_t*, uint32_t);
    struct Case {
        const char* name;
        Member member;
        uint8_t command;
    };
    const Case cases[] = {
        {"switchConfigMode", &KalmeroDriver::switchConfigMode, 0x11},
        {"startStandbyVoltageTest", &KalmeroDriver::startStandbyVoltageTest, 0x02},
        {"startLoadVoltageTest", &KalmeroDriver::startLoadVoltageTest, 0x03},
        {"endVoltageTest", &KalmeroDriver::endVoltageTest, 0x04},
        {"switchLoadOn", &KalmeroDriver::switchLoadOn, 0x3C},
        {"switchLoadOff", &KalmeroDriver::switchLoadOff, 0x3D},
        {"switchLoadOnAlias", &KalmeroDriver::switchLoadOnAlias, 0x3C},
        {"switchLoadOffAlias", &KalmeroDriver::switchLoadOffAlias, 0x3D},
        {"queryCommand01", &KalmeroDriver::queryCommand01, 0x01},
        {"queryCommand94", &KalmeroDriver::queryCommand94, 0x94},
        {"queryCommand95", &KalmeroDriver::queryCommand95, 0x95},
        {"queryCommand96", &KalmeroDriver::queryCommand96, 0x96},
        {"queryCommand97", &KalmeroDriver::queryCommand97, 0x97},
        {"queryCommandAE", &KalmeroDriver::queryCommandAE, 0xAE},
    };
    uint8_t value = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++value;
        Device device(pty, 2, {{0, valueReply(value)}});
        uint8_t reply = 0;
        EXPECT_EQ((driver.*c.member)(&reply, 1000), 0);
        EXPECT_EQ(reply, value);
        EXPECT_EQ(device.received, frames(c.command, 1));
    }
}

TEST_F(ConfigModeTest, OneByteReplyOfAnotherSizeIsRefused) {
    uint8_t reply = 0x77;
    {
        Device device(pty, 2, {{0, std::string("\xA5\x5A\x02\x00\x00\x00\x04\x01\x01", 9)}});
        EXPECT_EQ(driver.switchConfigMode(&reply, 500), -2);
        EXPECT_EQ(reply, 0x77);
    }
    // The rest of the refused reply does not spoil the next exchange.
    Device device(pty, 2, {{0, valueReply(1)}});
    EXPECT_EQ(driver.switchConfigMode(&reply, 500), 0);
    EXPECT_EQ(reply, 1);
}

// In the configuration mode the device may answer a one-byte command with its
// error line instead: the exchange ends as soon as the line is whole, and the
// text is there for the verdict.
TEST_F(ConfigModeTest, OneByteCommandAnsweredInTextKeepsTheText) {
    Device device(pty, 2, {{0, kErrorLine}});
    uint8_t value = 0x77;
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.configValueCommand(0x3C, &value, text, 2000), -2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(text, kErrorLine);
    EXPECT_EQ(value, 0x77);
}

// The health query shows the normal mode only with its framed reply.
TEST_F(ConfigModeTest, HealthQueryTellsTheFramedReplyFromTheErrorLine) {
    device_health health{};
    std::string text;
    {
        Device device(pty, 2, {{0, healthReply(0)}});
        EXPECT_EQ(driver.configHealthQuery(&health, text, 1000), 0);
        EXPECT_EQ(device.received, frames(0x92, 1));
        EXPECT_TRUE(text.empty());
    }
    Device device(pty, 2, {{0, kErrorLine}});
    EXPECT_EQ(driver.configHealthQuery(&health, text, 1000), -2);
    EXPECT_EQ(text, kErrorLine);
}

TEST_F(ConfigModeTest, TextCommandsReadTheirAnswer) {
    using Member = int (KalmeroDriver::*)(std::string&, int&, uint32_t);
    struct Case {
        const char* name;
        Member member;
        uint8_t command;
        size_t sends;
    };
    const Case cases[] = {
        {"switchConfigModeText", &KalmeroDriver::switchConfigModeText, 0x11, 1},
        {"sendTextCommandF0", &KalmeroDriver::sendTextCommandF0, 0xF0, 3},
        {"stepZeroAngleCwPositive", &KalmeroDriver::stepZeroAngleCwPositive, 0xC8, 1},
        {"stepZeroAngleCwPositiveAlias", &KalmeroDriver::stepZeroAngleCwPositiveAlias, 0xC8, 1},
        {"stepZeroAngleCwNegative", &KalmeroDriver::stepZeroAngleCwNegative, 0xC9, 1},
        {"stepZeroAngleCcwPositive", &KalmeroDriver::stepZeroAngleCcwPositive, 0xCA, 1},
        {"stepZeroAngleCcwNegative", &KalmeroDriver::stepZeroAngleCcwNegative, 0xCB, 1},
        {"saveParameters", &KalmeroDriver::saveParameters, 0xD5, 1},
        {"readLoadRatio", &KalmeroDriver::readLoadRatio, 0x18, 1},
        {"requestVoltageReading", &KalmeroDriver::requestVoltageReading, 0x38, 1},
        {"readVoltageReading", &KalmeroDriver::readVoltageReading, 0x39, 1},
        {"readModuleParameters", &KalmeroDriver::readModuleParameters, 0xDA, 1},
        {"enterBaseBootloader", &KalmeroDriver::enterBaseBootloader, 0x3F, 1},
        {"enterBootloader", &KalmeroDriver::enterBootloader, 0xAA, 1},
        {"sendTextCommand14", &KalmeroDriver::sendTextCommand14, 0x14, 1},
        {"sendTextCommand19", &KalmeroDriver::sendTextCommand19, 0x19, 1},
        {"sendTextCommandCE", &KalmeroDriver::sendTextCommandCE, 0xCE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = std::string("[Platform]:") + c.name + "\r\n";
        Device device(pty, 2 * c.sends, {{0, reply}});
        std::string line;
        int length = -1;
        EXPECT_EQ((driver.*c.member)(line, length, 500), 0);
        EXPECT_EQ(line, reply);
        EXPECT_EQ(length, static_cast<int>(reply.size()));
        EXPECT_EQ(device.received, frames(c.command, c.sends));
    }
}

// Everything that comes for the command is its answer: more than one line,
// an empty line after it, a line that pauses in its middle; it ends once the
// line has been quiet for the gap after a line end. What comes later, or
// what was on the line before the command went out, is not its answer.
struct AnswerCase {
    const char* name;
    std::string before;  // on the line before the command goes out
    std::vector<Piece> pieces;
    uint32_t timeout;
    int result;
    std::string answer;
};

TEST_F(ConfigModeTest, TheAnswerIsEverythingThatComesForTheCommand) {
    const int gap = static_cast<int>(KalmeroDriver::kAnswerGapMs);
    const AnswerCase cases[] = {
        {"two lines", "", {{0, "[Platform]:ok\r\n"}, {0, kErrorLine}}, 2000, 0, "[Platform]:ok\r\n" + kErrorLine},
        {"an empty line after it", "", {{0, "[Platform]:save ok\r\n"}, {0, "\r\n"}}, 2000, 0,
         "[Platform]:save ok\r\n\r\n"},
        {"split by a pause within a line", "", {{0, "[Platform]:Zandor_"}, {700, "Cmd Error\r\n"}}, 2000, 0, kErrorLine},
        {"a stale answer before the command", "[Platform]:config mode\r\n\r\n", {{0, "[Platform]:save ok\r\n"}},
         2000, 0, "[Platform]:save ok\r\n"},
        {"a line long after the gap is not its answer", "", {{0, "[Platform]:save ok\r\n"}, {10 * gap, kErrorLine}},
         2000, 0, "[Platform]:save ok\r\n"},
        // Cut off by the time-out: no answer, but the bytes are kept.
        {"split past the time-out", "", {{0, "[Platform]:Zandor_"}, {1500, "Cmd Error\r\n"}}, 500, -1,
         "[Platform]:Zandor_"},
        {"late", "", {{1500, "[Platform]:save ok\r\n"}}, 500, -1, ""},
        {"silent", "", {}, 300, -1, ""},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty()) ASSERT_NO_FATAL_FAILURE(leaveOnTheLine(c.before));
        std::string line;
        int length = -1;
        int result = 0;
        {
            Device device(pty, 2, c.pieces);
            result = driver.saveParameters(line, length, c.timeout);
            EXPECT_EQ(device.received, frames(0xD5, 1));
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(line, c.answer);
        EXPECT_EQ(length, static_cast<int>(c.answer.size()));
        // What came too late waits on the line; the next command drops it.
        size_t sent = 0;
        for (const Piece& piece : c.pieces) sent += piece.bytes.size();
        const size_t late = sent - c.answer.size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (pty.queuedForProgram() < late && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string next;
        {
            Device device(pty, 2, {{0, "[Platform]:sampling\r\n"}});
            EXPECT_EQ(driver.requestVoltageReading(next, length, 2000), 0);
        }
        EXPECT_EQ(next, "[Platform]:sampling\r\n");
    }
}

TEST_F(ConfigModeTest, ALineIsAppendedToWhatTheCallerHas) {
    Device device(pty, 2, {{0, "first\n"}});
    std::string line = "kept:";
    int length = 0;
    EXPECT_EQ(driver.readLoadRatio(line, length, 500), 0);
    EXPECT_EQ(line, "kept:first\n");
    EXPECT_EQ(length, 6);
}

TEST_F(ConfigModeTest, RepeatedSendsReportEveryStepInOrder) {
    using Member = int (KalmeroDriver::*)(std::string&, int&, uint32_t);
    struct Case {
        const char* name;
        Member member;
        uint8_t command;
        size_t sends;
        std::vector<unsigned> progress;
    };
    const Case cases[] = {
        {"0xF0", &KalmeroDriver::sendRepeatedCommandF0, 0xF0, 101, steps(0, 100)},
        {"0xA5", &KalmeroDriver::sendRepeatedCommandA5, 0xA5, 53, steps(0, 52)},
        {"bootloader baud", &KalmeroDriver::requestBootloaderBaud, 0x13, 1, steps(0, 18, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        // On the line before: no answer to these.
        ASSERT_NO_FATAL_FAILURE(leaveOnTheLine("stale\n"));
        Device device(pty, 2 * c.sends, {{0, "Master baud=460800\n"}});
        std::string line;
        int length = 0;
        EXPECT_EQ((driver.*c.member)(line, length, 500), 0);
        EXPECT_EQ(line, "Master baud=460800\n");
        EXPECT_EQ(length, 19);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(device.received, frames(c.command, c.sends));
    }
}

// A progress receiver runs while the command still holds the link; a driver
// command from inside it is refused instead of waiting for itself.
TEST_F(ConfigModeTest, CommandFromInsideAProgressReceiverIsRefused) {
    std::vector<int> nested;
    driver.progressSignal.connect([&](unsigned char) {
        uint8_t reply = 0;
        std::string line;
        int length = 0;
        nested.push_back(driver.switchConfigMode(&reply, 100));
        nested.push_back(driver.saveParameters(line, length, 100));
        nested.push_back(driver.sendCommand40(100));
    });
    Device device(pty, 2 * 53, {{0, "ok\n"}});
    std::string line;
    int length = 0;
    EXPECT_EQ(driver.sendRepeatedCommandA5(line, length, 1000), 0);
    EXPECT_EQ(nested, std::vector<int>(53 * 3, -2));
    EXPECT_EQ(device.received, frames(0xA5, 53));
}

TEST_F(ConfigModeTest, SendOnlyCommandsReadNothing) {
    ASSERT_NO_FATAL_FAILURE(leaveOnTheLine(valueReply(1)));
    EXPECT_EQ(driver.sendCommand40(0), 0);
    EXPECT_EQ(driver.sendCommand11(0), 0);
    expectSent(frames(0x40, 1) + frames(0x11, 1));
    // What the device sent before is no answer to the next command.
    Device device(pty, 2, {{0, valueReply(0)}});
    uint8_t reply = 0xEE;
    EXPECT_EQ(driver.switchConfigMode(&reply, 500), 0);
    EXPECT_EQ(reply, 0);
}

// 0x40 is taken without an answer; whatever the device says within the
// listening time (its error text) is its answer.
TEST_F(ConfigModeTest, ACommandTakenWithoutAnAnswerIsListenedTo) {
    std::string text;
    {
        Device device(pty, 2, {});
        EXPECT_EQ(driver.configUnansweredCommand(0x40, text, 200, 2000), 0);
        EXPECT_EQ(device.received, frames(0x40, 1));
        EXPECT_TRUE(text.empty());
    }
    Device device(pty, 2, {{0, "[Platform]:Zandor_"}, {300, "Cmd Error\r\n"}});
    EXPECT_EQ(driver.configUnansweredCommand(0x40, text, 1000, 2000), 0);
    EXPECT_EQ(text, kErrorLine);
}

TEST(ConfigModeUnconnected, EveryCommandFailsAndLeavesLengthAlone) {
    KalmeroDriver driver;
    uint8_t reply = 0;
    std::string line;
    int length = 5;
    EXPECT_EQ(driver.switchConfigMode(&reply, 10), -2);
    EXPECT_EQ(driver.switchLoadOffAlias(&reply, 10), -2);
    EXPECT_EQ(driver.stepZeroAngleCwPositive(line, length, 10), -2);
    EXPECT_EQ(driver.stepZeroAngleCcwNegative(line, length, 10), -2);
    EXPECT_EQ(driver.saveParameters(line, length, 10), -2);
    EXPECT_EQ(driver.readModuleParameters(line, length, 10), -2);
    EXPECT_EQ(driver.sendRepeatedCommandF0(line, length, 10), -2);
    EXPECT_EQ(driver.requestBootloaderBaud(line, length, 10), -2);
    EXPECT_EQ(driver.sendCommand40(10), -2);
    EXPECT_EQ(driver.configValueCommand(0x3C, &reply, line, 10), -2);
    device_health health{};
    EXPECT_EQ(driver.configHealthQuery(&health, line, 10), -2);
    EXPECT_EQ(driver.configUnansweredCommand(0x40, line, 10, 10), -2);
    EXPECT_EQ(length, 5);
}

TEST(ConvertNodesToPoints, KeepsMeasuredNodesInDegreesAndMillimetres) {
    const node_info nodes[] = {
        {42, static_cast<uint16_t>((90 * 64) << 1 | 1), 0, 0},
        {42, static_cast<uint16_t>((90 * 64) << 1 | 1), 400, 0},
        {41, static_cast<uint16_t>(((359 * 64 + 32) << 1) | 1), 8, 0},
    };
    std::vector<scan_point> points(10, scan_point{});
    kalmero::convertNodesToPoints(points, nodes, 3);
    ASSERT_EQ(points.size(), 2u);
    const scan_point first = points[0];
    const scan_point second = points[1];
    EXPECT_EQ(first.quality, 10);
    EXPECT_FLOAT_EQ(first.angle, 90.0f);
    EXPECT_FLOAT_EQ(first.distance, 100.0f);
    EXPECT_EQ(second.quality, 10);
    EXPECT_FLOAT_EQ(second.angle, 359.5f);
    EXPECT_FLOAT_EQ(second.distance, 2.0f);

    kalmero::convertNodesToPoints(points, nodes, 0);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(points.capacity(), 0u);
}

}  // namespace
