// The emulated STM32 system bootloaders behind 0xAA and 0x3F, driven byte by
// byte as a flashing program drives them.
#include "EmulatorFixture.h"
#include "Eventually.h"
#include "ExactBaudRate.h"
#include "TempDirectory.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <thread>

namespace emulator_test {
namespace {

using emulator::BootloaderFault;
using emulator::BootloaderFaultAction;
using emulator::BootloaderSettings;
using emulator::BootloaderStage;
using emulator::LineOwner;
using emulator::Processor;

// A command collects one of these two answers for each stage it passes through, so {ACK, ACK,
// NACK} means that command and address were accepted and the third part was refused.
constexpr uint8_t ACK = 0x79;
constexpr uint8_t NACK = 0x1F;
// Start of flash as the bootloader addresses it. The scanner's flash vectors and image files count
// from zero instead, so address kFlash + 0x100 is index 0x100 there.
constexpr uint32_t kFlash = 0x08000000;

// The first argument is taken by value and extended, so calls can be nested to build a frame from
// its parts without changing the caller's data.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A command goes out as its code and the bitwise complement, so cmd(0x31) is 0x31 0xCE. The cast
// is needed because ~ works on an int, whose upper bits would then be set.
Bytes cmd(uint8_t code) {
    return {code, static_cast<uint8_t>(~code)};
}

// Most significant byte first, then the XOR of the four: word(0x08000000) is 08 00 00 00 08. It
// carries addresses and also the length of the 0xA1 command, so word(4) is 00 00 00 04 04.
Bytes word(uint32_t value) {
    Bytes bytes{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(value)};
    bytes.push_back(bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3]);
    return bytes;
}

// N - 1, the bytes, and the XOR of all of them.
Bytes block(const Bytes& data) {
    // Takes 1 to 256 bytes, since 256 still fits as 0xFF. Empty data would wrap to 0xFF as well
    // and announce 256 bytes that never follow. For {1, 2, 3, 4} the frame is 03 01 02 03 04 07.
    Bytes frame{static_cast<uint8_t>(data.size() - 1)};
    frame.insert(frame.end(), data.begin(), data.end());
    uint8_t x = 0;
    for (uint8_t b : frame) {
        x ^= b;
    }
    frame.push_back(x);
    return frame;
}

// Closes an erase or write-protect frame whose count the caller has already put in front. The
// count is part of the checksum: {0x01, 0x02, 0x05} gets 0x06 appended.
Bytes withXor(Bytes bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) {
        x ^= b;
    }
    bytes.push_back(x);
    return bytes;
}

// Settings for a chosen part that answers just the given command codes. Fields not set here keep
// the defaults of BootloaderSettings, so the other behaviour is that of the plain settings.
BootloaderSettings offering(std::vector<uint8_t> commands, uint16_t productId = 0x410) {
    BootloaderSettings settings;
    settings.productId = productId;
    settings.commands = std::move(commands);
    return settings;
}

// Differs from the default list by carrying 0x44 in place of 0x43 and by adding 0x32 and 0xA1.
// Tests that use the two-byte page form of erase or the CRC command must install this set first,
// or the command is answered with NACK.
const std::vector<uint8_t> kNewerSet{0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x32, 0x44, 0x63, 0x73, 0x82, 0x92, 0xA1};

// Holds the frame-level steps the tests share. A test starts the emulator, changes settings, flash
// or faults if it needs to, and then hands over the line; enterBootloader joins the first and last
// step for tests with nothing to prepare before the hand-over.
class EmulatorBootloader : public EmulatorFixture {
protected:
    // Starts the emulator in configuration mode and hands the line to the
    // processor's bootloader as the device does.
    void enterBootloader(Processor processor = Processor::Module, bool wake = true) {
        // A failed ASSERT leaves only the function it stands in. The wrapper makes the failure of
        // a helper end the caller too, so no test goes on without a running emulator or with the
        // wrong owner of the line.
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        ASSERT_NO_FATAL_FAILURE(handOver(processor, wake));
    }

    // Needs a started emulator with the application on the line. Configuration mode is set
    // directly on the scanner, then 0xA5 0xAA or 0xA5 0x3F is sent; the application's text must
    // arrive in full before the owner of the line is checked. It can be called again in one test
    // once the line is back with the application.
    void handOver(Processor processor, bool wake = true) {
        emulator::ConfigState state;
        state.active = true;
        scanner->setConfigState(state);
        const bool module = processor == Processor::Module;
        const std::string line = module ? "[Platform]:module boot\r\n" : "[Platform]:base boot\r\n";
        EXPECT_EQ(exchange({0xA5, static_cast<uint8_t>(module ? 0xAA : 0x3F)}, line.size()),
                  Bytes(line.begin(), line.end()));
        ASSERT_EQ(scanner->lineOwner(), module ? LineOwner::ModuleBootloader : LineOwner::BaseBootloader);
        // Until 0x7F has been answered the bootloader is asleep. Tests about the wake-up itself
        // pass false and send that byte on their own.
        if (wake) {
            ASSERT_EQ(exchange({0x7F}, 1), Bytes{ACK});
        }
    }

    // An exchange asks for a known number of bytes, so a surplus byte would otherwise go unnoticed
    // or spoil the next answer. This waits out the whole quiet time, and the bytes it finds are
    // consumed.
    void expectQuiet() {
        const Bytes extra = port->readFor(kQuietTime);
        EXPECT_TRUE(extra.empty()) << extra.size() << " bytes more than expected";
    }

    // One exchange after the other: each waits for its answer.
    Bytes exchanges(const std::vector<std::pair<Bytes, size_t>>& steps) {
        // The answers are joined into one sequence. The loop does not stop at a NACK: later steps
        // are still sent, and the bootloader would then take them as new commands.
        Bytes replies;
        for (const auto& [sent, size] : steps) {
            replies = concat(replies, exchange(sent, size));
        }
        return replies;
    }

    // Success is three ACKs, for command, address and data. Use it where the address is expected
    // to be accepted, because the data block is sent whatever the address was answered with.
    Bytes writeBlock(uint32_t address, const Bytes& data) {
        return exchanges({{cmd(0x31), 1}, {word(address), 1}, {block(data), 1}});
    }

    // ACK, ACK, ACK and the data on success.
    // length 1 to 256.
    Bytes readBlock(uint32_t address, size_t length) {
        // 256 wraps to nothing here because one is taken off first: it is sent as 0xFF 0x00, and a
        // length of 4 as 0x03 0xFC.
        const uint8_t n = static_cast<uint8_t>(length - 1);
        return exchanges({{cmd(0x11), 1}, {word(address), 1}, {{n, static_cast<uint8_t>(~n)}, 1 + length}});
    }

    // Checks the three ACKs and returns just the data. A short reply is handled without reading
    // past its end: the comparison takes at most the bytes there are, and the result is empty, so
    // the caller's own comparison fails too.
    Bytes readOk(uint32_t address, size_t length) {
        const Bytes reply = readBlock(address, length);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + std::min<size_t>(3, reply.size())), (Bytes{ACK, ACK, ACK}));
        return reply.size() > 3 ? Bytes(reply.begin() + 3, reply.end()) : Bytes();
    }
};

