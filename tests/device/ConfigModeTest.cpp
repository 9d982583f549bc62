// Configuration-mode commands of the driver, through a real pty on which the
// test plays the device: replies are queued before the command goes out, and
// what the driver sent is read back afterwards.
#include "KalmeroDriver.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kalmero::KalmeroDriver;

std::string valueReply(uint8_t value) {
    return std::string("\xA5\x5A\x01\x00\x00\x00\x04", 7) + static_cast<char>(value);
}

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

class ConfigModeTest : public ::testing::Test {
protected:
    // Exactly what the driver sent: the expected bytes, then nothing more.
    void expectSent(const std::string& expected) {
        EXPECT_EQ(pty.receive(expected.size(), 1000), expected);
        EXPECT_EQ(pty.receive(1, 50), "");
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
        ASSERT_TRUE(pty.send(valueReply(value)));
        uint8_t reply = 0;
        EXPECT_EQ((driver.*c.member)(&reply, 1000), 0);
        EXPECT_EQ(reply, value);
        expectSent(frames(c.command, 1));
    }
}

TEST_F(ConfigModeTest, OneByteReplyOfAnotherSizeIsRefused) {
    ASSERT_TRUE(pty.send(std::string("\xA5\x5A\x02\x00\x00\x00\x04\x01\x01", 9)));
    uint8_t reply = 0x77;
    EXPECT_EQ(driver.switchConfigMode(&reply, 500), -2);
    EXPECT_EQ(reply, 0x77);
    // The rest of the refused reply does not spoil the next exchange.
    ASSERT_TRUE(pty.send(valueReply(1)));
    EXPECT_EQ(driver.switchConfigMode(&reply, 500), 0);
    EXPECT_EQ(reply, 1);
}

TEST_F(ConfigModeTest, TextCommandsReadOneLine) {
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
        ASSERT_TRUE(pty.send(reply));
        std::string line;
        int length = -1;
        EXPECT_EQ((driver.*c.member)(line, length, 500), 0);
        EXPECT_EQ(line, reply);
        EXPECT_EQ(length, static_cast<int>(reply.size()));
        expectSent(frames(c.command, c.sends));
    }
}

TEST_F(ConfigModeTest, OnlyTheFirstLineIsTaken) {
    ASSERT_TRUE(pty.send("first\nsecond\n"));
    std::string line = "kept:";
    int length = 0;
    EXPECT_EQ(driver.readLoadRatio(line, length, 500), 0);
    EXPECT_EQ(line, "kept:first\n");
    EXPECT_EQ(length, 6);
    line.clear();
    EXPECT_EQ(driver.readLoadRatio(line, length, 500), 0);
    EXPECT_EQ(line, "second\n");
}

TEST_F(ConfigModeTest, SilentOrBrokenOffDevice) {
    ASSERT_EQ(driver.setTimeout(100), 0);
    std::string line;
    int length = 7;
    EXPECT_EQ(driver.readModuleParameters(line, length, 100), -2);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(line, "");
    length = 7;
    EXPECT_EQ(driver.saveParameters(line, length, 100), -2);
    EXPECT_EQ(length, 0);

    // A device that stops in mid-line: the bytes that came are the line.
    ASSERT_TRUE(pty.send("4980"));
    EXPECT_EQ(driver.readVoltageReading(line, length, 100), 0);
    EXPECT_EQ(line, "4980");
    EXPECT_EQ(length, 4);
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
        ASSERT_TRUE(pty.send("Master baud=460800\n"));
        std::string line;
        int length = 0;
        EXPECT_EQ((driver.*c.member)(line, length, 500), 0);
        EXPECT_EQ(line, "Master baud=460800\n");
        EXPECT_EQ(length, 19);
        EXPECT_EQ(progress, c.progress);
        expectSent(frames(c.command, c.sends));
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
    ASSERT_TRUE(pty.send("ok\n"));
    std::string line;
    int length = 0;
    EXPECT_EQ(driver.sendRepeatedCommandA5(line, length, 100), 0);
    EXPECT_EQ(nested, std::vector<int>(53 * 3, -2));
    expectSent(frames(0xA5, 53));
}

TEST_F(ConfigModeTest, SendOnlyCommandsReadNothing) {
    ASSERT_TRUE(pty.send(valueReply(1)));
    EXPECT_EQ(driver.sendCommand40(0), 0);
    EXPECT_EQ(driver.sendCommand11(0), 0);
    expectSent(frames(0x40, 1) + frames(0x11, 1));
    // What the device sent is still there for the next reader.
    uint8_t reply = 0;
    EXPECT_EQ(driver.switchConfigMode(&reply, 500), 0);
    EXPECT_EQ(reply, 1);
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
