// The driver's bootloader operations against the emulated scanner over a pty,
// as the program uses them: the device hands the line to one processor's
// system bootloader on a configuration-mode command, the program replaces its
// driver object so that the port reopens with the bootloader's framing, wakes
// the bootloader, erases, writes, reads back, checks the CRC, starts the new
// program and talks to the device in its normal mode again.
#include "Eventually.h"
#include "KalmeroDriver.h"
#include "PseudoRandom.h"
#include "ScannerEmulator.h"
#include "Stm32Crc.h"
#include "Stm32Device.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using emulator::BootloaderFault;
using emulator::BootloaderFaultAction;
using emulator::BootloaderSettings;
using emulator::BootloaderStage;
using emulator::LineOwner;
using emulator::Processor;
using kalmero::KalmeroDriver;

constexpr uint32_t kNormalBaud = 230400;  // the M7's rate
constexpr uint32_t kBootBaud = 115200;
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kPage = 1024;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kBasePage = 0x08007C00;  // the base's last page, holding its parameter block

// What newer bootloaders offer: no-stretch write, extended erase and CRC.
const Bytes kNewerCommands{0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x32, 0x44, 0x63, 0x73, 0x82, 0x92, 0xA1};

Bytes paddedToWords(Bytes data) {
    data.resize((data.size() + 3) / 4 * 4, 0xFF);
    return data;
}

uint32_t crcOf(const Bytes& words) {
    return stm32_crc32_words(0xFFFFFFFF, words.data(), static_cast<uint32_t>(words.size()));
}

// The process-wide driver is disconnected, loses its event receivers, is
// deleted and replaced by a fresh, unconnected one.
void destroyDriver() {
    KalmeroDriver::destroyInstance(true);
}

void replaceDriver() {
    destroyDriver();
    KalmeroDriver::createInstance();
}

// Collects the progress steps a long command fires.
struct ProgressLog {
    std::vector<unsigned> values;
    void onProgress(unsigned char value) { values.push_back(value); }
};

class BootloaderEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        emu = std::make_unique<emulator::ScannerEmulator>();
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        port = emu->portPath();
        replaceDriver();
        ASSERT_EQ(driver().connect(port.c_str(), kNormalBaud, false), 0);
    }

    void TearDown() override {
        destroyDriver();
        emu.reset();
    }

    static KalmeroDriver& driver() { return *KalmeroDriver::instance.load(); }

    void setBootloader(Processor processor, const Bytes& commands, uint16_t productId) {
        BootloaderSettings settings = emu->bootloaderSettings(processor);
        settings.productId = productId;
        settings.commands = commands;
        ASSERT_TRUE(emu->setBootloaderSettings(processor, settings));
    }

    void enterConfigMode() {
        uint8_t mode = 0;
        ASSERT_EQ(driver().switchConfigMode(&mode, 2000), 0);
        ASSERT_EQ(mode, 1);
        std::string line;
        int length = 0;
        ASSERT_EQ(driver().sendTextCommandF0(line, length, 2000), 0);
    }

    // Configuration mode, then the command after which the line belongs to the
    // processor's bootloader.
    void handOver(Processor processor) {
        ASSERT_NO_FATAL_FAILURE(enterConfigMode());
        const bool module = processor == Processor::Module;
        std::string line;
        int length = 0;
        const int r = module ? driver().enterBootloader(line, length, 2000)
                             : driver().enterBaseBootloader(line, length, 2000);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(line, module ? "[Platform]:module boot\r\n" : "[Platform]:base boot\r\n");
        EXPECT_EQ(length, static_cast<int>(line.size()));
        ASSERT_EQ(emu->lineOwner(), module ? LineOwner::ModuleBootloader : LineOwner::BaseBootloader);
    }

    // A new driver object opens the port at the bootloader's rate with even
    // parity (the parity itself does not show on a pty).
    void reopenForBootloader(uint32_t baud = kBootBaud) {
        replaceDriver();
        ASSERT_EQ(driver().connect(port.c_str(), baud, true), 0);
        ASSERT_TRUE(eventually([&] { return emu->lineSettings().baudRate == baud; }))
            << emu->lineSettings().baudRate;
    }

    void enterBootloader(Processor processor) {
        ASSERT_NO_FATAL_FAILURE(handOver(processor));
        ASSERT_NO_FATAL_FAILURE(reopenForBootloader());
    }

    void openSession(stm32_session& session) {
        ASSERT_EQ(driver().stm32_start_session(session, true), 0);
        ASSERT_NE(session.device, nullptr);
    }

    // Back to normal framing: the application must answer a query.
    void expectApplicationAnswers() {
        ASSERT_TRUE(eventually([&] { return emu->lineOwner() == LineOwner::Application; }));
        replaceDriver();
        ASSERT_EQ(driver().connect(port.c_str(), kNormalBaud, false), 0);
        device_info info{};
        ASSERT_EQ(driver().getDeviceInfo(&info, 2000), 0);
        EXPECT_EQ(info.model, emu->identity().modelCode);
        const uint16_t firmware = info.firmware;  // packed: no reference to it
        EXPECT_EQ(firmware, emu->identity().firmware);
    }

    // In blocks of at most 256 bytes; the first failing block's result.
    int writeImage(stm32_session& session, uint32_t address, const Bytes& image) {
        for (size_t offset = 0; offset < image.size(); offset += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, image.size() - offset));
            const int r = driver().stm32_write_block(session, address + static_cast<uint32_t>(offset),
                                                     image.data() + offset, n);
            if (r != 0) return r;
        }
        return 0;
    }

    // Empty when a block cannot be read.
    Bytes readBack(stm32_session& session, uint32_t address, size_t size) {
        Bytes out(size);
        for (size_t offset = 0; offset < size; offset += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, size - offset));
            if (driver().stm32_read_block(session, address + static_cast<uint32_t>(offset), out.data() + offset,
                                          n) != 0) {
                return {};
            }
        }
        return out;
    }

    std::unique_ptr<emulator::ScannerEmulator> emu;
    std::string port;
};