// One command's exact answer, after the wake-up.
struct WireCase {
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // characters GoogleTest accepts there.
    const char* name;
    Processor processor;
    // Installed before the hand-over, so the bootloader has them when it is woken.
    BootloaderSettings settings;
    // Goes out in one piece, all stages together, without waiting for the answers in between.
    Bytes sent;
    // The complete answer: its length is what the test reads, and silence must follow. A refused
    // stage ends it, so the frame in sent must stop at that stage too.
    Bytes reply;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const WireCase& c) {
    return out << c.name;
}

// The Get answers show how the count is formed: it is one less than the bytes that follow before
// the last ACK. The plain list has a version byte and 11 codes, twelve bytes, so 11 is sent; the
// newer one has 13 codes and sends 13.
std::vector<WireCase> wireCases() {
    const BootloaderSettings plain;
    BootloaderSettings base;
    base.productId = 0x412;
    // Only the number reported by command 0x02 changes; productId keeps its default, so flash and
    // RAM remain those of a known part. A productId of 0x999 would be refused by
    // setBootloaderSettings.
    BootloaderSettings unknownPart;
    unknownPart.reportedProductId = 0x999;
    const BootloaderSettings newer = offering(kNewerSet);
    // The refusals sit right at their limits. A read of 0x20 bytes at 0x0801FFF0 would end at
    // 0x08020010, past the 128 KiB end at 0x08020000. Eight bytes at 0x08007FFC would end at
    // 0x08008004, past the 32 KiB of the base, whose pages run from 0 to 31. The bank erase {0xFF,
    // 0xFE, 0x01} has a correct XOR, so it is the request that is refused, not its checksum.
    return {
        {"Get", Processor::Module, plain, cmd(0x00),
         {ACK, 11, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92, ACK}},
        {"GetOffersWhatItIsTold", Processor::Module, newer, cmd(0x00),
         {ACK, 13, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x32, 0x44, 0x63, 0x73, 0x82, 0x92, 0xA1, ACK}},
        {"GetVersion", Processor::Module, plain, cmd(0x01), {ACK, 0x22, 0x00, 0x00, ACK}},
        {"GetIdModule", Processor::Module, plain, cmd(0x02), {ACK, 0x01, 0x04, 0x10, ACK}},
        {"GetIdBase", Processor::Base, base, cmd(0x02), {ACK, 0x01, 0x04, 0x12, ACK}},
        {"GetIdUnknownPart", Processor::Module, unknownPart, cmd(0x02), {ACK, 0x01, 0x09, 0x99, ACK}},
        {"WakeUpWhileAwake", Processor::Module, plain, {0x7F}, {NACK}},
        {"BadComplement", Processor::Module, plain, {0x00, 0x00}, {NACK}},
        {"NotOffered", Processor::Module, plain, cmd(0x44), {NACK}},
        {"ReadBadAddressChecksum", Processor::Module, plain, concat(cmd(0x11), {0x08, 0x00, 0x00, 0x00, 0x09}),
         {ACK, NACK}},
        {"ReadOutsideMemory", Processor::Module, plain, concat(cmd(0x11), word(0x00000000)), {ACK, NACK}},
        {"ReadPastTheFlashEnd", Processor::Module, plain, concat(concat(cmd(0x11), word(0x0801FFF0)), {0x1F, 0xE0}),
         {ACK, ACK, NACK}},
        {"ReadBadLengthComplement", Processor::Module, plain, concat(concat(cmd(0x11), word(kFlash)), {0x0F, 0x0F}),
         {ACK, ACK, NACK}},
        {"WriteUnalignedAddress", Processor::Module, plain, concat(cmd(0x31), word(0x08000002)), {ACK, NACK}},
        {"WriteBadChecksum", Processor::Module, plain,
         concat(concat(cmd(0x31), word(kFlash)), {0x03, 1, 2, 3, 4, 0x00}), {ACK, ACK, NACK}},
        {"WriteBeyondTheBaseFlash", Processor::Base, base, concat(cmd(0x31), word(0x08008000)), {ACK, NACK}},
        {"WriteAcrossTheBaseFlashEnd", Processor::Base, base,
         concat(concat(cmd(0x31), word(0x08007FFC)), block({1, 2, 3, 4, 5, 6, 7, 8})), {ACK, ACK, NACK}},
        {"GoOutsideMemory", Processor::Module, plain, concat(cmd(0x21), word(0x30000000)), {ACK, NACK}},
        {"EraseBadChecksum", Processor::Module, plain, concat(cmd(0x43), {0x00, 0x00, 0x01}), {ACK, NACK}},
        {"ErasePageBeyondTheFlash", Processor::Base, base, concat(cmd(0x43), withXor({0x00, 32})), {ACK, NACK}},
        {"ExtendedBankEraseRefused", Processor::Module, newer, concat(cmd(0x44), {0xFF, 0xFE, 0x01}), {ACK, NACK}},
        {"GlobalEraseRefusedWithoutMassErase", Processor::Module, offering(emulator::defaultBootloaderCommands(), 0x416),
         concat(cmd(0x43), {0xFF, 0x00}), {ACK, NACK}},
        {"CrcOfAnOddLength", Processor::Module, newer, concat(concat(cmd(0xA1), word(kFlash)), word(6)),
         {ACK, ACK, NACK}},
    };
}

class EmulatorBootloaderWire : public EmulatorBootloader, public ::testing::WithParamInterface<WireCase> {};

TEST_P(EmulatorBootloaderWire, AnswersExactly) {
    const WireCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // Must come before handOver. The assertion matters because refused settings leave the former
    // ones in place, and the case would then run against the wrong part.
    ASSERT_TRUE(scanner->setBootloaderSettings(c.processor, c.settings));
    ASSERT_NO_FATAL_FAILURE(handOver(c.processor));
    EXPECT_EQ(exchange(c.sent, c.reply.size()), c.reply);
    // The exchange reads no more than the expected length, so this is what turns a matching start
    // into an exact answer.
    expectQuiet();
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorBootloaderWire, ::testing::ValuesIn(wireCases()),
                         [](const ::testing::TestParamInfo<WireCase>& info) { return info.param.name; });

TEST_F(EmulatorBootloader, NothingAnswersBeforeTheWakeUp) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module, false));
    // Sends a valid bootloader command and then an application query. Silence to both shows that
    // the line has left the application while the bootloader is still waiting for 0x7F.
    ASSERT_TRUE(port->write(concat(cmd(0x00), {0xA5, 0x90})));
    expectQuiet();
    EXPECT_FALSE(scanner->bootloaderState(Processor::Module).awake);
    // The bytes ignored before must not have left a half-read command behind, or 0x7F would be
    // taken as part of it.
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});
    EXPECT_TRUE(scanner->bootloaderState(Processor::Module).awake);
}

