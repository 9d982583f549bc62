// What the emulated scanner answers in and around configuration mode.
#include "CommandFault.h"
#include "EmulatorFixture.h"
#include "Eventually.h"

#include <ostream>
#include <string>
#include <thread>

namespace emulator_test {
namespace {

using emulator::ConfigSettings;
using emulator::ConfigState;
using emulator::LineOwner;
using emulator::ModeSwitchReply;

// Copies just the characters, with no terminating zero, so the size of the result is the number of
// bytes expected on the line. "[Platform]:save ok\r\n" gives 20.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The left operand comes in by value and is extended, so a constant such as kErrorLine can stand
// there and keep its contents.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With times at zero or below the loop does not run and the result is empty. A count of 3 on
// {0xA5, 0xF0} gives six bytes, sent by the tests in a single write.
Bytes repeated(const Bytes& frame, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) {
        all = concat(all, frame);
    }
    return all;
}

// A framed one-byte reply of type 4.
Bytes byteReply(uint8_t value) {
    // Eight bytes: the two start bytes, the payload size 1 as a little-endian 32-bit number, the
    // type, then the value. Tests that read such a reply on its own ask for exactly 8, because it
    // has no line end for readLine() to stop at.
    return {0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, value};
}

// A session entered with the switch: the session open, the switch's flag on.
ConfigState inMode(int voltageTest = 0) {
    // The cases use voltageTest 0 for no test, 1 for the standby test and 2 for the load test. The
    // same numbers come back as the value of the framed reply when a test starts or ends.
    ConfigState state;
    state.active = true;
    state.switchOn = true;
    state.voltageTest = voltageTest;
    return state;
}

// A session open, the switch's flag off (entered with 0xF0 alone, or the
// flag switched off since).
ConfigState inSession() {
    // Differs from inMode() only in the flag. Rows that expect this state prove that active and
    // switchOn are kept apart and that one can go off without the other.
    ConfigState state;
    state.active = true;
    return state;
}

// The reverse of inSession(): flag on, no session. Only the text switch row starts from here, to
// show that the toggle follows the flag and not the session.
ConfigState switchOnOutsideASession() {
    ConfigState state;
    state.switchOn = true;
    return state;
}

// One table row. Rows are filled by position, so a field added in the middle shifts the values
// behind it. The last two fields have defaults, which lets a row stop after the expected state; a
// row with a fault must name the owner first.
struct ConfigCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    ConfigSettings settings;
    ConfigState before;
    Bytes sent;
    Bytes reply;  // exactly, and nothing after it
    ConfigState after;
    LineOwner owner = LineOwner::Application;
    std::vector<emulator::ReplyFault> faults = {};
};

// GoogleTest prints a parameter with this operator. Without it a failing row would show up as a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ConfigCase& c) {
    return out << c.name;
}

// One text serves several causes: a refused command, a query or scan start inside the mode, and a
// voltage request with no test running. A row that expects it must therefore check the state too,
// to tell what was carried out.
const Bytes kErrorLine = text("[Platform]:Zandor_Cmd Error\r\n");

// A fault on one command: refuse, ignore or silent, after `after` of them.
std::vector<emulator::ReplyFault> fault(uint8_t command, const char* kind, int after = 0) {
    // Wraps the single fault in a vector so that it fits ConfigCase::faults. With after at 1, as
    // in fault(0xC8, "refuse", 1), the first step is carried out and the second gets the error
    // line.
    return {commandFault(command, kind, after)};
}

// Leaves storedZeroAngleSteps alone, so the result stands for steps taken but not saved. Each step
// counts 0.25 in the text replies: one step reads 0.25, two read 0.50.
ConfigState withZeroAngle(ConfigState state, int steps) {
    state.zeroAngleSteps = steps;
    return state;
}

// Changes the form of the switch's answer and leaves the other settings at their defaults, so a
// text row and its byte row differ in this one point.
ConfigSettings withReply(ModeSwitchReply reply) {
    ConfigSettings settings;
    settings.modeSwitchReply = reply;
    return settings;
}