// ---------------------------------------------------------------- whole runs

struct FlashCase {
    const char* name;
    Processor processor;
    uint16_t productId;
    bool newerCommands;  // extended erase and the CRC command
    bool wholeFlash;     // erase everything rather than the pages the image needs
    uint8_t eraseCode;   // what the session must drive the erase with
};

std::ostream& operator<<(std::ostream& out, const FlashCase& c) {
    return out << c.name;
}

class FlashRun : public BootloaderEndToEnd, public ::testing::WithParamInterface<FlashCase> {};

// Wake-up, session, erase, write, read-back, CRC, flash file, GO, and the
// application answers again, also to the configuration-mode check.
TEST_P(FlashRun, WritesVerifiesAndStartsTheImage) {
    const FlashCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(setBootloader(c.processor, c.newerCommands ? kNewerCommands
                                                                       : emulator::defaultBootloaderCommands(),
                                          c.productId));
    // Old firmware everywhere, so that an erase that misses a page shows.
    const Bytes old = pseudoRandom(emu->flash(c.processor).size(), 99);
    ASSERT_TRUE(emu->setFlash(c.processor, old));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(c.processor));

    ProgressLog progress;
    driver().progressSignal.attach(&progress, &ProgressLog::onProgress);
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    EXPECT_EQ(progress.values, std::vector<unsigned>{0});
    EXPECT_EQ(session.productId, c.productId);
    EXPECT_EQ(session.device->id, c.productId);
    EXPECT_EQ(session.version, emu->bootloaderSettings(c.processor).version);
    EXPECT_EQ(session.bootloaderVersion, emu->bootloaderSettings(c.processor).version);
    EXPECT_EQ(session.commands->erase, c.eraseCode);
    EXPECT_EQ(session.commands->crc, c.newerCommands ? 0xA1 : kStm32NoCommand);
    const uint32_t flashSize = session.device->flashEnd - session.device->flashStart;
    ASSERT_EQ(flashSize, emu->flash(c.processor).size());

    const Bytes image = pseudoRandom(5001, c.productId);  // neither whole blocks nor whole words
    const uint32_t pages = (static_cast<uint32_t>(image.size()) + kPage - 1) / kPage;
    ASSERT_EQ(driver().stm32_erase_pages(session, 0, c.wholeFlash ? KalmeroDriver::kStm32WholeFlash : pages), 0);
    ASSERT_EQ(writeImage(session, kFlash, image), 0);
    const Bytes words = paddedToWords(image);
    EXPECT_EQ(readBack(session, kFlash, words.size()), words);

    uint32_t crc = 0;
    ASSERT_EQ(driver().stm32_crc_range(session, kFlash, static_cast<uint32_t>(words.size()), &crc), 0);
    EXPECT_EQ(crc, crcOf(words));
    if (c.newerCommands) {
        // The same range computed from read-backs, without the bootloader's command.
        stm32_session readingOnly;
        readingOnly.commands.reset(new stm32_commands(*session.commands));
        readingOnly.commands->crc = kStm32NoCommand;
        readingOnly.device = session.device;
        uint32_t software = 0;
        ASSERT_EQ(driver().stm32_crc_range(readingOnly, kFlash, static_cast<uint32_t>(words.size()), &software),
                  0);
        EXPECT_EQ(software, crc);
    }

    // The flash as the emulator keeps it, through a file.
    TempDirectory dir;
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(emu->saveFlash(c.processor, dir.file("flash.bin"), &error)) << error;
    const Bytes saved = TempDirectory::read(dir.file("flash.bin"));
    ASSERT_EQ(saved.size(), flashSize);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), saved.begin()));
    const size_t erasedEnd = c.wholeFlash ? flashSize : pages * kPage;
    for (size_t i = words.size(); i < erasedEnd; ++i) ASSERT_EQ(saved[i], 0xFF) << i;
    EXPECT_TRUE(std::equal(saved.begin() + erasedEnd, saved.end(), old.begin() + erasedEnd));
    EXPECT_EQ(crcOf(Bytes(saved.begin(), saved.begin() + words.size())), crc);

    // GO, and the GO once more without an answer, as the program starts it.
    ASSERT_EQ(driver().stm32_jump(session, session.device->flashStart), 0);
    EXPECT_EQ(driver().stm32_jump_unchecked(session, session.device->flashStart), -1);
    ASSERT_NO_FATAL_FAILURE(expectApplicationAnswers());
    EXPECT_FALSE(emu->configState().active);

    // The check after a flash: the mode entered with 0xF0, the repeated 0xF0,
    // the save and the end of the session.
    std::string line;
    int length = 0;
    ASSERT_EQ(driver().sendTextCommandF0(line, length, 2000), 0);
    line.clear();
    ASSERT_EQ(driver().sendRepeatedCommandF0(line, length, 2000), 0);
    EXPECT_EQ(line, "[Platform]:config mode\r\n");
    line.clear();
    ASSERT_EQ(driver().saveParameters(line, length, 2000), 0);
    EXPECT_EQ(line, "[Platform]:save ok\r\n");
    EXPECT_EQ(driver().sendCommand40(2000), 0);
    EXPECT_TRUE(eventually([&] { return !emu->configState().active; }));
}