TEST_F(EmulatorBootloader, ReadsFlashAndRam) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader());
    Bytes pattern(512);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    ASSERT_TRUE(scanner->setFlash(Processor::Module, pattern));
    EXPECT_EQ(readOk(kFlash + 0x100, 256), Bytes(pattern.begin() + 0x100, pattern.end()));
    // Crosses the end of the 512-byte image: offsets 510 and 511 hold 0xF5 and 0xFC, and the two
    // bytes after it read as erased, because setFlash fills what a shorter image does not cover.
    EXPECT_EQ(readOk(kFlash + 510, 4), (Bytes{pattern[510], pattern[511], 0xFF, 0xFF}));

    // RAM takes whatever is written.
    EXPECT_EQ(writeBlock(0x20001000, {0x12, 0x34, 0x56, 0x78}), (Bytes{ACK, ACK, ACK}));
    // Raises bits that the first write left at zero, 0x12 to 0xFF for one, which flash would not
    // allow without an erase.
    EXPECT_EQ(writeBlock(0x20001000, {0xFF, 0x00, 0xFF, 0x00}), (Bytes{ACK, ACK, ACK}));
    EXPECT_EQ(readOk(0x20001000, 4), (Bytes{0xFF, 0x00, 0xFF, 0x00}));
}

TEST_F(EmulatorBootloader, ProgrammingOnlyClearsBits) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader());
    ASSERT_TRUE(scanner->setFlash(Processor::Module, {0xF0, 0xF0, 0xF0, 0xF0}));
    // Each result is the old byte AND the new one: 0xF0 with 0x0F gives 0x00, with 0x3C gives
    // 0x30, with 0xFF stays 0xF0, and with 0x00 gives 0x00. The write is still acknowledged
    // although the flash does not hold what was sent.
    EXPECT_EQ(writeBlock(kFlash, {0x0F, 0x3C, 0xFF, 0x00}), (Bytes{ACK, ACK, ACK}));
    // Five bytes padded with 0xFF to eight, as a flashing program sends them.
    EXPECT_EQ(writeBlock(kFlash + 8, {1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}), (Bytes{ACK, ACK, ACK}));
    // Bytes 4 to 7 were not written by either block and stay erased.
    const Bytes expected{0x00, 0x30, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(readOk(kFlash, 16), expected);
    // The same bytes must be seen from inside as over the wire; the vector covers the whole flash
    // of the default part, not just the written range.
    const Bytes flash = scanner->flash(Processor::Module);
    ASSERT_EQ(flash.size(), 128u * 1024);
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 16), expected);
}

// Page erase by each part's page sizes: the page is erased exactly.
struct PageCase {
    const char* name;
    // Selects the page layout and the flash size. The test installs it on the base processor
    // whatever part that has by default.
    uint16_t productId;
    // Counted from zero; it is the low byte of the two-byte page number in the erase frame.
    uint8_t page;
    uint32_t start;  // offset of the page in flash
    // Kept beside start because a part may mix sizes. Most rows satisfy start = page * size, as 31
    // * 0x400 = 0x7C00, but sector 4 of 0x413 starts at 0x10000 while 4 * 0x10000 would be
    // 0x40000.
    uint32_t size;
};

std::ostream& operator<<(std::ostream& out, const PageCase& c) {
    return out << c.name;
}

const PageCase kPageCases[] = {
    {"OneKiB", 0x410, 1, 0x400, 0x400},
    {"TwoKiB", 0x414, 3, 0x1800, 0x800},
    {"SixtyFourKiBFifthSector", 0x413, 4, 0x10000, 0x10000},
    {"LastOfTheBase", 0x412, 31, 0x7C00, 0x400},
    {"TwoHundredFiftySixBytes", 0x416, 3, 0x300, 0x100},
};

class EmulatorBootloaderPages : public EmulatorBootloader, public ::testing::WithParamInterface<PageCase> {};

// Fills the flash with zeros, erases one page with the 0x44 command and then looks at each byte,
// so an erase that is too short, too long or misplaced shows up alike.
TEST_P(EmulatorBootloaderPages, ErasesOnePageExactly) {
    const PageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ASSERT_TRUE(scanner->setBootloaderSettings(Processor::Base, offering(kNewerSet, c.productId)));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Base));
    // Asked for after the settings are in place, since the size depends on the part. The image of
    // this size then leaves no erased byte outside the page.
    const size_t flashSize = scanner->flash(Processor::Base).size();
    ASSERT_TRUE(scanner->setFlash(Processor::Base, Bytes(flashSize, 0x00)));

    EXPECT_EQ(exchange(cmd(0x44), 1), Bytes{ACK});
    // Two bytes for the number of pages less one, two for the page, then the XOR: page 3 is sent
    // as 00 00 00 03 03.
    EXPECT_EQ(exchange(withXor({0x00, 0x00, 0x00, c.page}), 1), Bytes{ACK});

    const Bytes flash = scanner->flash(Processor::Base);
    ASSERT_EQ(flash.size(), flashSize);
    for (size_t i = 0; i < flash.size(); ++i) {
        // The end is exclusive: for the 1 KiB row offsets 0x400 to 0x7FF must be 0xFF, and 0x800
        // must still be zero.
        const bool inPage = i >= c.start && i < c.start + c.size;
        if (flash[i] != (inPage ? 0xFF : 0x00)) {
            ADD_FAILURE() << "byte at offset 0x" << std::hex << i << " is 0x" << int(flash[i]);
            // One report is enough; a wrong range would otherwise add a failure for thousands of
            // bytes.
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorBootloaderPages, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST_F(EmulatorBootloader, ErasesPageListsAndTheWholeFlashInBothForms) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    const Bytes zeros(128 * 1024, 0x00);
    // Both helpers take offsets into the flash and leave out the end, so neighbouring checks can
    // share a boundary.
    const auto erased = [](const Bytes& flash, size_t from, size_t to) {
        return std::all_of(flash.begin() + from, flash.begin() + to, [](uint8_t b) { return b == 0xFF; });
    };
    const auto untouched = [](const Bytes& flash, size_t from, size_t to) {
        return std::all_of(flash.begin() + from, flash.begin() + to, [](uint8_t b) { return b == 0x00; });
    };

    // The settings are still the defaults here, which offer the one-byte form 0x43 and not 0x44.
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));
    ASSERT_TRUE(scanner->setFlash(Processor::Module, zeros));
    EXPECT_EQ(exchange(cmd(0x43), 1), Bytes{ACK});
    // A count of 0x01 means two pages, 2 and 5. At 1 KiB each they cover 0x800 to 0xBFF and 0x1400
    // to 0x17FF; the checks below also cover the gaps around them.
    EXPECT_EQ(exchange(withXor({0x01, 0x02, 0x05}), 1), Bytes{ACK});
    Bytes flash = scanner->flash(Processor::Module);
    EXPECT_TRUE(untouched(flash, 0, 0x800));
    EXPECT_TRUE(erased(flash, 0x800, 0xC00));
    EXPECT_TRUE(untouched(flash, 0xC00, 0x1400));
    EXPECT_TRUE(erased(flash, 0x1400, 0x1800));
    EXPECT_TRUE(untouched(flash, 0x1800, flash.size()));

    // 0xFF in the place of the count asks for the whole flash and is followed by its complement
    // instead of a page list.
    EXPECT_EQ(exchange(concat(cmd(0x43), {0xFF, 0x00}), 2), (Bytes{ACK, ACK}));
    EXPECT_TRUE(erased(scanner->flash(Processor::Module), 0, zeros.size()));

    // Changed while the bootloader is awake; the next command is taken without a new 0x7F. The
    // flash is filled again afterwards, as the erase before it left it blank.
    ASSERT_TRUE(scanner->setBootloaderSettings(Processor::Module, offering(kNewerSet)));
    ASSERT_TRUE(scanner->setFlash(Processor::Module, zeros));
    // The two-byte form of the whole-flash erase: 0xFFFF and the XOR of its bytes, which is 0x00.
    EXPECT_EQ(exchange(concat(cmd(0x44), {0xFF, 0xFF, 0x00}), 2), (Bytes{ACK, ACK}));
    EXPECT_TRUE(erased(scanner->flash(Processor::Module), 0, zeros.size()));

    ASSERT_TRUE(scanner->setFlash(Processor::Module, zeros));
    // Two pages again, 0x007F and 0x0002, given in falling order. Page 127 begins at 127 * 0x400 =
    // 0x1FC00 and is the last of the 128 KiB.
    EXPECT_EQ(exchange(concat(cmd(0x44), withXor({0x00, 0x01, 0x00, 0x7F, 0x00, 0x02})), 2), (Bytes{ACK, ACK}));
    flash = scanner->flash(Processor::Module);
    EXPECT_TRUE(erased(flash, 0x800, 0xC00));
    EXPECT_TRUE(erased(flash, 0x1FC00, 0x20000));
    EXPECT_TRUE(untouched(flash, 0, 0x800));
    EXPECT_TRUE(untouched(flash, 0xC00, 0x1FC00));
}

