// The voltage check against the emulated scanner: both measurements with
// their log, progress and results; every way it can fail, each said in a
// message and a log line that name the step, each ending the session, and
// once the load may have been switched on also with the load off and the test
// ended, the link left to read whole answers; the loops ending after
// their bounds; and the end of the test, the load off and the session end
// that the device does not confirm, each a failure that says where the
// device was left.
#include "VoltageCheck.h"
#include "VoltageCheckHost.h"

#include "CommandFault.h"
#include "Eventually.h"
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kalmero::KalmeroDriver;
using Commands = std::vector<uint8_t>;

constexpr uint32_t kBaud = 230400;  // the M7's rate
constexpr int kShortLimitMs = 500;

constexpr uint8_t kComplete = 0xF0;
constexpr uint8_t kStandbyTest = 0x02;
constexpr uint8_t kLoadTest = 0x03;
constexpr uint8_t kEndTest = 0x04;
constexpr uint8_t kLoadRatio = 0x18;
constexpr uint8_t kRequestReading = 0x38;
constexpr uint8_t kReading = 0x39;
constexpr uint8_t kLoadOn = 0x3C;
constexpr uint8_t kLoadOff = 0x3D;
constexpr uint8_t kEndSession = 0x40;
// Answered only outside the configuration mode: shows the session ended.
constexpr uint8_t kHealth = 0x92;

const std::string kStandbyLate = "待机电压检测失败：设备未及时给出读数";
const std::string kRatioLate = "负载比例检测失败：负载比例未及时降到0.1";
const std::string kLoadLate = "负载电压检测失败：设备未及时给出读数";
const std::string kLoadStillOn = "负载未能关闭，请给设备断电";
const std::string kTestNotEnded = "电压测试未能结束：设备未确认结束测试命令";
const std::string kStillInMode = "雷达可能仍处于配置模式，请关闭雷达电源后重新上电";
const std::string kStandbyNoNumber = "待机电压检测失败：读数不是数字";
const std::string kLoadNoNumber = "负载电压检测失败：读数不是数字";
const std::string kNoMode = "电压检测失败：设备未进入配置模式";
const std::string kStandbyTestUnanswered = "待机电压检测失败：设备未应答待机测试命令";
const std::string kLoadSwitchUnanswered = "负载电压检测失败：设备未应答开启负载命令";
const std::string kLoadTestUnanswered = "负载电压检测失败：设备未应答负载测试命令";
const std::string kStandbyError = "待机电压检测失败：设备回复错误";
const std::string kRatioError = "负载比例检测失败：设备回复错误";
const std::string kLoadError = "负载电压检测失败：设备回复错误";
const std::string kRatioNotADecimal = "负载比例检测失败：回复不是非负小数";

// A failure's text with the line that names its command.
std::string named(const std::string& text, const char* command)
{
    return text + "\n失败的命令: " + command;
}

// Records what the check shows; the pauses are not waited.
class RecordingHost : public VoltageCheckHost {
public:
    void processEvents() override { ++events; }
    void sleep(int ms) override { slept += ms; }
    void setProgressMaximum(int value) override { maximum = value; }
    void setProgressValue(int value) override
    {
        progress.push_back(value);
        if (onProgress)
            onProgress(value);
    }
    void clearLog() override
    {
        ++clears;
        log.clear();
    }
    void appendLog(const QString& line) override { log.push_back(line.toStdString()); }
    void showMessage(const QString& text) override
    {
        messages.push_back(text.toStdString());
        if (onMessage)
            onMessage();
    }
    void showStandbyVoltage(const QString& text) override { standby = text.toStdString(); }
    void showLoadVoltage(const QString& text) override { load = text.toStdString(); }
    bool enterConfigMode() override
    {
        KalmeroDriver& driver = *KalmeroDriver::instance.load();
        driver.setTimeout(ConfigExchange::kDeviceTimeoutMs);
        if (!modeAnswers)
            return false;
        std::string line;
        int length = 0;
        return driver.sendTextCommandF0(line, length, ConfigExchange::kDeviceTimeoutMs) == 0;
    }
    QString configEntryFailure() override { return QStringLiteral("0xF0"); }
    void setBusy() override { busy = true; }
    bool isBusy() const override { return busy; }