INSTANTIATE_TEST_SUITE_P(
    BothProcessors, FlashRun,
    ::testing::Values(FlashCase{"ModulePagesStandardErase", Processor::Module, 0x410, false, false, 0x43},
                      FlashCase{"ModuleWholeFlashExtendedErase", Processor::Module, 0x410, true, true, 0x44},
                      FlashCase{"BaseWholeFlashStandardErase", Processor::Base, 0x412, false, true, 0x43},
                      FlashCase{"BasePagesExtendedErase", Processor::Base, 0x412, true, false, 0x44}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

// The base's parameter block lives in the last 64 bytes of its last page: the
// page is read, its block changed, the page alone erased and written back.
TEST_F(BootloaderEndToEnd, BaseParameterPageRoundTrip) {
    const Bytes old = pseudoRandom(32 * kPage, 7);
    ASSERT_TRUE(emu->setFlash(Processor::Base, old));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Base));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    EXPECT_EQ(session.device->flashEnd, kBasePage + kPage);
    EXPECT_EQ(stm32_pages_below(*session.device, kBasePage), 31u);

    Bytes page = readBack(session, kBasePage, kPage);
    ASSERT_EQ(page, Bytes(old.end() - kPage, old.end()));
    const Bytes block = pseudoRandom(64, 8);
    std::copy(block.begin(), block.end(), page.end() - 64);
    ASSERT_EQ(driver().stm32_erase_pages(session, 31, 1), 0);
    ASSERT_EQ(writeImage(session, kBasePage, page), 0);
    EXPECT_EQ(readBack(session, kBasePage, kPage), page);

    const Bytes flash = emu->flash(Processor::Base);
    EXPECT_TRUE(std::equal(old.begin(), old.end() - kPage, flash.begin()));
    EXPECT_TRUE(std::equal(page.begin(), page.end(), flash.end() - kPage));
    EXPECT_EQ(emu->flash(Processor::Module), Bytes(128 * kPage, 0xFF));  // the other processor is untouched
}