TEST_F(EmulatorBootloader, CrcIsTheCrcUnitsOverTheWords) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ASSERT_TRUE(scanner->setBootloaderSettings(Processor::Module, offering(kNewerSet)));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));
    // Only the first word is given, so the word at offset 4 is erased and serves the second
    // request.
    ASSERT_TRUE(scanner->setFlash(Processor::Module, {0x00, 0x00, 0x00, 0x00}));
    // The number of bytes follows the address in the same form, with an XOR of its own. It must be
    // a multiple of four, because the CRC runs over whole words.
    const Bytes sent = concat(concat(cmd(0xA1), word(kFlash)), word(4));
    // Answers: command, address, length, done; then the CRC most significant first and its XOR.
    EXPECT_EQ(exchange(sent, 9), (Bytes{ACK, ACK, ACK, ACK, 0xC7, 0x04, 0xDD, 0x7B, 0xC7 ^ 0x04 ^ 0xDD ^ 0x7B}));
    // One erased word cancels the start value.
    const Bytes erasedWord = concat(concat(cmd(0xA1), word(kFlash + 4)), word(4));
    // With a CRC of zero the closing XOR is zero as well, so all five bytes after the ACKs are 0.
    EXPECT_EQ(exchange(erasedWord, 9), (Bytes{ACK, ACK, ACK, ACK, 0, 0, 0, 0, 0}));
}

TEST_F(EmulatorBootloader, WriteProtectionHoldsUntilUnprotectWhichResetsTheChip) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader());
    ASSERT_TRUE(scanner->setFlash(Processor::Module, {0x55}));
    scanner->setWriteProtection(Processor::Module, true);
    // 128 KiB in pages of 1 KiB: protection switched on from outside covers the whole flash.
    EXPECT_EQ(scanner->bootloaderState(Processor::Module).writeProtectedPages.size(), 128u);

    // Protection is reported at the last stage. The address is still acknowledged, so a flashing
    // program learns of it only after it has sent the data.
    EXPECT_EQ(writeBlock(kFlash, {0, 0, 0, 0}), (Bytes{ACK, ACK, NACK}));
    EXPECT_EQ(exchange(concat(cmd(0x43), withXor({0x00, 0x00})), 2), (Bytes{ACK, NACK}));
    EXPECT_EQ(exchange(concat(cmd(0x43), {0xFF, 0x00}), 2), (Bytes{ACK, NACK}));
    // The refused write and both refused erases must have changed nothing: a write would have
    // given 0x00, an erase 0xFF.
    EXPECT_EQ(scanner->flash(Processor::Module)[0], 0x55);

    // The second ACK is sent before the reset takes effect, so both arrive although the bootloader
    // is asleep afterwards.
    EXPECT_EQ(exchange(cmd(0x73), 2), (Bytes{ACK, ACK}));
    const emulator::BootloaderState state = scanner->bootloaderState(Processor::Module);
    EXPECT_TRUE(state.writeProtectedPages.empty());
    EXPECT_EQ(state.resets, 1u);
    EXPECT_FALSE(state.awake);
    // After the reset the bootloader waits for the wake-up byte again.
    ASSERT_TRUE(port->write(cmd(0x00)));
    expectQuiet();
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});
    EXPECT_EQ(writeBlock(kFlash, {0, 0, 0, 0}), (Bytes{ACK, ACK, ACK}));
    EXPECT_EQ(scanner->flash(Processor::Module)[0], 0x00);
}

TEST_F(EmulatorBootloader, WriteProtectCommandProtectsTheListedSectors) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader());
    EXPECT_EQ(exchange(cmd(0x63), 1), Bytes{ACK});
    // A count of 0x01 means two entries, sectors 1 and 3. Sector n covers pages 4n to 4n + 3,
    // which gives pages 4 to 7 and 12 to 15.
    EXPECT_EQ(exchange(withXor({0x01, 0x01, 0x03}), 1), Bytes{ACK});
    const emulator::BootloaderState state = scanner->bootloaderState(Processor::Module);
    // Four 1 KiB pages to a sector on this part.
    EXPECT_EQ(state.writeProtectedPages, (std::vector<uint32_t>{4, 5, 6, 7, 12, 13, 14, 15}));
    EXPECT_EQ(state.resets, 1u);
    // The command ended in a reset, so the writes below need a new wake-up first.
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});
    // The last word of page 3, just below the protected sector, is still writable; the next word,
    // at 0x1000, opens page 4 and is refused.
    EXPECT_EQ(writeBlock(kFlash + 0x0FFC, {0, 0, 0, 0}), (Bytes{ACK, ACK, ACK}));
    EXPECT_EQ(writeBlock(kFlash + 0x1000, {0, 0, 0, 0}), (Bytes{ACK, ACK, NACK}));
}

