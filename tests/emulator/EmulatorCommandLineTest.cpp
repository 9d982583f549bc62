// The scanner-emulator's command line: each option, the fault descriptions
// and their errors, read into what the emulator is then set up with.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace emulator_test {
namespace {

using emulator::BootloaderFaultAction;
using emulator::BootloaderStage;
using emulator::CommandLine;

// Pairs a command line with the checks to run once it has parsed. Because the check is a function,
// a case looks at just the fields its options touch, or at fields that must have kept their
// defaults.
struct ParseCase {
    std::vector<std::string> arguments;
    std::function<void(const CommandLine&)> check;
};

// Builds the text that SCOPED_TRACE prints, so a failure names its command line. A space goes in
// front of an argument once there is text before it: {"--rate-code", "2"} becomes "--rate-code 2",
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

// Runs a table of command lines that must be accepted. To cover a new option, add it to a case and
// check both the field it sets and a neighbouring field it must leave alone.
TEST(EmulatorCommandLine, ReadsEveryOption) {
    const std::vector<ParseCase> cases{
        {{}, [](const CommandLine& l) {
             // With no arguments the model is M7, and the identity already carries the matching
             // code 5, so the code does not depend on --model being given.
             EXPECT_EQ(l.options.model, "M7");
             EXPECT_EQ(l.identity.modelCode, 5);
             EXPECT_TRUE(l.replyFaults.empty());
             EXPECT_EQ(l.streamFaults.badCheckEvery, 0);
             EXPECT_EQ(l.module.productId, 0x410);
             EXPECT_EQ(l.base.productId, 0x412);
             // -1 stands for no rate code given. 0 could not do that, since it is a valid code for
             // a model.
             EXPECT_EQ(l.samplingRateCode, -1);
             EXPECT_FALSE(l.help);
         }},
        {{"--rate-code", "2"}, [](const CommandLine& l) { EXPECT_EQ(l.samplingRateCode, 2); }},
        {{"--model", "R5Vex", "--link", "/tmp/s0", "--firmware", "0x0142", "--hardware", "7", "--serial",
          "1234567890123456", "--health", "2", "--intensity", "--real-time", "--paced-bootloaders"},
         [](const CommandLine& l) {
             // --model sets more than the option text: the name R5Vex is also turned into model
             // code 8 in the identity.
             EXPECT_EQ(l.identity.modelCode, 8);
             EXPECT_EQ(l.options.linkPath, "/tmp/s0");
             // Numbers may be written in hex with 0x or in decimal: 0x0142 here and 7 for the
             // hardware in the same command line.
             EXPECT_EQ(l.identity.firmware, 0x0142);
             EXPECT_EQ(l.identity.hardware, 7);
             // The 16 digits are stored one per element as numbers, not as characters: the first
             // digit gives 1 rather than '1', and the last, at index 15, gives 6. A serial of
             // another length, such as 123, is refused in the error table below.
             EXPECT_EQ(l.identity.serialNumber[0], 1);
             EXPECT_EQ(l.identity.serialNumber[15], 6);
             EXPECT_EQ(l.identity.healthStatus, 2);
             EXPECT_TRUE(l.options.intensity);
             EXPECT_TRUE(l.options.realTime);
             EXPECT_TRUE(l.options.pacedBootloaders);
         }},
        {{"--mode-reply", "silent", "--bootloader-baud", "57600", "--voltage-error", "all", "--standby-mv", "3312",
          "--load-mv", "2999", "--module-id", "0x413",
          "--base-id", "0x410", "--flash-file", "m.bin", "--base-flash-file", "b.bin"},
         [](const CommandLine& l) {
             EXPECT_EQ(l.config.modeSwitchReply, emulator::ModeSwitchReply::Silent);
             EXPECT_EQ(l.config.bootloaderBaud, 57600u);
             // The value "all" sets this flag and leaves loadVoltageError false, so the two flags
             // are separate settings and must not be merged.
             EXPECT_TRUE(l.config.voltageError);
             EXPECT_FALSE(l.config.loadVoltageError);
             EXPECT_EQ(l.config.standbyMillivolts, 3312);
             EXPECT_EQ(l.config.loadMillivolts, 2999);
             // Both ids differ from the defaults checked in the first case, and the base gets the
             // id that the module has by default. An option written to the wrong processor would
             // therefore show up here.
             EXPECT_EQ(l.module.productId, 0x413);
             EXPECT_EQ(l.base.productId, 0x410);
             EXPECT_EQ(l.module.flashFile, "m.bin");
             EXPECT_EQ(l.base.flashFile, "b.bin");
         }},
        // Reply faults add up, in order.
        {{"--reply-fault", "command=0x90,silent", "--reply-fault",
          "noise=A55A00,type=4,size=12,delay=2500,count=3,hang-up", "--reply-fault",
          "size=0x3FFFFFFF,trickle=300,stall-after=7,stall=900"},
         [](const CommandLine& l) {
             // The size has to be asserted before the elements are indexed. A failed ASSERT inside
             // this lambda leaves just the lambda, so the loop below still goes on to the next
             // case.
             ASSERT_EQ(l.replyFaults.size(), 3u);
             EXPECT_EQ(l.replyFaults[0].command, 0x90);
             EXPECT_TRUE(l.replyFaults[0].silent);
             // -1 means the description gave no count. An explicit count=0 is refused as a bad
             // value, so it cannot be used to switch a fault off.
             EXPECT_EQ(l.replyFaults[0].count, -1);
             EXPECT_FALSE(l.replyFaults[0].hangUp);
             const emulator::ReplyFault& f = l.replyFaults[1];
             // A description without command= leaves -1 here, which lies outside the byte range
             // that command= accepts (0x100 is refused).
             EXPECT_EQ(f.command, -1);
             // The noise is read as pairs of hex digits, one byte per pair: A55A00 gives A5, 5A,
             // 00. That is why the odd-length ABC and the non-hex GG are refused in the error
             // table.
             EXPECT_EQ(f.noiseBefore, (std::vector<uint8_t>{0xA5, 0x5A, 0x00}));
             EXPECT_EQ(f.replyType, 4);
             EXPECT_EQ(f.replySize, 12);
             EXPECT_EQ(f.delayMs, 2500);
             EXPECT_EQ(f.count, 3);
             EXPECT_TRUE(f.hangUp);
             EXPECT_FALSE(f.silent);
             const emulator::ReplyFault& slow = l.replyFaults[2];
             // The size is kept as written: 0x3FFFFFFF is 1073741823, so the field and its parser
             // need more than 16 bits and must not cut the value down to a plausible reply length.
             EXPECT_EQ(slow.replySize, 0x3FFFFFFF);
             EXPECT_EQ(slow.trickleMs, 300);
             EXPECT_EQ(slow.stallAfterBytes, 7);
             EXPECT_EQ(slow.stallMs, 900);
         }},
        // The faults that keep a command from being carried out.
        {{"--reply-fault", "command=0xC9,after=1,refuse", "--reply-fault", "command=0x40,ignore"},
         [](const CommandLine& l) {
             ASSERT_EQ(l.replyFaults.size(), 2u);
             EXPECT_EQ(l.replyFaults[0].command, 0xC9);
             // after= is a number of its own beside count=. A negative value such as after=-1 is
             // refused.
             EXPECT_EQ(l.replyFaults[0].after, 1);
             EXPECT_TRUE(l.replyFaults[0].refuse);
             // refuse and ignore are separate flags, and naming one must not set the other. The
             // second fault checks the same thing the other way round.
             EXPECT_FALSE(l.replyFaults[0].ignore);
             EXPECT_EQ(l.replyFaults[1].command, 0x40);
             EXPECT_TRUE(l.replyFaults[1].ignore);
             EXPECT_FALSE(l.replyFaults[1].refuse);
         }},
        // Answers in more than one line, other texts, a switch left on.
        {{"--reply-fault", "command=0xD5,refuse,ok-first", "--reply-fault", "command=0xF0,empty-line",
          "--reply-text", "0x39=3300.5mv", "--reply-text", "0x13=Boot BaudRate=fast", "--switch-on"},
         [](const CommandLine& l) {
             ASSERT_EQ(l.replyFaults.size(), 2u);
             EXPECT_TRUE(l.replyFaults[0].refuse);
             EXPECT_TRUE(l.replyFaults[0].okFirst);
             // ok-first comes with refuse in one description, while empty-line stands in the
             // other. Flags from one --reply-fault must not leak into the next.
             EXPECT_FALSE(l.replyFaults[0].emptyLine);
             EXPECT_EQ(l.replyFaults[1].command, 0xF0);
             EXPECT_TRUE(l.replyFaults[1].emptyLine);
             // The argument is split at its first equals sign, so "0x13=Boot BaudRate=fast" gives
             // key 0x13 and a text that keeps the second sign. Comparing the whole map also shows
             // that there are no further entries; the order of the options does not matter, as a
             // map sorts its keys.
             EXPECT_EQ(l.config.replyTexts, (std::map<uint8_t, std::string>{{0x13, "Boot BaudRate=fast"},
                                                                              {0x39, "3300.5mv"}}));
             EXPECT_TRUE(l.switchOn);
         }},
        {{"--bad-check-every", "3", "--stray-byte-every", "4", "--bad-type-every", "5", "--empty-packet-every", "6",
          "--start-samples", "7", "--missing-start", "2", "--pause-after", "40", "--pause-ms", "9000",
          "--stop-after-pause", "--hang-up-after", "100", "--faults-on-start"},
         [](const CommandLine& l) {
             // The numbers given to these options all differ, so a value that lands in the wrong
             // field fails a check.
             const emulator::StreamFaults& s = l.streamFaults;
             EXPECT_EQ(s.badCheckEvery, 3);
             EXPECT_EQ(s.strayByteEvery, 4);
             EXPECT_EQ(s.badTypeEvery, 5);
             EXPECT_TRUE(s.faultsOnStartPackets);
             EXPECT_EQ(s.emptyPacketEvery, 6);
             EXPECT_EQ(s.revolutionStartSamples, 7);
             EXPECT_EQ(s.missingStartRevolution, 2);
             EXPECT_EQ(s.pauseAfterPackets, 40);
             EXPECT_EQ(s.pauseMs, 9000);
             // The option and the field have opposite senses: --stop-after-pause clears
             // resumeAfterPause, which is true by default, as the next case shows.
             EXPECT_FALSE(s.resumeAfterPause);
             EXPECT_EQ(s.hangUpAfterPackets, 100);
         }},
        {{"--pause-after", "10"}, [](const CommandLine& l) {
             // --pause-after alone is enough for a working pause: the length falls back to 2500 ms
             // and the stream resumes afterwards.
             EXPECT_EQ(l.streamFaults.pauseMs, 2500);
             EXPECT_TRUE(l.streamFaults.resumeAfterPause);
         }},
        // Bootloader set-up and faults, per processor.
        {{"--bootloader", "processor=base,absent,erase-delay=3000,fill=0x5A", "--bootloader",
          "reported-id=0x999,readout-protected,write-protected,holds-line"},
         [](const CommandLine& l) {
             // processor=base directs the whole description to the base. The second description
             // names no processor and so goes to the module. The checks below look at both sides,
             // so that no setting crosses over.
             EXPECT_TRUE(l.base.absent);
             EXPECT_EQ(l.base.fill, 0x5A);
             EXPECT_FALSE(l.base.holdsLine);
             // -1 means no fill was asked for. It has to lie outside 0 to 255, because 0x00 and
             // 0xFF are possible fill bytes too.
             EXPECT_EQ(l.module.fill, -1);
             EXPECT_TRUE(l.module.holdsLine);
             EXPECT_EQ(l.base.eraseDelayMs, 3000);
             EXPECT_FALSE(l.base.readoutProtected);
             EXPECT_FALSE(l.module.absent);
             EXPECT_EQ(l.module.reportedProductId, 0x999);
             EXPECT_TRUE(l.module.readoutProtected);
             EXPECT_TRUE(l.module.writeProtected);
             EXPECT_EQ(l.module.eraseDelayMs, 0);
         }},
        {{"--bootloader-fault", "command=0x7F", "--bootloader-fault",
          "processor=base,command=0x11,address=0x08007C00,stage=final,action=corrupt-read,count=2",
          "--bootloader-fault", "stage=address,action=no-answer"},
         [](const CommandLine& l) {
             // The first and third descriptions name no processor and end up with the module, in
             // the order given; the second goes to the base. That makes two faults here and one
             // there.
             ASSERT_EQ(l.module.faults.size(), 2u);
             EXPECT_EQ(l.module.faults[0].command, 0x7F);
             // A description that gives just a command takes these defaults: stage Command, action
             // Nack, and a count of -1.
             EXPECT_EQ(l.module.faults[0].stage, BootloaderStage::Command);
             EXPECT_EQ(l.module.faults[0].action, BootloaderFaultAction::Nack);
             EXPECT_EQ(l.module.faults[0].count, -1);
             // The third description names a stage but no command, which leaves -1 here just as in
             // a reply fault.
             EXPECT_EQ(l.module.faults[1].command, -1);
             EXPECT_EQ(l.module.faults[1].stage, BootloaderStage::Address);
             EXPECT_EQ(l.module.faults[1].action, BootloaderFaultAction::NoAnswer);
             ASSERT_EQ(l.base.faults.size(), 1u);
             EXPECT_EQ(l.base.faults[0].command, 0x11);
             EXPECT_EQ(l.base.faults[0].address, 0x08007C00);
             EXPECT_EQ(l.base.faults[0].stage, BootloaderStage::Final);
             EXPECT_EQ(l.base.faults[0].action, BootloaderFaultAction::CorruptRead);
             EXPECT_EQ(l.base.faults[0].count, 2);
         }},
        // A later value replaces an earlier one; --help ends the reading.
        {{"--model", "K3", "--model", "J9", "--help", "--nonsense"}, [](const CommandLine& l) {
             // K3 was read first and J9 replaced it. An unknown option normally makes parse fail,
             // yet --nonsense does no harm here because reading stops at --help, with success.
             EXPECT_EQ(l.options.model, "J9");
             EXPECT_TRUE(l.help);
         }},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        // A fresh object per case keeps options of an earlier case from passing as defaults of a
        // later one. This matters because faults add up instead of being replaced.
        CommandLine line;
        std::string error;
        // The check runs just after a successful parse. A failure here ends the whole test, so the
        // cases after it do not run.
        ASSERT_TRUE(line.parse(c.arguments, &error)) << error;
        c.check(line);
    }
}

// Runs command lines that parse must refuse. Several values sit just past a limit: 0x10000 for the
// 16-bit firmware, 0x100 for a byte, 3 for the M7's rate codes 0 to 2.
TEST(EmulatorCommandLine, BadCommandLinesSayWhatIsWrong) {
    const struct {
        std::vector<std::string> arguments;
        // The message names the option first and then the cause. For a description it quotes the
        // single item at fault, so "absent,fast" complains about "fast" alone. The limits on a
        // rate code depend on the model: 1 is within the M7's range but is refused for the K3,
        // which has just code 0.
        std::string error;
    } cases[] = {
        {{"--speed", "1"}, "unknown option --speed"},
        {{"--model"}, "--model needs a value"},
        {{"--model", "Z9"}, "bad value for --model: unknown model \"Z9\" (known: R5, W8, N6, J9, M7, K3, M7Vex, "
                            "R5Vex, M7L)"},
        {{"--serial", "123"}, "bad value for --serial: 123"},
        {{"--firmware", "0x10000"}, "bad value for --firmware: 0x10000"},
        {{"--hardware", "-1"}, "bad value for --hardware: -1"},
        {{"--module-id", "0x999"}, "bad value for --module-id: 0x999"},
        {{"--bootloader-baud", "0"}, "bad value for --bootloader-baud: 0"},
        {{"--rate-code", "3"}, "bad value for --rate-code: the M7 has sampling-rate codes 0 to 2"},
        {{"--model", "K3", "--rate-code", "1"}, "bad value for --rate-code: the K3 has sampling-rate codes 0 to 0"},
        {{"--bad-check-every", "x"}, "bad value for --bad-check-every: x"},
        {{"--reply-fault", ""}, "bad value for --reply-fault: empty description"},
        {{"--reply-fault", "loud"}, "bad value for --reply-fault: unknown item \"loud\""},
        {{"--reply-fault", "command=0x100"}, "bad value for --reply-fault: bad value in \"command=0x100\""},
        {{"--reply-fault", "noise=ABC"}, "bad value for --reply-fault: bad value in \"noise=ABC\""},
        {{"--reply-fault", "noise=GG"}, "bad value for --reply-fault: bad value in \"noise=GG\""},
        {{"--reply-fault", "delay"}, "bad value for --reply-fault: \"delay\" needs a value"},
        {{"--reply-fault", "silent=1"}, "bad value for --reply-fault: bad value in \"silent=1\""},
        {{"--reply-fault", "count=0"}, "bad value for --reply-fault: bad value in \"count=0\""},
        {{"--reply-fault", "trickle=0"}, "bad value for --reply-fault: bad value in \"trickle=0\""},
        {{"--reply-fault", "refuse=1"}, "bad value for --reply-fault: bad value in \"refuse=1\""},
        {{"--reply-fault", "after=-1"}, "bad value for --reply-fault: bad value in \"after=-1\""},
        {{"--reply-text", "3300mv"}, "bad value for --reply-text: 3300mv"},
        {{"--reply-text", "0x100=x"}, "bad value for --reply-text: 0x100=x"},
        {{"--bootloader-fault", "processor=third"}, "bad value for --bootloader-fault: bad value in \"processor=third\""},
        {{"--bootloader-fault", "stage=late"}, "bad value for --bootloader-fault: bad value in \"stage=late\""},
        {{"--bootloader-fault", "action=explode"},
         "bad value for --bootloader-fault: bad value in \"action=explode\""},
        {{"--bootloader", "erase-delay=700000"}, "bad value for --bootloader: bad value in \"erase-delay=700000\""},
        {{"--bootloader", "absent,fast"}, "bad value for --bootloader: unknown item \"fast\""},
        {{"--bootloader", "fill=0x100"}, "bad value for --bootloader: bad value in \"fill=0x100\""},
        {{"--bootloader", "holds-line=1"}, "bad value for --bootloader: bad value in \"holds-line=1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        CommandLine line;
        std::string error;
        EXPECT_FALSE(line.parse(c.arguments, &error));
        // The whole text is compared, so rewording a message or adding a model to the known list
        // means changing this table as well.
        EXPECT_EQ(error, c.error);
    }
}

// The bootloader set-up reaches the scanner: each processor's flash filled
// with its marker byte, and the processor that holds the line.
TEST(EmulatorCommandLine, SetsUpTheBootloaders) {
    CommandLine line;
    std::string error;
    // The first description has no processor= and so sets up the module; the second sets up the
    // base. The two marker bytes differ, so a mix-up would be seen.
    ASSERT_TRUE(line.parse({"--model", "M7", "--bootloader", "fill=0xA5,holds-line", "--bootloader",
                            "processor=base,fill=0x3C"},
                           &error))
        << error;
    emulator::ScannerEmulator scanner;
    // parse just fills the CommandLine; applyTo carries the settings over to the scanner. The
    // scanner is not started in this test, so flash and settings have to be in place before any
    // start.
    ASSERT_TRUE(line.applyTo(scanner, &error)) << error;
    // Comparing complete vectors checks the size along with the content: 131072 bytes for the
    // module and 32768 for the base.
    EXPECT_EQ(scanner.flash(emulator::Processor::Module), std::vector<uint8_t>(128 * 1024, 0xA5));
    EXPECT_EQ(scanner.flash(emulator::Processor::Base), std::vector<uint8_t>(32 * 1024, 0x3C));
    EXPECT_TRUE(scanner.bootloaderSettings(emulator::Processor::Module).holdsLine);
    EXPECT_FALSE(scanner.bootloaderSettings(emulator::Processor::Base).holdsLine);
    // Filling the flash with a marker byte must not count as damage: the application is still
    // reported intact.
    EXPECT_TRUE(scanner.bootloaderState(emulator::Processor::Module).applicationIntact);
}

// Every knob a user needs to play a field fault is in the help.
TEST(EmulatorCommandLine, HelpListsTheFaultKnobs) {
    // The knobs are looked up as plain substrings, so their order and layout in the help are free.
    // "--bootloader " ends in a space because without it "--bootloader-fault" would satisfy the
    // search even if the shorter option were gone.
    const std::string usage = CommandLine::usage();
    for (const char* knob : {"--reply-fault", "noise=HEX", "silent", "hang-up", "refuse", "ignore", "after=N", "delay=MS", "trickle=MS", "stall=MS", "--bad-check-every",
                             "--stray-byte-every", "--faults-on-start", "--pause-after", "--pause-ms", "--stop-after-pause",
                             "--hang-up-after", "--bootloader ", "--bootloader-fault", "absent", "erase-delay=MS",
                             "corrupt-read", "no-answer", "holds-line", "fill=BYTE", "ok-first", "empty-line",
                             "--reply-text", "--switch-on"}) {
        EXPECT_NE(usage.find(knob), std::string::npos) << knob;
    }
}

}  // namespace
}  // namespace emulator_test