// A row's starting state is set directly in the emulator and not reached by commands, so no row
// depends on another and the order of the rows is free.
std::vector<ConfigCase> configCases() {
    const ConfigSettings plain;
    std::vector<ConfigCase> cases{
        {"SwitchEntersWithByte", plain, ConfigState(), {0xA5, 0x11}, byteReply(1), inMode()},
        // The flag is the switch's own: turned off, it leaves the session open.
        {"SwitchOffLeavesTheSessionOpen", plain, inMode(), {0xA5, 0x11}, byteReply(0), inSession()},
        {"SwitchOnOpensNoSecondSession", plain, inSession(), {0xA5, 0x11}, byteReply(1), inMode()},
        {"SwitchEntersWithText", withReply(ModeSwitchReply::Text), ConfigState(), {0xA5, 0x11},
         text("[Master]:config mode on\r\n"), inMode()},
        // A flag left on: the text switch turns it off and says so; no session opens.
        {"TextSwitchLeftOnAnswersOff", withReply(ModeSwitchReply::Text), switchOnOutsideASession(), {0xA5, 0x11},
         text("[Master]:config mode off\r\n"), ConfigState()},
        {"SwitchSilentDoesNotSwitch", withReply(ModeSwitchReply::Silent), ConfigState(), {0xA5, 0x11}, {},
         ConfigState()},
        {"ThreeF0AreOneBurst", plain, ConfigState(), repeated({0xA5, 0xF0}, 3), text("[Platform]:config mode\r\n"),
         inSession()},
        {"A5BurstGetsOneLine", plain, ConfigState(), repeated({0xA5, 0xA5}, 53),
         text("[Platform]:firmware ready\r\n"), ConfigState()},
        {"SyncPairInFrontOfACommand", plain, inMode(), {0xA5, 0xA5, 0xA5, 0x3C},
         concat(text("[Platform]:firmware ready\r\n"), byteReply(1)), [] {
             // A lambda called on the spot builds the state, since a braced row has no place for
             // statements. Of the four bytes sent, the first pair 0xA5 0xA5 earns the ready line
             // and the second pair 0xA5 0x3C switches the load on. The ready line must come first,
             // before the framed 1.
             ConfigState s = inMode();
             s.loadOn = true;
             return s;
         }()},
        {"SessionEndLeavesTheModeSilently", plain, inMode(), {0xA5, 0x40}, {}, ConfigState()},
        {"SessionEndClosesASessionWithTheFlagOff", plain, inSession(), {0xA5, 0x40}, {}, ConfigState()},
        // The closing pair of a session entered with the switch.
        {"SwitchRightAfterTheSessionEndKeepsTheModeOff", plain, inMode(), {0xA5, 0x40, 0xA5, 0x11}, byteReply(0),
         ConfigState()},
        {"TextSwitchRightAfterTheSessionEndKeepsTheModeOff", withReply(ModeSwitchReply::Text), inMode(),
         {0xA5, 0x40, 0xA5, 0x11}, text("[Master]:config mode off\r\n"), ConfigState()},
        {"SwitchAfterAnotherCommandEntersAgain", plain, inMode(), {0xA5, 0x40, 0xA5, 0x01, 0xA5, 0x11}, byteReply(1),
         inMode()},
        {"BootloaderBaud", [] {
             // The number goes into the reply in decimal. The configuration state stays as it was;
             // what changes is the owner of the line, which passes to the module's bootloader.
             ConfigSettings s;
             s.bootloaderBaud = 921600;
             return s;
         }(),
         inMode(), {0xA5, 0x13}, text("[Platform]:Boot BaudRate=921600\r\n"), inMode(), LineOwner::ModuleBootloader},
        {"RetryEntersTheModuleBootloader", plain, inMode(), {0xA5, 0x14}, text("[Platform]:boot\r\n"), inMode(),
         LineOwner::ModuleBootloader},
        {"ModuleBootloader", plain, inMode(), {0xA5, 0xAA}, text("[Platform]:module boot\r\n"), inMode(),
         LineOwner::ModuleBootloader},
        {"BaseBootloader", plain, inMode(), {0xA5, 0x3F}, text("[Platform]:base boot\r\n"), inMode(),
         LineOwner::BaseBootloader},
        {"StandbyVoltage", plain, inMode(1), {0xA5, 0x39}, text("[Platform]:3300mv\r\n"), inMode(1)},
        {"LoadVoltage", plain, inMode(2), {0xA5, 0x39}, text("[Platform]:3100mv\r\n"), inMode(2)},
        {"VoltageWithoutTest", plain, inMode(), {0xA5, 0x39}, text("[Platform]:Zandor_Cmd Error\r\n"), inMode()},
        {"NegativeStandbyVoltage", [] {
             // The sign has to survive the formatting: -500 must read "-500mv". Code that kept the
             // millivolts unsigned would fail here.
             ConfigSettings s;
             s.standbyMillivolts = -500;
             return s;
         }(),
         inMode(1), {0xA5, 0x39}, text("[Platform]:-500mv\r\n"), inMode(1)},
        {"VoltageError", [] {
             // A failed measurement does not end the test: voltageTest is still 1 after the error
             // line.
             ConfigSettings s;
             s.voltageError = true;
             return s;
         }(),
         inMode(1), {0xA5, 0x39}, text("[Platform]:Zandor_Cmd Error\r\n"), inMode(1)},
        {"LoadVoltageError", [] {
             // This setting concerns the load test only, so the row starts with voltageTest 2. The
             // next row repeats it with 1.
             ConfigSettings s;
             s.loadVoltageError = true;
             return s;
         }(),
         inMode(2), {0xA5, 0x39}, text("[Platform]:Zandor_Cmd Error\r\n"), inMode(2)},
        {"LoadVoltageErrorSparesStandby", [] {
             // The counterpart of the row above: same setting, but with the standby test running
             // the reading is still the default 3300.
             ConfigSettings s;
             s.loadVoltageError = true;
             return s;
         }(),
         inMode(1), {0xA5, 0x39}, text("[Platform]:3300mv\r\n"), inMode(1)},
        {"LoadRatioErrorWithoutRatios", [] {
             // With an empty list there is no last ratio to repeat, so the answer has to be the
             // error line and not a read past the end.
             ConfigSettings s;
             s.loadRatios.clear();
             return s;
         }(),
         inMode(2), {0xA5, 0x18}, text("[Platform]:Zandor_Cmd Error\r\n"), inMode(2)},
        {"VoltageRequest", plain, inMode(1), {0xA5, 0x38}, text("[Platform]:sampling\r\n"), inMode(1)},
        {"StartStandbyTest", plain, ConfigState(), {0xA5, 0x02}, byteReply(1), [] {
             // The test starts from a default state, so the command works outside the mode and is
             // answered with a frame, unlike the text commands further down. It also opens no
             // session: active and switchOn stay as they were.
             ConfigState s;
             s.voltageTest = 1;
             return s;
         }()},
        {"StartLoadTest", plain, inMode(1), {0xA5, 0x03}, byteReply(2), inMode(2)},
        {"EndTest", plain, inMode(2), {0xA5, 0x04}, byteReply(0), inMode()},
        {"LoadOff", plain, [] {
             // The load can be switched outside the mode too. The framed value is the new position
             // of the load: 0 here, 1 for 0xC3's counterpart 0x3C.
             ConfigState s;
             s.loadOn = true;
             return s;
         }(),
         {0xA5, 0x3D}, byteReply(0), ConfigState()},
        {"StepCwPositive", plain, inMode(), {0xA5, 0xC8}, text("[Platform]:zero angle 0.25\r\n"), [] {
             // From zero, one step up makes the count 1 and the text 0.25. Nothing is stored yet,
             // so storedZeroAngleSteps and saves must stay unchanged.
             ConfigState s = inMode();
             s.zeroAngleSteps = 1;
             return s;
         }()},
        {"StepCcwNegative", plain, inMode(), {0xA5, 0xCB}, text("[Platform]:zero angle -0.25\r\n"), [] {
             // The count is signed and its sign shows in the text: -1 step reads -0.25.
             ConfigState s = inMode();
             s.zeroAngleSteps = -1;
             return s;
         }()},
        {"SaveStoresTheZeroAngle", plain, [] {
             // Three steps down that are not stored yet, so a save that did nothing could not
             // pass.
             ConfigState s = inMode();
             s.zeroAngleSteps = -3;
             return s;
         }(),
         {0xA5, 0xD5}, text("[Platform]:save ok\r\n"), [] {
             // Saving copies the current count into the stored one and adds one to saves. The
             // current count itself stays at -3.
             ConfigState s = inMode();
             s.zeroAngleSteps = -3;
             s.storedZeroAngleSteps = -3;
             s.saves = 1;
             return s;
         }()},
        // Outside the mode the text commands go unanswered.
        {"DumpOutsideTheMode", plain, ConfigState(), {0xA5, 0xDA}, {}, ConfigState()},
        {"BootloaderEntryOutsideTheMode", plain, ConfigState(), {0xA5, 0xAA}, {}, ConfigState()},
        {"StepOutsideTheMode", plain, ConfigState(), {0xA5, 0xC9}, {}, ConfigState()},
        // In the mode the device answers in text and does not stream.
        {"HealthQueryInTheModeGetsTheErrorLine", plain, inMode(), {0xA5, 0x92}, kErrorLine, inMode()},
        {"DeviceInfoInTheModeGetsTheErrorLine", plain, inMode(), {0xA5, 0x90}, kErrorLine, inMode()},
        {"ScanStartInTheModeDoesNotStream", plain, inMode(), {0xA5, 0x60}, kErrorLine, inMode()},
        // Refused commands are not carried out and say so; ignored ones say nothing.
        {"RefusedStepDoesNotMove", plain, inMode(), {0xA5, 0xC9}, kErrorLine, inMode(), LineOwner::Application,
         fault(0xC9, "refuse")},
        {"RefusalCountsCommands", plain, inMode(), {0xA5, 0xC8, 0xA5, 0xC8},
         concat(text("[Platform]:zero angle 0.25\r\n"), kErrorLine), withZeroAngle(inMode(), 1),
         LineOwner::Application, fault(0xC8, "refuse", 1)},
        {"RefusedSaveStoresNothing", plain, withZeroAngle(inMode(), 2), {0xA5, 0xD5}, kErrorLine,
         withZeroAngle(inMode(), 2), LineOwner::Application, fault(0xD5, "refuse")},
        {"RefusedSessionEndKeepsTheMode", plain, inMode(), {0xA5, 0x40}, kErrorLine, inMode(), LineOwner::Application,
         fault(0x40, "refuse")},
        {"IgnoredSessionEndKeepsTheMode", plain, inMode(), {0xA5, 0x40}, {}, inMode(), LineOwner::Application,
         fault(0x40, "ignore")},
        // The flag goes off and says so; the session the device kept stays open.
        {"SwitchAfterAnIgnoredSessionEndKeepsTheSessionOpen", plain, inMode(), {0xA5, 0x40, 0xA5, 0x11},
         byteReply(0), inSession(), LineOwner::Application, fault(0x40, "ignore")},
        {"SwitchAfterARefusedSessionEndKeepsTheSessionOpen", plain, inMode(), {0xA5, 0x40, 0xA5, 0x11},
         concat(kErrorLine, byteReply(0)), inSession(), LineOwner::Application, fault(0x40, "refuse")},
        {"HealthQueryAfterTheFlagWentOffInASessionGetsTheErrorLine", plain, inSession(), {0xA5, 0x92}, kErrorLine,
         inSession()},
        // An answer in two lines: "ok", then the error.
        {"RefusalInTwoLines", plain, withZeroAngle(inMode(), 2), {0xA5, 0xD5},
         concat(text("[Platform]:ok\r\n"), kErrorLine), withZeroAngle(inMode(), 2), LineOwner::Application,
         [] {
             // Starts from the plain refusal and adds the "ok" line in front. A reader that stops
             // after the first line would take this refusal for a success. The state shows that
             // nothing was stored: the two steps are still there and saves has not moved.
             std::vector<emulator::ReplyFault> faults = fault(0xD5, "refuse");
             faults[0].okFirst = true;
             return faults;
         }()},
        {"EmptyLineAfterTheAnswer", plain, ConfigState(), repeated({0xA5, 0xF0}, 3),
         text("[Platform]:config mode\r\n\r\n"), inSession(), LineOwner::Application,
         [] {
             // The fault is bound to the burst's command. Three commands make one answer, so one
             // empty line follows, not three.
             emulator::ReplyFault f;
             f.command = 0xF0;
             f.emptyLine = true;
             return std::vector<emulator::ReplyFault>{f};
         }()},
        {"EmptyLineAfterAFramedAnswer", plain, inMode(), {0xA5, 0x3C}, concat(byteReply(1), text("\r\n")),
         [] {
             // The empty line is an addition to the reply and does not hinder the command: the
             // load must still go on.
             ConfigState s = inMode();
             s.loadOn = true;
             return s;
         }(),
         LineOwner::Application,
         [] {
             // A framed reply has no line end of its own, so the extra one comes straight after
             // the value byte: 8 + 2 = 10 bytes in all.
             emulator::ReplyFault f;
             f.command = 0x3C;
             f.emptyLine = true;
             return std::vector<emulator::ReplyFault>{f};
         }()},
        {"ReplyTextReplacesTheLine", [] {
             // The map is keyed by the command byte and holds only the middle of the line. The
             // "[Platform]:" in front and the line end behind are still added.
             ConfigSettings s;
             s.replyTexts[0x39] = "3300.5mv";
             return s;
         }(),
         inMode(1), {0xA5, 0x39}, text("[Platform]:3300.5mv\r\n"), inMode(1)},
        {"ReplyTextOfAStepStillSteps", [] {
             // Only the words are replaced. The step is carried out all the same, so the count
             // must be 1 although the text names no angle.
             ConfigSettings s;
             s.replyTexts[0xC8] = "Zandor_";
             return s;
         }(),
         inMode(), {0xA5, 0xC8}, text("[Platform]:Zandor_\r\n"), withZeroAngle(inMode(), 1)},
        {"RefusedEntryBurstEntersNothing", plain, ConfigState(), repeated({0xA5, 0xF0}, 3), kErrorLine, ConfigState(),
         LineOwner::Application, fault(0xF0, "refuse")},
        {"LostSwitchReplyStillSwitches", plain, ConfigState(), {0xA5, 0x11}, {}, inMode(), LineOwner::Application,
         fault(0x11, "silent")},
        // Known commands without an answer must not swallow the frame behind them.
        {"UnansweredCommandsAreFramesToo", plain, inMode(),
         {0xA5, 0x94, 0xA5, 0x95, 0xA5, 0x96, 0xA5, 0x97, 0xA5, 0xAE, 0xA5, 0xCE, 0xA5, 0x19, 0xA5, 0x01, 0xA5, 0x3C},
         byteReply(1), [] {
             // Eight pairs go unanswered and the ninth, 0xA5 0x3C, switches the load on. If one of
             // the eight were taken for longer than two bytes, the pairs behind it would be read
             // out of step, and the framed 1 or the load would be missing.
             ConfigState s = inMode();
             s.loadOn = true;
             return s;
         }()},
    };
    return cases;
}