TEST_F(EmulatorBootloader, ReadoutProtectionRefusesAccessUntilUnprotectWipesTheFlash) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ASSERT_TRUE(scanner->setBootloaderSettings(Processor::Module, offering(kNewerSet)));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));
    ASSERT_TRUE(scanner->setFlash(Processor::Module, Bytes(64, 0x00)));
    scanner->setReadoutProtection(Processor::Module, true);

    // Refused at the command stage, so one NACK is the whole answer and no address may follow.
    // 0x92 is left out because it is the way out of the protection.
    for (uint8_t code : {0x11, 0x31, 0x32, 0x21, 0x44, 0xA1, 0x63, 0x73, 0x82}) {
        EXPECT_EQ(exchange(cmd(code), 1), Bytes{NACK}) << std::hex << int(code);
    }
    // Identification still works under readout protection, so a flashing program can tell the part
    // before it decides to unprotect it.
    EXPECT_EQ(exchange(cmd(0x02), 5), (Bytes{ACK, 0x01, 0x04, 0x10, ACK}));

    // Lifting the protection erases the whole flash, including the 64 zero bytes set above, and
    // then resets the chip.
    EXPECT_EQ(exchange(cmd(0x92), 2), (Bytes{ACK, ACK}));
    const emulator::BootloaderState state = scanner->bootloaderState(Processor::Module);
    EXPECT_FALSE(state.readoutProtected);
    EXPECT_EQ(state.resets, 1u);
    EXPECT_EQ(scanner->flash(Processor::Module), Bytes(128 * 1024, 0xFF));
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});
    EXPECT_EQ(readOk(kFlash, 4), Bytes(4, 0xFF));
}

TEST_F(EmulatorBootloader, ReadoutProtectKeepsTheFlashAndResets) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader());
    ASSERT_TRUE(scanner->setFlash(Processor::Module, {1, 2, 3, 4}));
    // The opposite of 0x92: protection is set and the chip resets, but the contents stay.
    EXPECT_EQ(exchange(cmd(0x82), 2), (Bytes{ACK, ACK}));
    const emulator::BootloaderState state = scanner->bootloaderState(Processor::Module);
    EXPECT_TRUE(state.readoutProtected);
    EXPECT_EQ(state.resets, 1u);
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});
    EXPECT_EQ(exchange(cmd(0x11), 1), Bytes{NACK});
    // The command that switches protection on is itself refused while it is active, so a repeat
    // causes no second reset.
    EXPECT_EQ(exchange(cmd(0x82), 1), Bytes{NACK}) << "already protected";
    // Looked at from inside, since reads over the line are now refused.
    EXPECT_EQ(scanner->flash(Processor::Module)[3], 4);
}

// GO hands the line back. The address 0x0800A590 holds the bytes 0xA5 0x90,
// a device-information query to the application unless the repeated GO is
// ignored as a whole.
struct GoCase {
    const char* name;
    Processor processor;
    uint32_t address;
    // Whether the flashing program sends the whole GO again after the line has already gone back.
    // The application must behave the same in both cases.
    bool secondGo;
};

std::ostream& operator<<(std::ostream& out, const GoCase& c) {
    return out << c.name;
}

const GoCase kGoCases[] = {
    {"ModuleWithSecondGo", Processor::Module, kFlash, true},
    {"ModuleWithoutSecondGo", Processor::Module, kFlash, false},
    {"AddressBytesLookLikeAFrame", Processor::Module, 0x0800A590, true},
    {"BaseToRam", Processor::Base, 0x20000400, true},
};

class EmulatorBootloaderGo : public EmulatorBootloader, public ::testing::WithParamInterface<GoCase> {};

// After a GO the application owns the line, configuration mode is off and the bootloader sleeps.
// The query at the end shows that it really answers, and that no byte of a repeated GO was
// answered or left waiting.
TEST_P(EmulatorBootloaderGo, ReturnsToTheApplication) {
    const GoCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(enterBootloader(c.processor));
    EXPECT_EQ(exchange(concat(cmd(0x21), word(c.address)), 2), (Bytes{ACK, ACK}));
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
    EXPECT_FALSE(scanner->configState().active) << "the application starts afresh";
    EXPECT_FALSE(scanner->bootloaderState(c.processor).awake);
    if (c.secondGo) {
        ASSERT_TRUE(port->write(cmd(0x21)));
        // The pause separates the repeated command from its address, so the repeat has to be
        // recognised across a gap and not just as one run of bytes.
        std::this_thread::sleep_for(milliseconds(10));
        ASSERT_TRUE(port->write(word(c.address)));
    }
    // The application answers a query again (health: status 0, error 0).
    EXPECT_EQ(exchange({0xA5, 0x92}, 10), (Bytes{0xA5, 0x5A, 0x03, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}));
    expectQuiet();
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorBootloaderGo, ::testing::ValuesIn(kGoCases),
                         [](const ::testing::TestParamInfo<GoCase>& info) { return info.param.name; });