    bool modeAnswers = true;
    bool busy = false;
    int events = 0;
    int slept = 0;
    int clears = 0;
    int maximum = 0;
    std::vector<int> progress;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::string standby;
    std::string load;
    std::function<void(int)> onProgress;
    std::function<void()> onMessage;
};

std::vector<std::string> repeated(const std::string& line, int times)
{
    return std::vector<std::string>(static_cast<size_t>(times), line);
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Commands sequence(std::initializer_list<std::pair<uint8_t, int>> runs)
{
    Commands all;
    for (const auto& [command, times] : runs)
        all.insert(all.end(), static_cast<size_t>(times), command);
    return all;
}

Commands readings(int count)
{
    Commands all;
    for (int i = 0; i < count; ++i) {
        all.push_back(kRequestReading);
        all.push_back(kReading);
    }
    return all;
}

void silence(emulator::ScannerEmulator& emu, uint8_t command)
{
    emulator::ReplyFault fault;
    fault.command = command;
    fault.silent = true;
    emu.addFault(fault);
}

void configure(emulator::ScannerEmulator& emu, const std::function<void(emulator::ConfigSettings&)>& change)
{
    emulator::ConfigSettings config = emu.configSettings();
    change(config);
    emu.setConfigSettings(config);
}

Commands operator+(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class VoltageCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        emu = std::make_unique<emulator::ScannerEmulator>();
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        KalmeroDriver::destroyInstance(true);
        KalmeroDriver::createInstance();
        ASSERT_EQ(driver().connect(emu->portPath().c_str(), kBaud, false), 0);
        emu->clearReceived();
    }

    void TearDown() override
    {
        KalmeroDriver::destroyInstance(true);
        emu.reset();
    }

    static KalmeroDriver& driver() { return *KalmeroDriver::instance.load(); }

    bool run(const VoltageCheck::Limits& limits = VoltageCheck::Limits())
    {
        return VoltageCheck(driver(), host, limits).run();
    }

    // The commands received once the last one is in: the one that ends the
    // check may have no answer to wait for, so it may still be on its way
    // when the check returns.
    Commands commandsEndingWith(uint8_t last) const
    {
        eventually([this, last] {
            const Commands sent = commands();
            return !sent.empty() && sent.back() == last;
        });
        return commands();
    }

    // The command bytes the device received, every one sent as 0xA5 + byte.
    Commands commands() const
    {
        const std::vector<uint8_t> bytes = emu->received();
        Commands out;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            EXPECT_EQ(bytes[i], 0xA5) << "at " << i;
            out.push_back(bytes[i + 1]);
        }
        return out;
    }

    // A line whose second part comes 1200 ms after its first: one answer,
    // read whole within the device's time-out, whatever the check did to the
    // link's own time-outs.
    std::string lineAfterAStall()
    {
        emulator::ReplyFault stall;
        stall.command = kComplete;
        stall.count = 1;
        stall.stallAfterBytes = 5;
        stall.stallMs = 1200;
        emu->addFault(stall);
        std::string line;
        int length = 0;
        driver().sendTextCommandF0(line, length, ConfigExchange::kDeviceTimeoutMs);
        return line;
    }

    std::unique_ptr<emulator::ScannerEmulator> emu;
    RecordingHost host;
};

TEST_F(VoltageCheckTest, MeasuresStandbyAndLoadVoltageAndLeavesTheDeviceIdle)
{
    EXPECT_TRUE(run());

    EXPECT_EQ(host.standby, "3550");
    EXPECT_EQ(host.load, "3350");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.clears, 1);
    const std::vector<std::string> log =
        joined({{"开始负载电压检测......", "校准偏移值:250mv"},
                repeated("待机电压:3300", 5),
                {"待机电压检测完成", "开启负载电压检测.....", "负载比例:99.6%", "负载比例:99.9%", "负载比例:100%"},
                repeated("负载电压:3100", 5),
                {"负载电压检测完成,  正在退出.....", "退出完成"}});
    EXPECT_EQ(host.log, log);
    EXPECT_EQ(host.maximum, VoltageCheck::kProgressMaximum);
    EXPECT_EQ(host.progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 8, 8, 9, 10, 11, 12, 13, 14}));

    const Commands expected = sequence({{kComplete, 3}, {kStandbyTest, 1}}) + readings(5) +
                              sequence({{kLoadOn, 1}, {kLoadTest, 1}, {kLoadRatio, 3}}) + readings(5) +
                              sequence({{kEndTest, 1}, {kLoadOff, 1}, {kEndSession, 1}, {kHealth, 1}});
    EXPECT_EQ(commandsEndingWith(kHealth), expected);
    EXPECT_TRUE(eventually([this] { return !emu->configState().active; }));
    const emulator::ConfigState state = emu->configState();
    EXPECT_FALSE(state.loadOn);
    EXPECT_EQ(state.voltageTest, 0);
    EXPECT_EQ(lineAfterAStall(), "[Platform]:config mode\r\n");
}