class EmulatorConfigMode : public EmulatorFixture, public ::testing::WithParamInterface<ConfigCase> {};

// Prepares settings, state and faults, sends the row's bytes in one write, then checks in this
// order: the exact reply, the silence after it, the state. The state comes last because by then
// the emulator has had time to act on commands that have no reply to wait for.
TEST_P(EmulatorConfigMode, RepliesAndChangesState) {
    const ConfigCase& c = GetParam();
    // An ASSERT inside a helper leaves only that helper. The wrapper makes the test itself stop,
    // before it uses a scanner or port that did not start.
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setConfigSettings(c.settings);
    scanner->setConfigState(c.before);
    for (const emulator::ReplyFault& f : c.faults) {
        scanner->addFault(f);
    }

    ASSERT_TRUE(port->write(c.sent));
    // A row with an empty reply asks for zero bytes here, so its silence is tested by the longer
    // read below.
    EXPECT_EQ(port->readExactly(c.reply.size(), kReplyTimeout), c.reply);
    // Makes sure that the sent bytes have arrived. Without it a silent row could pass just because
    // the emulator had not read the command yet.
    ASSERT_TRUE(scanner->waitForReceived(c.sent.size(), kReplyTimeout));
    // Longer than a burst's gap, so that a second answer to a burst would show.
    const Bytes extra = port->readFor(milliseconds(emulator::ConfigSettings::kBurstGapMs) + kQuietTime);
    EXPECT_TRUE(extra.empty()) << extra.size() << " bytes more than expected";

    // One snapshot for all the comparisons, so they speak of the same moment. The fields are
    // compared one by one, and a failure names the field that is off.
    const ConfigState after = scanner->configState();
    EXPECT_EQ(after.active, c.after.active);
    EXPECT_EQ(after.switchOn, c.after.switchOn);
    EXPECT_EQ(after.zeroAngleSteps, c.after.zeroAngleSteps);
    EXPECT_EQ(after.storedZeroAngleSteps, c.after.storedZeroAngleSteps);
    EXPECT_EQ(after.saves, c.after.saves);
    EXPECT_EQ(after.loadOn, c.after.loadOn);
    EXPECT_EQ(after.voltageTest, c.after.voltageTest);
    EXPECT_EQ(scanner->lineOwner(), c.owner);
}