// Fault knobs: a script of exchanges after the hand-over.
struct FaultCase {
    const char* name;
    BootloaderSettings settings;
    // Added before the hand-over, so a fault can already act on the wake-up byte.
    std::vector<BootloaderFault> faults;
    bool wake;  // the test's script starts with the wake-up itself when false
    // Pairs of what is sent and what must come back, in order. An empty reply stands for silence
    // during the whole quiet time.
    std::vector<std::pair<Bytes, Bytes>> script;
    // Looks at the scanner after the script, mostly at the flash; nullptr where the answers say
    // enough.
    std::function<void(emulator::ScannerEmulator&)> check;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

// A command of -1 matches any command, and 0x7F stands for the wake-up. A count of -1 never runs
// out, and an address of -1 matches any address; the 64-bit type keeps that value apart from each
// real 32-bit address.
BootloaderFault fault(int command, BootloaderStage stage, BootloaderFaultAction action, int count = 1,
                      int64_t address = -1) {
    BootloaderFault f;
    f.command = command;
    f.stage = stage;
    f.action = action;
    f.count = count;
    f.address = address;
    return f;
}

// The whole request in one piece, where readBlock waits after each stage. The length must be 1 to
// 255; 4 is sent as 0x03 0xFC.
Bytes readRequest(uint32_t address, uint8_t length) {
    return concat(concat(cmd(0x11), word(address)), {static_cast<uint8_t>(length - 1), static_cast<uint8_t>(~(length - 1))});
}

Bytes writeRequest(uint32_t address, const Bytes& data) {
    return concat(concat(cmd(0x31), word(address)), block(data));
}

std::vector<FaultCase> faultCases() {
    using A = BootloaderFaultAction;
    using S = BootloaderStage;
    const BootloaderSettings plain;
    BootloaderSettings absent;
    absent.present = false;
    const Bytes get{ACK, 11, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92, ACK};
    // Matches the eight bytes of 0xF0 that the Script test puts at the start of the flash, read
    // four at a time.
    const Bytes flashRead{ACK, ACK, ACK, 0xF0, 0xF0, 0xF0, 0xF0};
    const auto flashStartsWith = [](uint8_t value) {
        // The value is captured by copy because the returned check runs long after this call has
        // ended.
        return [value](emulator::ScannerEmulator& scanner) { EXPECT_EQ(scanner.flash(Processor::Module)[0], value); };
    };
    // A fault is used up only where it matches. The corrupted read has a count of 2 and the
    // address kFlash: the read at kFlash + 4 comes back intact and costs nothing, the second read
    // at kFlash is still inverted from 0xF0 to 0x0F, and the third is right. A write or erase
    // refused or unanswered at the last stage leaves the flash at 0xF0. A wake-up refused with
    // NACK still wakes the bootloader, but an unanswered one does not.
    return {
        {"NackOnCommandOnce", plain, {fault(0x11, S::Command, A::Nack)}, true,
         {{cmd(0x11), {NACK}}, {readRequest(kFlash, 4), flashRead}}, nullptr},
        {"NoAnswerOnCommandOnce", plain, {fault(0x00, S::Command, A::NoAnswer)}, true,
         {{cmd(0x00), {}}, {cmd(0x00), get}}, nullptr},
        {"NoAnswerToAnything", plain, {fault(-1, S::Command, A::NoAnswer, -1)}, false,
         {{{0x7F}, {}}, {{0x7F}, {}}, {cmd(0x00), {}}}, nullptr},
        {"NackOnOneAddress", plain, {fault(0x31, S::Address, A::Nack, -1, 0x08000400)}, true,
         {{concat(cmd(0x31), word(0x08000400)), {ACK, NACK}},
          {writeRequest(kFlash, {0, 0, 0, 0}), {ACK, ACK, ACK}},
          {concat(cmd(0x31), word(0x08000400)), {ACK, NACK}}},
         flashStartsWith(0x00)},
        {"WriteNotAcknowledged", plain, {fault(0x31, S::Final, A::Nack)}, true,
         {{writeRequest(kFlash, {0, 0, 0, 0}), {ACK, ACK, NACK}}}, flashStartsWith(0xF0)},
        {"EraseFails", plain, {fault(0x43, S::Final, A::Nack)}, true,
         {{concat(cmd(0x43), withXor({0x00, 0x00})), {ACK, NACK}}}, flashStartsWith(0xF0)},
        {"EraseNotAnswered", plain, {fault(0x43, S::Final, A::NoAnswer)}, true,
         {{concat(cmd(0x43), {0xFF, 0x00}), {ACK}}, {cmd(0x01), {ACK, 0x22, 0x00, 0x00, ACK}}},
         flashStartsWith(0xF0)},
        {"CorruptReadBackTwice", plain, {fault(0x11, S::Command, A::CorruptRead, 2, kFlash)}, true,
         {{readRequest(kFlash, 2), {ACK, ACK, ACK, 0x0F, 0xF0}},
          {readRequest(kFlash + 4, 2), {ACK, ACK, ACK, 0xF0, 0xF0}},
          {readRequest(kFlash, 2), {ACK, ACK, ACK, 0x0F, 0xF0}},
          {readRequest(kFlash, 2), {ACK, ACK, ACK, 0xF0, 0xF0}}},
         nullptr},
        {"NackOnWakeUpStillWakes", plain, {fault(0x7F, S::Command, A::Nack)}, false,
         {{{0x7F}, {NACK}}, {cmd(0x00), get}}, nullptr},
        {"NoAnswerOnWakeUpOnce", plain, {fault(0x7F, S::Command, A::NoAnswer)}, false,
         {{{0x7F}, {}}, {cmd(0x00), {}}, {{0x7F}, {ACK}}}, nullptr},
        {"AbsentBootloader", absent, {}, false, {{{0x7F}, {}}, {cmd(0x00), {}}, {{0x7F}, {}}}, nullptr},
    };
}

class EmulatorBootloaderFaults : public EmulatorBootloader, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EmulatorBootloaderFaults, Script) {
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ASSERT_TRUE(scanner->setBootloaderSettings(Processor::Module, c.settings));
    // The ground state the table relies on: 0xF0 differs from erased flash and from a written
    // zero, so both an erase and a write can be told from no change.
    ASSERT_TRUE(scanner->setFlash(Processor::Module, Bytes(8, 0xF0)));
    for (const BootloaderFault& f : c.faults) {
        scanner->addBootloaderFault(Processor::Module, f);
    }
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module, c.wake));
    for (size_t step = 0; step < c.script.size(); ++step) {
        const auto& [sent, reply] = c.script[step];
        // Silence needs a wait of its own, since there is no number of bytes to read for. The step
        // must be over before the next one is sent, or a late answer would count for the wrong
        // step.
        if (reply.empty()) {
            ASSERT_TRUE(port->write(sent));
            const Bytes got = port->readFor(kQuietTime);
            EXPECT_TRUE(got.empty()) << "step " << step << ": " << got.size() << " bytes";
        } else {
            EXPECT_EQ(exchange(sent, reply.size()), reply) << "step " << step;
        }
    }
    expectQuiet();
    // Calling an empty std::function would throw.
    if (c.check) {
        c.check(*scanner);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorBootloaderFaults, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(EmulatorBootloader, LongEraseIsAcknowledgedLate) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    BootloaderSettings slow;
    // Long compared with the 300 ms of silence checked below, so the ACK cannot slip into that
    // window on a busy machine unless the delay is ignored.
    slow.eraseDelayMs = 1000;
    ASSERT_TRUE(scanner->setBootloaderSettings(Processor::Module, slow));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));
    // The command itself is acknowledged at once; the delay applies only to the answer after the
    // erase.
    EXPECT_EQ(exchange(cmd(0x43), 1), Bytes{ACK});
    ASSERT_TRUE(port->write({0xFF, 0x00}));
    EXPECT_TRUE(port->readFor(milliseconds(300)).empty()) << "acknowledged before the erase was done";
    EXPECT_EQ(port->readExactly(1, kReplyTimeout), Bytes{ACK});
}

TEST_F(EmulatorBootloader, FaultsBelongToTheirProcessorAndClearTogether) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // A count of -1 keeps the fault alive for the whole test, so the base's correct answer is not
    // due to a fault that has run out.
    scanner->addBootloaderFault(Processor::Module,
                                fault(0x02, BootloaderStage::Command, BootloaderFaultAction::Nack, -1));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Base));
    EXPECT_EQ(exchange(cmd(0x02), 5), (Bytes{ACK, 0x01, 0x04, 0x12, ACK}));

    // Brings the line back to the application, without which no second hand-over could be made.
    // The fault outlives the power cycle, as the NACK below shows.
    scanner->powerCycle();
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));
    EXPECT_EQ(exchange(cmd(0x02), 1), Bytes{NACK});
    // Takes effect at once: the same command is answered in full without a new wake-up.
    scanner->clearBootloaderFaults();
    EXPECT_EQ(exchange(cmd(0x02), 5), (Bytes{ACK, 0x01, 0x04, 0x10, ACK}));
}

TEST_F(EmulatorBootloader, PowerCycleGivesTheLineBackToTheApplication) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader());
    // The flash still holds its program here, so the application starts. With an erased or
    // half-written flash the outcome can differ, as the tests on power cuts show.
    scanner->powerCycle();
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
    EXPECT_FALSE(scanner->configState().active);
    EXPECT_FALSE(scanner->bootloaderState(Processor::Module).awake);
    EXPECT_EQ(exchange({0xA5, 0x92}, 10), (Bytes{0xA5, 0x5A, 0x03, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}));
}