TEST_F(VoltageCheckTest, OtherReadingsAndUnitsShowInTheLogAndTheFields)
{
    configure(*emu, [](emulator::ConfigSettings& c) {
        c.standbyMillivolts = 3304;
        c.loadMillivolts = 2999;
        c.loadRatios = {5.0, 0.1};
    });
    EXPECT_TRUE(run());
    EXPECT_EQ(host.standby, "3554");
    EXPECT_EQ(host.load, "3249");
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "负载比例:95.1%"), host.log.end());
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "负载比例:100%"), 1) << "a ratio of 0.1 ends the phase";
}

// A faulty sensor's reading below zero stays below zero.
TEST_F(VoltageCheckTest, ReadingsKeepTheirSign)
{
    configure(*emu, [](emulator::ConfigSettings& c) {
        c.standbyMillivolts = -500;
        c.loadMillivolts = -1000;
    });
    EXPECT_TRUE(run());
    EXPECT_EQ(host.standby, "-250");
    EXPECT_EQ(host.load, "-750");
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "待机电压:-500"), 5);
}

using Arrange = std::function<void(RecordingHost&, emulator::ScannerEmulator&)>;
// Called with every progress value the check sets.
using ProgressHook = std::function<void(int, RecordingHost&, emulator::ScannerEmulator&)>;