// The lambda turns the row's name into the test's name, such as
// Table/EmulatorConfigMode.RepliesAndChangesState/EndTest, so a single row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, EmulatorConfigMode, ::testing::ValuesIn(configCases()),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

// For sequences in which one reply has to be read before the next command goes out, which the
// one-write table cannot express.
class EmulatorConfigSession : public EmulatorFixture {
protected:
    // Reads one line, "\n" included; what came when it does not come in time.
    std::string readLine() {
        // Reads byte by byte on purpose: nothing behind the "\n" is taken, so the next read starts
        // at the next line.
        std::string line;
        // One deadline holds for the whole line. A timeout started afresh for each byte would let
        // a slow reply stretch the wait without limit.
        const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
        // The test for empty has to come first, since back() on an empty string is undefined.
        while (line.empty() || line.back() != '\n') {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            // Once the deadline has passed the difference is negative; the lower bound turns it
            // into a wait of zero.
            const Bytes byte = port->readExactly(1, std::max(left, milliseconds(0)));
            if (byte.empty()) {
                // Giving back the partial line lets the caller's comparison show what did arrive.
                break;
            }
            line += static_cast<char>(byte[0]);
        }
        return line;
    }
};

// Twenty commands 10 ms apart take about 200 ms and still count as one burst. The second round
// starts as soon as the first line is read and must get a line of its own.
TEST_F(EmulatorConfigSession, PacedBurstsGetOneLineEachAndBackToBackSequencesTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // The program's pace: one command every 10 ms, then it reads one line.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(port->write({0xA5, 0xF0}));
            std::this_thread::sleep_for(milliseconds(10));
        }
        // Surplus answers cannot hide behind equal texts: one left over from here would be read in
        // place of the ready line further down, or be found by the last check.
        EXPECT_EQ(readLine(), "[Platform]:config mode\r\n") << "round " << round;
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(port->write({0xA5, 0xA5}));
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(readLine(), "[Platform]:firmware ready\r\n");
    EXPECT_TRUE(port->readFor(milliseconds(emulator::ConfigSettings::kBurstGapMs) + kQuietTime).empty());
}