// The two-stage upgrade reaches the first processor through the bootloader
// baud request, whose line names the rate to reopen the port with.
TEST_F(BootloaderEndToEnd, BaudRequestHandsTheLineToTheFirstProcessor) {
    emulator::ConfigSettings config = emu->configSettings();
    config.bootloaderBaud = 57600;
    emu->setConfigSettings(config);
    ASSERT_NO_FATAL_FAILURE(enterConfigMode());

    ProgressLog progress;
    driver().progressSignal.attach(&progress, &ProgressLog::onProgress);
    std::string line;
    int length = 0;
    ASSERT_EQ(driver().requestBootloaderBaud(line, length, 2000), 0);
    EXPECT_EQ(progress.values, (std::vector<unsigned>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
    EXPECT_EQ(line, "[Platform]:Boot BaudRate=57600\r\n");
    ASSERT_EQ(emu->lineOwner(), LineOwner::ModuleBootloader);

    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex(".*=(\\d+)")));
    const uint32_t baud = static_cast<uint32_t>(std::stoul(match[1]));
    ASSERT_NO_FATAL_FAILURE(reopenForBootloader(baud));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    EXPECT_EQ(session.productId, 0x410);
    ASSERT_EQ(driver().stm32_jump(session, kFlash), 0);
    ASSERT_NO_FATAL_FAILURE(expectApplicationAnswers());
}

// A later run wakes a bootloader that is still awake: the NACK to the
// wake-up is accepted and the session opens.
TEST_F(BootloaderEndToEnd, SecondSessionOnAnAwakeBootloader) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session first;
    ASSERT_NO_FATAL_FAILURE(openSession(first));
    ASSERT_TRUE(emu->bootloaderState(Processor::Module).awake);
    stm32_session second;
    ASSERT_NO_FATAL_FAILURE(openSession(second));
    EXPECT_EQ(second.productId, 0x410);
    Bytes data(16);
    EXPECT_EQ(driver().stm32_read_block(second, kFlash, data.data(), 16), 0);
}

// The chip reset runs a small program in RAM; the application starts afresh.
TEST_F(BootloaderEndToEnd, ChipResetGivesTheLineBackToTheApplication) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    ASSERT_EQ(driver().stm32_reset_chip(session), 0);
    ASSERT_NO_FATAL_FAILURE(expectApplicationAnswers());
}

// ---------------------------------------------------------------- faults

// A refused address ends the command on both sides: the driver sends no data
// frame, so the bootloader takes the next bytes as a new command.
TEST_F(BootloaderEndToEnd, NackOnAWriteAddressFailsThatBlockOnly) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    ASSERT_EQ(driver().stm32_erase_pages(session, 0, 4), 0);

    const uint32_t refused = kFlash + 2 * kBlock;
    BootloaderFault fault;
    fault.command = 0x31;
    fault.address = refused;
    fault.stage = BootloaderStage::Address;
    fault.count = 1;
    emu->addBootloaderFault(Processor::Module, fault);

    const Bytes image = pseudoRandom(4 * kBlock, 3);
    std::vector<int> results;
    for (uint32_t i = 0; i < 4; ++i) {
        results.push_back(driver().stm32_write_block(session, kFlash + i * kBlock, image.data() + i * kBlock, kBlock));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, -2, 0}));
    Bytes back = readBack(session, kFlash, image.size());
    ASSERT_EQ(back.size(), image.size());
    EXPECT_EQ(Bytes(back.begin() + 2 * kBlock, back.begin() + 3 * kBlock), Bytes(kBlock, 0xFF));

    // Written once more, as the flash runner retries a failed block.
    ASSERT_EQ(driver().stm32_write_block(session, refused, image.data() + 2 * kBlock, kBlock), 0);
    EXPECT_EQ(readBack(session, kFlash, image.size()), image);
}

// The read-back itself can be wrong while the flash is right: only a second
// read or the bootloader's CRC over the flash tells.
TEST_F(BootloaderEndToEnd, CorruptReadBackIsCaughtByTheCrcCommand) {
    ASSERT_NO_FATAL_FAILURE(setBootloader(Processor::Module, kNewerCommands, 0x410));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    const Bytes image = pseudoRandom(2 * kBlock, 4);
    ASSERT_EQ(driver().stm32_erase_pages(session, 0, 1), 0);
    ASSERT_EQ(writeImage(session, kFlash, image), 0);

    BootloaderFault fault;
    fault.command = 0x11;
    fault.address = kFlash + kBlock;
    fault.action = BootloaderFaultAction::CorruptRead;
    fault.count = 1;
    emu->addBootloaderFault(Processor::Module, fault);

    // The software CRC runs over the corrupted read; the command over the flash.
    stm32_session readingOnly;
    readingOnly.commands.reset(new stm32_commands(*session.commands));
    readingOnly.commands->crc = kStm32NoCommand;
    readingOnly.device = session.device;
    uint32_t software = 0;
    uint32_t command = 0;
    ASSERT_EQ(driver().stm32_crc_range(readingOnly, kFlash, static_cast<uint32_t>(image.size()), &software), 0);
    ASSERT_EQ(driver().stm32_crc_range(session, kFlash, static_cast<uint32_t>(image.size()), &command), 0);
    EXPECT_EQ(command, crcOf(image));
    EXPECT_NE(software, command);
    EXPECT_EQ(readBack(session, kFlash, image.size()), image);
}