struct FailureCase {
    const char* name;
    Arrange arrange;
    VoltageCheck::Limits limits;
    ProgressHook onProgress;
    std::vector<std::string> messages;
    std::string lastLog;
    int lastProgress;
    // 0x3C went out, so the test, the load and the session must be ended.
    bool loadSwitched;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

// One loop's bound short, the others as the dialog has them.
VoltageCheck::Limits shortLimit(int VoltageCheck::Limits::*loop)
{
    VoltageCheck::Limits limits;
    limits.*loop = kShortLimitMs;
    return limits;
}

Arrange silent(uint8_t command)
{
    return [command](RecordingHost&, emulator::ScannerEmulator& emu) { silence(emu, command); };
}

Arrange configured(std::function<void(emulator::ConfigSettings&)> change)
{
    return [change](RecordingHost&, emulator::ScannerEmulator& emu) { configure(emu, change); };
}

// The device refuses the command with its error text.
Arrange refused(uint8_t command)
{
    return [command](RecordingHost&, emulator::ScannerEmulator& emu) { emu.addFault(commandFault(command, "refuse")); };
}

// The next answer to the command is `line`; its own follows it, unread.
Arrange answeredFirst(uint8_t command, const std::string& line)
{
    return [command, line](RecordingHost&, emulator::ScannerEmulator& emu) {
        emulator::ReplyFault fault;
        fault.command = command;
        fault.count = 1;
        fault.noiseBefore.assign(line.begin(), line.end());
        emu.addFault(fault);
    };
}

ProgressHook clearBusyAt(int value)
{
    return [value](int progress, RecordingHost& host, emulator::ScannerEmulator&) {
        if (progress == value)
            host.busy = false;
    };
}

// The device answers the text command with this line instead of its own.
Arrange replyText(uint8_t command, const std::string& text)
{
    return configured([command, text](emulator::ConfigSettings& c) { c.replyTexts[command] = text; });
}

std::vector<FailureCase> failureCases()
{
    const Arrange nothing = [](RecordingHost&, emulator::ScannerEmulator&) {};
    return {
        {"ConfigModeNotEntered", [](RecordingHost& host, emulator::ScannerEmulator&) { host.modeAnswers = false; }, {},
         nullptr, {named(kNoMode, "0xF0")}, named(kNoMode, "0xF0"), 0, false},
        {"StandbyTestUnanswered", silent(kStandbyTest), {}, nullptr, {named(kStandbyTestUnanswered, "0x02")},
         named(kStandbyTestUnanswered, "0x02"), 0, false},
        // Refused in text: said at once, not after waiting for a framed reply.
        {"StandbyTestRefused", refused(kStandbyTest), {}, nullptr, {named(kStandbyError, "0x02")},
         named(kStandbyError, "0x02"), 0, false},
        {"StandbyReadingIsAnError", configured([](emulator::ConfigSettings& c) { c.voltageError = true; }), {}, nullptr,
         {named(kStandbyError, "0x39")}, named(kStandbyError, "0x39"), 0, false},
        // The error text decides, whatever figure is beside it.
        {"StandbyReadingIsAnErrorWithAFigure", replyText(kReading, "Zandor_Cmd Error (0mv)"), {}, nullptr,
         {named(kStandbyError, "0x39")}, named(kStandbyError, "0x39"), 0, false},
        {"ReadingRequestRefused", refused(kRequestReading), {}, nullptr, {named(kStandbyError, "0x38")},
         named(kStandbyError, "0x38"), 0, false},
        {"StandbyReadingIsNoNumber", answeredFirst(kReading, "[Platform]:--mv\r\n"), {}, nullptr,
         {named(kStandbyNoNumber, "0x39")}, named(kStandbyNoNumber, "0x39"), 0, false},
        {"StandbyReadingWithAnExponent", replyText(kReading, "3.3e3mv"), {}, nullptr,
         {named(kStandbyNoNumber, "0x39")}, named(kStandbyNoNumber, "0x39"), 0, false},
        {"StandbyReadingsNeverCome", silent(kReading), shortLimit(&VoltageCheck::Limits::standbyReadingsMs), nullptr,
         {named(kStandbyLate, "0x39")}, named(kStandbyLate, "0x39"), 0, false},
        {"StoppedDuringStandbyReadings", nothing, {}, clearBusyAt(4), {}, "待机电压:3300", 4, false},
        // The load switch's answer is lost, but the device has switched: it
        // is not sent again, and the load is switched off.
        {"LoadSwitchUnanswered", silent(kLoadOn), {}, nullptr, {named(kLoadSwitchUnanswered, "0x3C")},
         named(kLoadSwitchUnanswered, "0x3C"), 0, true},
        {"LoadSwitchRefused", refused(kLoadOn), {}, nullptr, {named(kLoadError, "0x3C")}, named(kLoadError, "0x3C"), 0,
         true},
        {"LoadTestUnanswered", silent(kLoadTest), {}, nullptr, {named(kLoadTestUnanswered, "0x03")},
         named(kLoadTestUnanswered, "0x03"), 0, true},
        {"LoadTestRefused", refused(kLoadTest), {}, nullptr, {named(kLoadError, "0x03")}, named(kLoadError, "0x03"), 0,
         true},
        {"LoadRatioIsAnError", configured([](emulator::ConfigSettings& c) { c.loadRatios.clear(); }), {}, nullptr,
         {named(kRatioError, "0x18")}, named(kRatioError, "0x18"), 7, true},
        {"LoadRatioRefused", refused(kLoadRatio), {}, nullptr, {named(kRatioError, "0x18")},
         named(kRatioError, "0x18"), 7, true},
        // Below zero is no ratio: not taken for settled.
        {"LoadRatioBelowZero", replyText(kLoadRatio, "-0.5"), {}, nullptr, {named(kRatioNotADecimal, "0x18")},
         named(kRatioNotADecimal, "0x18"), 0, true},
        {"LoadRatioNeverComes", silent(kLoadRatio), shortLimit(&VoltageCheck::Limits::loadRatioMs), nullptr,
         {named(kRatioLate, "0x18")}, named(kRatioLate, "0x18"), 0, true},
        {"LoadRatioNeverFalls", configured([](emulator::ConfigSettings& c) { c.loadRatios = {0.5}; }),
         shortLimit(&VoltageCheck::Limits::loadRatioMs), nullptr, {named(kRatioLate, "0x18")},
         named(kRatioLate, "0x18"), 0, true},
        {"StoppedDuringLoadRatio", nothing, {}, clearBusyAt(8), {}, "负载比例:99.6%", 8, true},
        {"LoadReadingIsAnError", configured([](emulator::ConfigSettings& c) { c.loadVoltageError = true; }), {},
         nullptr, {named(kLoadError, "0x39")}, named(kLoadError, "0x39"), 0, true},
        {"LoadReadingIsNoNumber", nothing, {},
         [](int progress, RecordingHost& host, emulator::ScannerEmulator& emu) {
             if (progress == 7)
                 answeredFirst(kReading, "[Platform]:n/a mv\r\n")(host, emu);
         },
         {named(kLoadNoNumber, "0x39")}, named(kLoadNoNumber, "0x39"), 0, true},
        // The readings fall silent once the standby readings are in.
        {"LoadReadingsNeverCome", nothing, shortLimit(&VoltageCheck::Limits::loadReadingsMs),
         [](int progress, RecordingHost&, emulator::ScannerEmulator& emu) {
             if (progress == 7)
                 silence(emu, kReading);
         },
         {named(kLoadLate, "0x39")}, named(kLoadLate, "0x39"), 0, true},
        {"StoppedDuringLoadReadings", nothing, {}, clearBusyAt(10), {}, "负载电压:3100", 10, true},
    };
}

class VoltageCheckFailure : public VoltageCheckTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VoltageCheckFailure, EndsWithoutResultAndLeavesNeitherTheLoadOnNorTheSessionOpen)
{
    const FailureCase& c = GetParam();
    c.arrange(host, *emu);
    if (c.onProgress)
        host.onProgress = [this, &c](int value) { c.onProgress(value, host, *emu); };
    // Every message comes only once the load is off again.
    std::vector<bool> loadOnAtMessage;
    host.onMessage = [this, &loadOnAtMessage] { loadOnAtMessage.push_back(emu->configState().loadOn); };