// A burst's answer is held back until the burst is over. A different command ends it at once, so
// the waiting line must go out first, neither dropped nor sent behind the save's. The burst also
// opens the session in which the save is answered.
TEST_F(EmulatorConfigSession, BurstAnswerGoesOutBeforeTheNextCommandsReply) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ASSERT_TRUE(port->write({0xA5, 0xF0, 0xA5, 0xF0, 0xA5, 0xD5}));
    EXPECT_EQ(readLine(), "[Platform]:config mode\r\n");
    EXPECT_EQ(readLine(), "[Platform]:save ok\r\n");
}

TEST_F(EmulatorConfigSession, ModuleParameterDumpIsOneLineWithEveryKey) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setConfigState(inMode());
    ASSERT_TRUE(port->write({0xA5, 0xDA}));
    const std::string dump = readLine();
    // Guards the next line: for a shorter string size() - 2 would wrap around and substr() would
    // throw.
    ASSERT_GE(dump.size(), 2u);
    EXPECT_EQ(dump.substr(dump.size() - 2), "\r\n");
    EXPECT_EQ(dump.find('\n'), dump.size() - 1);
    EXPECT_EQ(dump, emulator::defaultModuleParameterDump());
    const char* keys[] = {"Pluse", "ALL_Val", "Sam_Val", "Exp_Add_Val", "Exp_Val", "ValThred",
                          "Offset_PositionToDisatance", "AngleCorrectForRunPositive",
                          "AngleCorrectForRunInversion", "Output2K4K5K", "AgeingTestingFlag", "Flag_SN_Deal",
                          "CentroidCorrect", "SanDataProcol", "SET_BaudRate", "Flag_GN_Deal", "UpThFor153600_Val",
                          "UpThFor115200_Val", "UpThFor230400_Val", "PwrOnUpThresholdAdj",
                          "FlagAngleCorrectForDistance", "DownThresholdFor115200_Val", "AgeingTestNumOfTimeStep",
                          "AgeingTestNumForReturnTimeStep"};
    // The prefix and the "=" make this a match of a whole key, so a key cannot pass as the tail or
    // the beginning of a longer one.
    for (const char* key : keys) {
        EXPECT_NE(dump.find(std::string("[Master]:") + key + "="), std::string::npos) << key;
    }
    const size_t first = dump.find("[Master]:Period=");
    // Has to stop the test: npos + 1 wraps to 0, and the second search would start from the
    // beginning again.
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(dump.find("[Master]:Period=", first + 1), std::string::npos) << "the second Period";

    ConfigSettings settings;
    // Here the setting holds the complete line, prefix and line end included, and it is expected
    // back unchanged. The new settings take effect while the emulator runs.
    settings.moduleParameterDump = "[Master]:Period=7\r\n";
    scanner->setConfigSettings(settings);
    ASSERT_TRUE(port->write({0xA5, 0xDA}));
    EXPECT_EQ(readLine(), "[Master]:Period=7\r\n");
}