// Write protection refuses erase and write until it is lifted; lifting it
// resets the chip, and only a new wake-up reaches the bootloader again.
TEST_F(BootloaderEndToEnd, WriteProtectionLiftedWithChipResetAndNewWakeUp) {
    const Bytes old = pseudoRandom(128 * kPage, 5);
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    emu->setWriteProtection(Processor::Module, true);
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));

    const Bytes image = pseudoRandom(kBlock, 6);
    EXPECT_EQ(driver().stm32_erase_pages(session, 0, 1), -2);
    EXPECT_EQ(driver().stm32_write_block(session, kFlash, image.data(), kBlock), -2);
    EXPECT_EQ(emu->flash(Processor::Module), old);

    ASSERT_EQ(driver().stm32_unprotect_write(session), 0);
    EXPECT_TRUE(eventually([&] { return emu->bootloaderState(Processor::Module).resets == 1; }));
    EXPECT_FALSE(emu->bootloaderState(Processor::Module).awake);
    EXPECT_TRUE(emu->bootloaderState(Processor::Module).writeProtectedPages.empty());
    // Asleep after the reset: a command is not answered.
    Bytes data(4);
    EXPECT_EQ(driver().stm32_read_block(session, kFlash, data.data(), 4), -2);

    ASSERT_NO_FATAL_FAILURE(openSession(session));
    ASSERT_EQ(driver().stm32_erase_pages(session, 0, 1), 0);
    ASSERT_EQ(driver().stm32_write_block(session, kFlash, image.data(), kBlock), 0);
    EXPECT_EQ(readBack(session, kFlash, kBlock), image);
}

// Readout protection refuses reads; lifting it wipes the flash and resets the
// chip; after a new wake-up the flash reads erased and takes an image.
TEST_F(BootloaderEndToEnd, ReadoutProtectionOnAndOff) {
    ASSERT_TRUE(emu->setFlash(Processor::Module, pseudoRandom(128 * kPage, 9)));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));

    ASSERT_EQ(driver().stm32_protect_readout(session), 0);
    ASSERT_TRUE(eventually([&] { return emu->bootloaderState(Processor::Module).readoutProtected; }));
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    Bytes data(kBlock);
    EXPECT_EQ(driver().stm32_read_block(session, kFlash, data.data(), kBlock), -2);
    uint32_t crc = 0;
    EXPECT_EQ(driver().stm32_crc_range(session, kFlash, kBlock, &crc), -2);

    ASSERT_EQ(driver().stm32_unprotect_readout(session), 0);
    ASSERT_TRUE(eventually([&] { return !emu->bootloaderState(Processor::Module).readoutProtected; }));
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    EXPECT_EQ(readBack(session, kFlash, kBlock), Bytes(kBlock, 0xFF));
    const Bytes image = pseudoRandom(kBlock, 10);
    ASSERT_EQ(writeImage(session, kFlash, image), 0);
    EXPECT_EQ(readBack(session, kFlash, kBlock), image);
}

// The flash runner's retry after a failed session wakes the bootloader again.
TEST_F(BootloaderEndToEnd, UnansweredWakeUpFailsOnceAndTheRetryOpensTheSession) {
    BootloaderFault fault;
    fault.command = 0x7F;
    fault.action = BootloaderFaultAction::NoAnswer;
    fault.count = 1;
    emu->addBootloaderFault(Processor::Module, fault);
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    EXPECT_EQ(driver().stm32_start_session(session, true), -2);
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    EXPECT_EQ(session.productId, 0x410);
}