TEST_F(EmulatorBootloader, SettingsRefuseAPartOutsideTheTable) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // A mark to show that refused settings do not touch the flash either.
    ASSERT_TRUE(scanner->setFlash(Processor::Base, {0x42}));
    BootloaderSettings unknown;
    unknown.productId = 0x999;
    EXPECT_FALSE(scanner->setBootloaderSettings(Processor::Base, unknown));
    // The refusal is complete: the settings stay as they were, here at the base's default part.
    EXPECT_EQ(scanner->bootloaderSettings(Processor::Base).productId, 0x412);
    EXPECT_EQ(scanner->flash(Processor::Base)[0], 0x42);
}

// Reads in binary, so no byte is translated. A file that cannot be opened gives an empty result,
// which the comparison in the caller then reports.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(EmulatorBootloader, FlashFilesSaveWhatWasWrittenAndLoadWhatTheBootloaderReads) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Base));
    TempDirectory dir;
    // The last 64 bytes of the base's last page.
    EXPECT_EQ(writeBlock(0x08007FC0, Bytes(64, 0x11)), (Bytes{ACK, ACK, ACK}));
    std::string error;
    ASSERT_TRUE(scanner->saveFlash(Processor::Base, dir.file("base.bin"), &error)) << error;
    // The saved file covers the whole flash, with 0xFF where nothing was written, and not only the
    // range in use.
    Bytes expected(32 * 1024, 0xFF);
    std::fill(expected.end() - 64, expected.end(), 0x11);
    EXPECT_EQ(readFile(dir.file("base.bin")), expected);

    {
        // The inner block closes the stream, so the bytes are in the file before it is loaded.
        std::ofstream out(dir.file("short.bin"), std::ios::binary);
        out << "ABCDEF";
    }
    ASSERT_TRUE(scanner->loadFlash(Processor::Base, dir.file("short.bin"), &error)) << error;
    EXPECT_EQ(readOk(kFlash, 8), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 0xFF, 0xFF}));
    // Loading replaces the whole flash: the 0x11 bytes written above are gone, although the file
    // has only six bytes.
    EXPECT_EQ(readOk(0x08007FC0, 4), Bytes(4, 0xFF));

    {
        std::ofstream out(dir.file("big.bin"), std::ios::binary);
        // One byte more than the flash holds, the smallest file that must be refused.
        out << std::string(32 * 1024 + 1, 'x');
    }
    EXPECT_FALSE(scanner->loadFlash(Processor::Base, dir.file("big.bin"), &error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    EXPECT_FALSE(scanner->loadFlash(Processor::Base, dir.file("missing.bin"), &error));
    EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
    EXPECT_FALSE(scanner->saveFlash(Processor::Base, dir.file("no/such/folder.bin"), &error));
    // Checks both failed loads at once, and over the line, so the bootloader too still sees the
    // earlier image.
    EXPECT_EQ(readOk(kFlash, 2), (Bytes{'A', 'B'})) << "a failed load changes nothing";
}

// With pacing on, every byte takes its wire time at 8E1 both ways: the
// program's bytes are taken off the line one byte time apart and the answers
// go out the same way, so an exchange lasts at least as long as all its bytes
// take on the line. Lower bounds only: how much longer is no test's business.
TEST_F(EmulatorBootloader, PacedLineTakesTheWireTimeBothWays) {
    constexpr uint32_t kBaud = 19200;
    // 8E1 puts 11 bits on the line for a byte: start, eight data, parity and stop. At 19200 baud
    // that is about 0.57 ms a byte, or about 148 ms for the 259 bytes timed below.
    const auto wireTime = [](size_t bytes) {
        return std::chrono::nanoseconds(static_cast<int64_t>(bytes * 11 * 1e9 / kBaud));
    };
    emulator::Options options;
    options.pacedBootloaders = true;
    ASSERT_NO_FATAL_FAILURE(startEmulator(options));
    ASSERT_TRUE(setExactLine(port->fd(), ExactLine{kBaud}));
    // The emulator notices a changed line speed on its own time. Without this wait the exchanges
    // could be paced at the former speed, and the lower bounds would mean nothing.
    ASSERT_TRUE(eventually([&] { return scanner->lineSettings().baudRate == kBaud; }));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));

    const Bytes data = [] {
        Bytes bytes(256);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return bytes;
    }();
    using Clock = std::chrono::steady_clock;
    // Command and address are finished before the clock starts, so the bound covers the data frame
    // and its ACK alone.
    EXPECT_EQ(exchanges({{cmd(0x31), 1}, {word(kFlash), 1}}), (Bytes{ACK, ACK}));
    // Receiving: 258 bytes of data frame in, one ACK out.
    auto start = Clock::now();
    EXPECT_EQ(exchange(block(data), 1), Bytes{ACK});
    EXPECT_GE(Clock::now() - start, wireTime(block(data).size() + 1));

    // Sending: the 2-byte length in, ACK and 256 data bytes out.
    EXPECT_EQ(exchanges({{cmd(0x11), 1}, {word(kFlash), 1}}), (Bytes{ACK, ACK}));
    start = Clock::now();
    // 0xFF asks for 256 bytes. The total is 2 + 1 + 256 = 259 bytes, as many as in the write
    // above, but now nearly all of them travel towards the program.
    EXPECT_EQ(exchange({0xFF, 0x00}, 1 + data.size()), concat({ACK}, data));
    EXPECT_GE(Clock::now() - start, wireTime(2 + 1 + data.size()));
    expectQuiet();
}


// Power that returns to a processor whose program was erased or only partly
// written leaves it in its bootloader; a GO after the write makes the new
// program the one that starts. On a one-processor model that bootloader
// then has the line.
TEST_F(EmulatorBootloader, PowerCutWhileWritingLeavesTheProcessorInItsBootloaderUntilAGo) {
    emulator::Options options;
    options.model = "K3";
    ASSERT_NO_FATAL_FAILURE(startEmulator(options));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));
    EXPECT_TRUE(scanner->bootloaderState(Processor::Module).applicationIntact);
    BootloaderFault cut;
    cut.command = 0x31;
    // The second block's address: the first block passes untouched, and the power goes when this
    // address is sent. That leaves a flash that is neither blank nor complete.
    cut.address = kFlash + 256;
    cut.stage = BootloaderStage::Address;
    cut.action = BootloaderFaultAction::PowerCut;
    cut.count = 1;
    scanner->addBootloaderFault(Processor::Module, cut);

    // Page 0 is erased, and from here on the program no longer counts as intact.
    EXPECT_EQ(exchanges({{cmd(0x43), 1}, {withXor({0x00, 0x00}), 1}}), (Bytes{ACK, ACK}));
    EXPECT_EQ(writeBlock(kFlash, Bytes(256, 0x11)), (Bytes{ACK, ACK, ACK}));
    // The command is taken; its address is not, the power being gone.
    EXPECT_EQ(exchange(cmd(0x31), 1), Bytes{ACK});
    ASSERT_TRUE(port->write(word(kFlash + 256)));
    ASSERT_TRUE(port->readFor(kQuietTime).empty());
    EXPECT_FALSE(scanner->powered());
    // A wake-up byte and an application query: without power neither the bootloader nor the
    // application may answer.
    ASSERT_TRUE(port->write({0x7F, 0xA5, 0x50}));
    EXPECT_TRUE(port->readFor(kQuietTime).empty());
    EXPECT_FALSE(scanner->bootloaderState(Processor::Module).applicationIntact);

    scanner->powerCycle();
    EXPECT_TRUE(scanner->powered());
    EXPECT_EQ(scanner->lineOwner(), LineOwner::ModuleBootloader);
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});
    EXPECT_EQ(readOk(kFlash, 4), Bytes(4, 0x11)) << "what was written before the cut stays";
    // The GO is what marks the new program as intact; the completed write alone did not, since the
    // line went to the bootloader at the last power cycle.
    EXPECT_EQ(exchanges({{cmd(0x21), 1}, {word(kFlash), 1}}), (Bytes{ACK, ACK}));
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
    EXPECT_TRUE(scanner->bootloaderState(Processor::Module).applicationIntact);

    // The second cycle shows that the GO has a lasting effect and did more than hand over the line
    // once.
    scanner->powerCycle();
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
}