TEST_F(EmulatorConfigSession, LoadRatioFallsFromTheLoadTestOnAndStaysAtTheLast) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setConfigState(inMode(1));
    ASSERT_TRUE(port->write({0xA5, 0x03}));
    // The frame must be taken off the line here, or the next readLine() would return it glued to
    // the front of the ratio.
    EXPECT_EQ(port->readExactly(8, kReplyTimeout), byteReply(2));
    // Four requests for three ratios: the fourth gets 0.050 again and no error.
    for (const char* expected : {"0.500", "0.200", "0.050", "0.050"}) {
        ASSERT_TRUE(port->write({0xA5, 0x18}));
        EXPECT_EQ(readLine(), std::string("[Platform]:") + expected + "\r\n");
    }
    ASSERT_TRUE(port->write({0xA5, 0x03}));  // a new load test starts over
    EXPECT_EQ(port->readExactly(8, kReplyTimeout), byteReply(2));
    ASSERT_TRUE(port->write({0xA5, 0x18}));
    EXPECT_EQ(readLine(), "[Platform]:0.500\r\n");
}

TEST_F(EmulatorConfigSession, ReplyFaultsApplyToTextLines) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setConfigState(inMode());
    emulator::ReplyFault silent;
    silent.command = 0xDA;
    silent.count = 1;
    silent.silent = true;
    emulator::ReplyFault noisy;
    noisy.command = 0xD5;
    noisy.count = 1;
    noisy.noiseBefore = {0x00, 0x13};
    scanner->addFault(silent);
    scanner->addFault(noisy);

    // Both commands go out in one write, so the silenced first one must not hold up or swallow the
    // second.
    ASSERT_TRUE(port->write({0xA5, 0xDA, 0xA5, 0xD5}));
    // 22 bytes are the 2 of noise and the 20 of the save line.
    EXPECT_EQ(port->readExactly(22, kReplyTimeout), concat({0x00, 0x13}, text("[Platform]:save ok\r\n")));
    ASSERT_TRUE(port->write({0xA5, 0xDA}));  // the fault was for one reply
    EXPECT_EQ(readLine(), emulator::defaultModuleParameterDump());
}