// A GO whose address is refused fails; the GO sent once more without waiting
// starts the program all the same, and its unread answers do not disturb the
// first query in normal framing.
TEST_F(BootloaderEndToEnd, RefusedGoFollowedByTheUncheckedOne) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    BootloaderFault fault;
    fault.command = 0x21;
    fault.stage = BootloaderStage::Address;
    fault.count = 1;
    emu->addBootloaderFault(Processor::Module, fault);
    EXPECT_EQ(driver().stm32_jump(session, kFlash), -2);
    EXPECT_EQ(emu->lineOwner(), LineOwner::ModuleBootloader);
    EXPECT_EQ(driver().stm32_jump_unchecked(session, kFlash), -1);
    ASSERT_NO_FATAL_FAILURE(expectApplicationAnswers());
}

// Nothing answers after the hand-over: the session fails within its wait and
// the device, powered off and on, answers in its normal mode.
TEST_F(BootloaderEndToEnd, AbsentBootloaderFailsTheWakeUpCleanly) {
    BootloaderSettings settings = emu->bootloaderSettings(Processor::Base);
    settings.present = false;
    ASSERT_TRUE(emu->setBootloaderSettings(Processor::Base, settings));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Base));

    stm32_session session;
    testing::internal::CaptureStderr();
    const int r = driver().stm32_start_session(session, true);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, -2);
    EXPECT_NE(diagnostics.find("Failed to init device.\n"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("VM: stm32_send_init_seq failed\n"), std::string::npos) << diagnostics;
    EXPECT_EQ(driver().stm32_send_init_seq(), -2);

    emu->powerCycle();
    ASSERT_NO_FATAL_FAILURE(expectApplicationAnswers());
}

// A part the device table does not know: the session fails and points to the
// end record, and the bootloader still takes commands.
TEST_F(BootloaderEndToEnd, UnknownProductIdFailsTheSession) {
    BootloaderSettings settings = emu->bootloaderSettings(Processor::Module);
    settings.reportedProductId = 0x999;
    ASSERT_TRUE(emu->setBootloaderSettings(Processor::Module, settings));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));

    stm32_session session;
    testing::internal::CaptureStderr();
    const int r = driver().stm32_start_session(session, true);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, -2);
    EXPECT_EQ(session.productId, 0x999);
    ASSERT_NE(session.device, nullptr);
    EXPECT_EQ(session.device->id, 0);
    EXPECT_NE(diagnostics.find("Unknown/unsupported device (Device ID: 0x999)\n"), std::string::npos)
        << diagnostics;
    EXPECT_EQ(driver().stm32_jump(session, kFlash), 0);
    ASSERT_NO_FATAL_FAILURE(expectApplicationAnswers());
}

// A slow erase is waited for up to its own time-out (5 s a page, 35 s for a
// mass erase), not the 2 s of an ordinary answer.
TEST_F(BootloaderEndToEnd, SlowEraseWithinItsTimeOut) {
    BootloaderSettings settings = emu->bootloaderSettings(Processor::Module);
    settings.eraseDelayMs = 3000;
    ASSERT_TRUE(emu->setBootloaderSettings(Processor::Module, settings));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    EXPECT_EQ(driver().stm32_erase_pages(session, 0, 1), 0);
    EXPECT_EQ(driver().stm32_erase_pages(session, 0, KalmeroDriver::kStm32WholeFlash), 0);
    Bytes data(4);
    EXPECT_EQ(driver().stm32_read_block(session, kFlash, data.data(), 4), 0);
    // Lifting readout protection erases the flash too.
    EXPECT_EQ(driver().stm32_unprotect_readout(session), 0);
}

// An erase that outlasts its time-out fails; its late ACK, once there, is not
// taken for the answer to the next command.
TEST_F(BootloaderEndToEnd, EraseBeyondItsTimeOutFailsAndItsLateAckIsDropped) {
    BootloaderSettings settings = emu->bootloaderSettings(Processor::Module);
    settings.eraseDelayMs = 6000;  // one page may take 5 s
    ASSERT_TRUE(emu->setBootloaderSettings(Processor::Module, settings));
    ASSERT_TRUE(emu->setFlash(Processor::Module, pseudoRandom(kPage, 11)));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    stm32_session session;
    ASSERT_NO_FATAL_FAILURE(openSession(session));

    EXPECT_EQ(driver().stm32_erase_pages(session, 0, 1), -2);
    size_t queued = 0;
    ASSERT_EQ(driver().waitForData(1, 4000, &queued), 0);  // the late ACK
    Bytes data(kBlock);
    ASSERT_EQ(driver().stm32_read_block(session, kFlash, data.data(), kBlock), 0);
    EXPECT_EQ(data, Bytes(kBlock, 0xFF));  // the erase itself was done
}

}  // namespace