// A flash set whole counts as a program unless it is blank.
TEST_F(EmulatorBootloader, ABlankFlashHasNoProgramToStart) {
    emulator::Options options;
    options.model = "K3";
    ASSERT_NO_FATAL_FAILURE(startEmulator(options));
    // An image of nothing but 0xFF is the same as an erased flash, so the next power-up has
    // nothing to start.
    ASSERT_TRUE(scanner->setFlash(Processor::Module, Bytes(1024, 0xFF)));
    EXPECT_FALSE(scanner->bootloaderState(Processor::Module).applicationIntact);
    scanner->powerCycle();
    EXPECT_EQ(scanner->lineOwner(), LineOwner::ModuleBootloader);
    // A few bytes other than 0xFF are enough to count as a program, and set this way they need no
    // GO before the power cycle.
    ASSERT_TRUE(scanner->setFlash(Processor::Module, Bytes{0x00, 0x50, 0x00, 0x20}));
    scanner->powerCycle();
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
}

// On a two-processor model the base switches the first processor's power:
// the load switch is heard between the bootloader's commands, switching off
// gives the line back to the base, and either switch restarts the
// bootloader. Other commands still reach the bootloader.
TEST_F(EmulatorBootloader, TheLoadSwitchReachesTheFirstProcessorThroughTheBase) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    EXPECT_EQ(exchange(cmd(0x01), 5), (Bytes{ACK, 0x22, 0x00, 0x00, ACK}));
    // 0x5A is the complement of 0xA5, so the pair is well formed and gets a bootloader's NACK. The
    // load switch bytes below begin with 0xA5 too, but their second byte is not the complement.
    EXPECT_EQ(exchange({0xA5, 0x5A}, 1), Bytes{NACK}) << "0xA5 is no bootloader command";

    // The answer has the application's frame form and not an ACK, since it is the base that
    // replies. The last byte is 0 for off and 1 for on.
    EXPECT_EQ(exchange({0xA5, 0x3D}, 8), (Bytes{0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00}));
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
    EXPECT_FALSE(scanner->bootloaderState(Processor::Module).awake);
    EXPECT_EQ(exchange({0xA5, 0x3C}, 8), (Bytes{0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01}));
    EXPECT_EQ(scanner->configState().loadSwitches, 2);
    expectQuiet();
}

// A first processor whose flash was cut short and whose bootloader holds
// the line: on the two-processor models it has the line when power returns,
// from the power cycle as from the base's load switch, until a GO starts
// the new program. Without the setting the base keeps the line.
TEST_F(EmulatorBootloader, AFirstProcessorThatHoldsTheLineHasItWhenPowerReturns) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    // Erasing page 0 is enough to make the program incomplete; nothing is written afterwards.
    EXPECT_EQ(exchanges({{cmd(0x43), 1}, {withXor({0x00, 0x00}), 1}}), (Bytes{ACK, ACK}));
    ASSERT_FALSE(scanner->bootloaderState(Processor::Module).applicationIntact);
    scanner->powerCycle();
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);

    // Starts from the current settings, so that holdsLine is the one thing that differs between
    // the two power cycles.
    BootloaderSettings holds = scanner->bootloaderSettings(Processor::Module);
    holds.holdsLine = true;
    // New settings do not repair the program: the flash is still incomplete, which is why the next
    // cycle ends in the bootloader.
    ASSERT_TRUE(scanner->setBootloaderSettings(Processor::Module, holds));
    scanner->powerCycle();
    EXPECT_EQ(scanner->lineOwner(), LineOwner::ModuleBootloader);
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});

    EXPECT_EQ(exchange({0xA5, 0x3D}, 8), (Bytes{0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00}));
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
    EXPECT_EQ(exchange({0xA5, 0x3C}, 8), (Bytes{0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01}));
    EXPECT_EQ(scanner->lineOwner(), LineOwner::ModuleBootloader);
    // The switch restarted the bootloader, so the wake-up from before it no longer counts and a GO
    // sent now would be ignored.
    EXPECT_EQ(exchange({0x7F}, 1), Bytes{ACK});
    EXPECT_EQ(exchanges({{cmd(0x21), 1}, {word(kFlash), 1}}), (Bytes{ACK, ACK}));
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
    // With the program started by the GO, holdsLine has no more effect at power-up: the setting
    // matters only while the program is incomplete.
    scanner->powerCycle();
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
}

// The cable pulled: the port is gone from the system and nothing answers;
// plugged in again, the scanner starts afresh on the same path.
TEST_F(EmulatorBootloader, UnpluggedThePortVanishesAndNothingAnswers) {
    TempDirectory dir;
    emulator::Options options;
    options.linkPath = dir.file("scanner");
    ASSERT_NO_FATAL_FAILURE(startEmulator(options));
    ASSERT_NO_FATAL_FAILURE(handOver(Processor::Module));

    ASSERT_TRUE(scanner->unplug());
    // The path itself must be gone, as a program looking for the port would find it.
    EXPECT_FALSE(std::ifstream(options.linkPath).good());
    // The write is still expected to succeed on the port the test holds open; the unplugged state
    // shows only in the missing answer.
    ASSERT_TRUE(port->write(cmd(0x01)));
    EXPECT_TRUE(port->readFor(kQuietTime).empty());

    std::string error;
    ASSERT_TRUE(scanner->plugIn(&error)) << error;
    EXPECT_TRUE(std::ifstream(options.linkPath).good());
    EXPECT_EQ(scanner->lineOwner(), LineOwner::Application);
    // The scanner has started afresh, so configuration mode is set again before the query that is
    // answered with the mode's text.
    emulator::ConfigState state;
    state.active = true;
    scanner->setConfigState(state);
    const std::string line = "[Platform]:config mode\r\n";
    EXPECT_EQ(exchange({0xA5, 0xF0}, line.size()), Bytes(line.begin(), line.end()));
}

}  // namespace
}  // namespace emulator_test