// A reply lost on the way: the device has switched all the same.
TEST_F(EmulatorConfigSession, SilencedLoadSwitchStillSwitchesTheLoad) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    emulator::ReplyFault silent;
    silent.command = 0x3C;
    silent.silent = true;
    scanner->addFault(silent);
    ASSERT_TRUE(port->write({0xA5, 0x3C}));
    // With the reply suppressed there is nothing to read, so the state itself is polled. The
    // silence is checked after that, when the command is known to have been handled.
    EXPECT_TRUE(eventually([this] { return scanner->configState().loadOn; }));
    EXPECT_TRUE(port->readFor(kQuietTime).empty());
}

// Steps that were not saved are gone after a restart; the stored zero angle
// stays.
TEST_F(EmulatorConfigSession, RestartBringsBackTheStoredZeroAngle) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setConfigState(inMode());
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(port->write({0xA5, 0xC8}));
        // Each step's line is read off, so that the line compared after the save is the save's
        // own.
        ASSERT_FALSE(readLine().empty());
    }
    ASSERT_TRUE(port->write({0xA5, 0xD5}));
    EXPECT_EQ(readLine(), "[Platform]:save ok\r\n");
    // One step back after the save: 3 stored, 2 current, hence 0.50. The two counts must differ
    // before the restart, or the test could not tell which one comes back.
    ASSERT_TRUE(port->write({0xA5, 0xC9}));
    EXPECT_EQ(readLine(), "[Platform]:zero angle 0.50\r\n");

    scanner->powerCycle();
    const emulator::ConfigState after = scanner->configState();
    EXPECT_FALSE(after.active);
    EXPECT_EQ(after.zeroAngleSteps, 3);
    EXPECT_EQ(after.storedZeroAngleSteps, 3);
}