    EXPECT_FALSE(run(c.limits));

    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(loadOnAtMessage, std::vector<bool>(c.messages.size(), false));
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back(), c.lastLog);
    EXPECT_EQ(host.load, "");
    EXPECT_EQ(host.progress.back(), c.lastProgress);

    const Commands sent = commandsEndingWith(kHealth);
    const bool switched = std::find(sent.begin(), sent.end(), kLoadOn) != sent.end();
    EXPECT_EQ(switched, c.loadSwitched);
    if (c.loadSwitched) {
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(Commands(sent.end() - 4, sent.end()),
                  sequence({{kEndTest, 1}, {kLoadOff, 1}, {kEndSession, 1}, {kHealth, 1}}));
        EXPECT_EQ(emu->configState().voltageTest, 0);
    } else {
        EXPECT_EQ(std::find(sent.begin(), sent.end(), kLoadOff), sent.end());
        EXPECT_EQ(std::find(sent.begin(), sent.end(), kEndTest), sent.end());
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kEndSession), 1);
    }
    EXPECT_TRUE(eventually([this] { return !emu->configState().active; })) << "the session was not ended";
    EXPECT_FALSE(emu->configState().loadOn);
    EXPECT_EQ(lineAfterAStall(), "[Platform]:config mode\r\n") << "a line that pauses is no longer one answer";
}