TEST_F(EmulatorConfigSession, TextModeSwitchTogglesToo) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setConfigSettings(withReply(ModeSwitchReply::Text));
    ASSERT_TRUE(port->write({0xA5, 0x11}));
    EXPECT_EQ(readLine(), "[Master]:config mode on\r\n");
    ASSERT_TRUE(port->write({0xA5, 0x11}));
    EXPECT_EQ(readLine(), "[Master]:config mode off\r\n");
    // The flag is off; the session the first switch opened ends only with 0x40.
    EXPECT_FALSE(scanner->configState().switchOn);
    EXPECT_TRUE(scanner->configState().active);
    ASSERT_TRUE(port->write({0xA5, 0x40}));
    EXPECT_TRUE(eventually([this] { return !scanner->configState().active; }));
}

// An answer split by a pause, and an empty line held back behind its answer:
// the stall knob places the pause anywhere in what goes out.
TEST_F(EmulatorConfigSession, AnAnswerCanBeSplitByAPause) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setConfigState(inMode());
    // Two faults on the same command: this one decides what is answered, the one below how it is
    // timed. Both are expected to act on the single 0xC9.
    scanner->addFault(commandFault(0xC9, "refuse", 0, 1));
    emulator::ReplyFault split;
    split.command = 0xC9;
    split.count = 1;
    // 11 characters of "[Platform]:" and 7 of "Zandor_" make 18, so the pause falls inside the
    // error text.
    split.stallAfterBytes = 18;  // "[Platform]:Zandor_"
    split.stallMs = 700;
    scanner->addFault(split);

    ASSERT_TRUE(port->write({0xA5, 0xC9}));
    EXPECT_EQ(port->readExactly(18, kReplyTimeout), text("[Platform]:Zandor_"));
    // The 300 ms must stay well below the 700 ms pause, or the rest of the line would arrive
    // during the quiet check.
    EXPECT_TRUE(port->readFor(milliseconds(300)).empty());
    EXPECT_EQ(readLine(), "Cmd Error\r\n");
    EXPECT_EQ(scanner->configState().zeroAngleSteps, 0);
}

}  // namespace
}  // namespace emulator_test