INSTANTIATE_TEST_SUITE_P(Cases, VoltageCheckFailure, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Both measurements done, then the device does not confirm the end of the
// test, the load off or the session end: the check fails, the box and the
// log name the step, and the advice to switch the scanner off and on comes
// exactly when it is left in the configuration mode.
struct ExitCase {
    const char* name;
    uint8_t command;
    const char* how;  // silent, refuse, ignore or hang-up
    std::vector<std::string> message;
    bool testEnded;
    bool loadOn;
    bool inMode;
};

std::ostream& operator<<(std::ostream& out, const ExitCase& c)
{
    return out << c.name;
}

class VoltageCheckExit : public VoltageCheckTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(VoltageCheckExit, IsAFailureThatNamesTheStepAndWhereTheDeviceIsLeft)
{
    const ExitCase& c = GetParam();
    emu->addFault(commandFault(c.command, c.how));

    EXPECT_FALSE(run());

    std::string message;
    for (const std::string& line : c.message)
        message += (message.empty() ? "" : "\n") + line;
    EXPECT_EQ(host.messages, std::vector<std::string>{message});
    ASSERT_GE(host.log.size(), c.message.size());
    EXPECT_EQ(std::vector<std::string>(host.log.end() - c.message.size(), host.log.end()), c.message);
    EXPECT_EQ(std::find(host.log.begin(), host.log.end(), "退出完成"), host.log.end());
    EXPECT_EQ(host.standby, "3550");
    EXPECT_EQ(host.load, "3350");
    const emulator::ConfigState device = emu->configState();
    EXPECT_EQ(device.voltageTest == 0, c.testEnded);
    EXPECT_EQ(device.loadOn, c.loadOn);
    EXPECT_EQ(device.active, c.inMode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoltageCheckExit,
    ::testing::Values(
        // An answer lost: the device did it, but the check cannot know.
        ExitCase{"EndOfTestUnanswered", kEndTest, "silent", {named(kTestNotEnded, "0x04")}, true, false, false},
        ExitCase{"EndOfTestRefused", kEndTest, "refuse", {named(kTestNotEnded, "0x04")}, false, false, false},
        ExitCase{"LineGoneAtTheEndOfTest", kEndTest, "hang-up",
                 {named(kTestNotEnded, "0x04"), named(kLoadStillOn, "0x3D"), named(kStillInMode, "0x40")}, true,
                 true, true},
        ExitCase{"LoadOffUnanswered", kLoadOff, "silent", {named(kLoadStillOn, "0x3D")}, true, false, false},
        ExitCase{"LoadOffRefused", kLoadOff, "refuse", {named(kLoadStillOn, "0x3D")}, true, true, false},
        ExitCase{"LineGoneAtTheLoadOff", kLoadOff, "hang-up",
                 {named(kLoadStillOn, "0x3D"), named(kStillInMode, "0x40")}, true, false, true},
        // Ignored, nothing says so but the health query.
        ExitCase{"SessionEndIgnored", kEndSession, "ignore", {named(kStillInMode, "0x92")}, true, false, true},
        ExitCase{"SessionEndRefused", kEndSession, "refuse", {named(kStillInMode, "0x40")}, true, false, true}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// A load switch whose answer is lost may have switched: it is not sent
// again; a test start that changes nothing by being sent twice is.
TEST_F(VoltageCheckTest, OnlyCommandsThatChangeNothingTwiceAreSentAgainWhenUnanswered)
{
    silence(*emu, kLoadOn);
    EXPECT_FALSE(run());
    const Commands expected = sequence({{kComplete, 3}, {kStandbyTest, 1}}) + readings(5) +
                              sequence({{kLoadOn, 1}, {kEndTest, 1}, {kLoadOff, 1}, {kEndSession, 1}, {kHealth, 1}});
    EXPECT_EQ(commandsEndingWith(kHealth), expected);
    EXPECT_FALSE(emu->configState().loadOn);
}

// A reading with a decimal fraction is rounded; a ratio of 0 is a settled
// load; an empty line after each reading changes nothing.
TEST_F(VoltageCheckTest, ReadingsAreReadStrictlyButWhole)
{
    configure(*emu, [](emulator::ConfigSettings& c) {
        c.replyTexts[kReading] = "3300.5mv";
        c.replyTexts[kLoadRatio] = "0";
    });
    emulator::ReplyFault emptyLine;
    emptyLine.command = kReading;
    emptyLine.emptyLine = true;
    emu->addFault(emptyLine);

    EXPECT_TRUE(run());

    EXPECT_EQ(host.standby, "3551");
    EXPECT_EQ(host.load, "3551");
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "负载比例:100.1%"), 1);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "待机电压:3301"), 5);
}

TEST_F(VoltageCheckTest, OneByteCommandsAreSentOnceMoreBeforeTheCheckGivesUp)
{
    silence(*emu, kStandbyTest);
    EXPECT_FALSE(run());
    EXPECT_EQ(commandsEndingWith(kHealth),
              sequence({{kComplete, 3}, {kStandbyTest, 2}, {kEndSession, 1}, {kHealth, 1}}));
}

}  // namespace
