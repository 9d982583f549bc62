// The STM32 bootloader protocol of the driver, through a real pty against a
// scripted bootloader (or against nobody, where nothing may be sent).
#include "FakeBootloader.h"
#include "KalmeroDriver.h"
#include "PtyPair.h"
#include "Stm32Crc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using kalmero::KalmeroDriver;
using Options = FakeBootloader::Options;

// Base address that the tests add flash offsets to. With 1024-byte pages, page 2 starts at kFlash
// + 0x800.
constexpr uint32_t kFlash = 0x08000000;

// Repeatable pseudo-random bytes: each step multiplies and adds in 32-bit unsigned arithmetic,
// where wrap-around is well defined. The same size and seed give the same bytes, so a failure can
// be reproduced; size 0 gives an empty vector.
Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        // The byte comes from bits 16 to 23 because the lowest bits of such a generator repeat
        // after very few steps.
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// Consecutive page numbers as the fake records them: pageRange(512, 3) is 512, 513, 514. A count
// of 0 gives an empty list, which is how a recorded mass erase looks.
std::vector<uint32_t> pageRange(uint32_t first, uint32_t count) {
    std::vector<uint32_t> pages(count);
    for (uint32_t i = 0; i < count; ++i) pages[i] = first + i;
    return pages;
}

// Fixture with one pty, one connected driver and one session per test. Tests that loop over cases
// replace the fake but keep the other three, so unread bytes or old session values would carry
// over from one case to the next.
class BootloaderTest : public ::testing::Test {
protected:
    // The pty has to be open first, because the driver connects to the path it provides. A fatal
    // failure here makes gtest skip the test body.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pty.open(&error)) << error;
        ASSERT_EQ(driver.connect(pty.portPath().c_str(), 115200, true), 0);
    }

    // Runs after a failed ASSERT as well, so the fake is stopped before the members it works with
    // are destroyed.
    void TearDown() override { stopFake(); }

    // Builds the fake without starting it, so that a test can still fill its memory before run().
    // The previous fake is stopped before it is replaced, which also ends the life of any
    // reference returned earlier.
    FakeBootloader& startFake(Options options = Options()) {
        stopFake();
        fake.reset(new FakeBootloader(pty, std::move(options)));
        return *fake;
    }

    // Needs a preceding startFake(); until then the fake pointer is null.
    void run() { fake->start(); }

    // Stops the scripted bootloader; what it recorded may be read afterwards.
    void stopFake() {
        // The object is kept, not reset, because tests read its records after the stop. A test and
        // then TearDown may both come here, so stop() has to accept repeated calls; the null check
        // covers tests that create no fake.
        if (fake) fake->stop();
    }

    // Shortcut for tests that need nothing between building the fake and starting the session. A
    // failed ASSERT returns from this helper only, so the calling test carries on after it.
    void openSession(Options options = Options()) {
        startFake(std::move(options));
        run();
        ASSERT_EQ(driver.stm32_start_session(session, true), 0);
    }

    // A session as a successful start leaves it, for calls that must be
    // refused before anything reaches the line.
    void handMadeSession(uint8_t eraseCode = 0x44) {
        // A new table on each call keeps one case's erase code out of the next. The slots for CRC
        // and readout unprotection are left at their defaults, which the "not offered" cases
        // depend on.
        session.commands.reset(new stm32_commands());
        session.commands->read = 0x11;
        session.commands->write = 0x31;
        // Selects the erase variant under test: 0x43 for standard, 0x44 for extended, 0xFF for a
        // bootloader that offers neither.
        session.commands->erase = eraseCode;
        session.commands->go = 0x21;
        session.device = stm32_find_device(0x410);
    }

    // One received byte is enough to disprove silence, so the wait is short and bounded. Call it
    // with no fake running: a running fake would take the bytes from the same pty.
    bool lineStaysQuiet() { return pty.receive(1, 50).empty(); }

    // Declared first and therefore destroyed last, after the fake and the driver that use it.
    PtyPair pty;
    KalmeroDriver driver;
    std::unique_ptr<FakeBootloader> fake;
    stm32_session session;
};

TEST_F(BootloaderTest, SessionReadsVersionCommandsAndDevice) {
    std::vector<unsigned> progress;
    // Connected before the session starts; otherwise the progress value sent during the start
    // would be missed.
    driver.progressSignal.connect([&](unsigned char v) { progress.push_back(v); });
    openSession();
    EXPECT_EQ(session.version, 0x31);
    EXPECT_EQ(session.bootloaderVersion, 0x31);
    EXPECT_EQ(session.productId, 0x410);
    ASSERT_NE(session.device, nullptr);
    EXPECT_STREQ(session.device->name, "STM32F10xxx Medium-density");
    const stm32_commands& c = *session.commands;
    // Collecting the twelve slots in one array lets a single comparison show every code that
    // landed in a wrong slot.
    const uint8_t slots[] = {c.get,   c.getVersion,   c.getId,          c.read,
                             c.go,    c.write,        c.erase,          c.writeProtect,
                             c.writeUnprotect, c.readoutProtect, c.readoutUnprotect, c.crc};
    EXPECT_EQ(Bytes(std::begin(slots), std::end(slots)),
              (Bytes{0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0xA1}));
    EXPECT_EQ(progress, std::vector<unsigned>{0});
    stopFake();
    // The start asks for the version (0x01) before the command list (0x00) and the product id
    // (0x02). The wake-up byte is not recorded as a command.
    EXPECT_EQ(fake->commandsSeen, (Bytes{0x01, 0x00, 0x02}));
}

// Newer codes of one command win over older ones, in whatever order offered.
TEST_F(BootloaderTest, GetMergesCommandSlots) {
    struct Case {
        const char* name;
        Bytes extra;
        // Expected slot contents; 0xFF stands for a command that was not offered.
        uint8_t write, erase, readoutProtect;
    };
    // In these cases the higher code wins regardless of position. With 0x32, 0x31, 0x83, 0x82, the
    // later 0x31 must not replace 0x32, nor 0x82 replace 0x83.
    const Case cases[] = {
        {"erase then extended erase", {0x31, 0x43, 0x44}, 0x31, 0x44, 0xFF},
        {"extended erase then erase", {0x31, 0x44, 0x43}, 0x31, 0x44, 0xFF},
        {"standard erase only", {0x31, 0x43}, 0x31, 0x43, 0xFF},
        {"write and no-stretch write", {0x31, 0x32}, 0x32, 0xFF, 0xFF},
        {"no-stretch write first", {0x32, 0x31, 0x83, 0x82}, 0x32, 0xFF, 0x83},
        {"nothing but the basics", {}, 0xFF, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        // The three basic commands come first in each case, since a session cannot open without
        // GET ID.
        options.commands = {0x00, 0x01, 0x02};
        options.commands.insert(options.commands.end(), c.extra.begin(), c.extra.end());
        startFake(options);
        run();
        // The same session object is started again for each case. The last case expects 0xFF where
        // the one before it left 0x32 and 0x83, so a start must not keep old slots.
        ASSERT_EQ(driver.stm32_start_session(session, true), 0);
        EXPECT_EQ(session.commands->write, c.write);
        EXPECT_EQ(session.commands->erase, c.erase);
        EXPECT_EQ(session.commands->readoutProtect, c.readoutProtect);
        EXPECT_EQ(session.commands->read, 0xFF);
    }
}

TEST_F(BootloaderTest, SessionOpeningOutcomes) {
    struct Case {
        const char* name;
        Bytes commands;
        Bytes productId;
        uint8_t wakeUpAnswer;
        int result;
        // The complete stderr text, compared exactly; a changed word or an additional line fails
        // the case.
        std::string message;
    };
    const Bytes basics{0x00, 0x01, 0x02, 0x11};
    // Unknown codes are gathered into one message and do not stop the start, even when 0x02
    // follows one of them. A NACK to the wake-up is accepted with a warning, while any other wrong
    // byte fails. A product id needs at least two bytes; further ones are reported and tolerated.
    const Case cases[] = {
        {"unknown command code", {0x00, 0x01, 0x56, 0x02, 0x57}, {0x04, 0x10}, 0x79, 0,
         "GET returns unknown commands (0x56, 0x57)\n"},
        {"wake-up answered by NACK", basics, {0x04, 0x10}, 0x1F, 0,
         "Warning: the interface was not closed properly.\n"},
        {"wake-up answered by noise", basics, {0x04, 0x10}, 0x42, -2,
         "Failed to init device.\nVM: stm32_send_init_seq failed\n"},
        {"no GET ID", {0x00, 0x01, 0x11}, {0x04, 0x10}, 0x79, -2,
         "Error: bootloader did not returned correct information from GET command\n"},
        {"unknown product", basics, {0x09, 0x99}, 0x79, -2,
         "Unknown/unsupported device (Device ID: 0x999)\n"},
        {"one-byte product id", basics, {0x04}, 0x79, -2,
         "Only 1 bytes sent in the PID, unknown/unsupported device\n"},
        {"product id with extra bytes", basics, {0x04, 0x10, 0xAB}, 0x79, 0,
         "This bootloader returns 3 extra bytes in PID: 10 ab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.commands = c.commands;
        options.productId = c.productId;
        options.wakeUpAnswer = c.wakeUpAnswer;
        startFake(options);
        run();
        testing::internal::CaptureStderr();
        // The result is kept and checked after the capture has ended, so that gtest's own failure
        // text does not mix with the message being compared.
        const int result = driver.stm32_start_session(session, true);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(message, c.message);
        // A finished exchange leaves nothing behind for the next case.
        stopFake();
        EXPECT_TRUE(lineStaysQuiet());
    }
}

// A failed start still fills in part of the session: the id 0x09, 0x99 is stored as 0x999, and the
// device points at the entry behind the last known one. A non-null device is therefore no proof of
// a supported chip.
TEST_F(BootloaderTest, UnknownProductPointsAtTheEndRecord) {
    Options options;
    options.productId = {0x09, 0x99};
    startFake(options);
    run();
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver.stm32_start_session(session, true), -2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(session.productId, 0x999);
    EXPECT_EQ(session.device, &stm32_devices[kStm32DeviceCount]);
}

// Five bytes are padded with 0xFF to eight, and the frame's first byte is the length minus one,
// here 7.
TEST_F(BootloaderTest, WriteFrameIsPaddedToWholeWords) {
    openSession();
    const Bytes data{0x10, 0x20, 0x30, 0x40, 0x50};
    ASSERT_EQ(driver.stm32_write_block(session, kFlash + 0x40, data.data(), 5), 0);
    stopFake();
    // The check byte is the XOR of the length byte, the data and the padding. Length and data give
    // 0x17, the three 0xFF reduce to one, and the result is 0xE8.
    const uint8_t check = 7 ^ 0x10 ^ 0x20 ^ 0x30 ^ 0x40 ^ 0x50 ^ 0xFF ^ 0xFF ^ 0xFF;
    ASSERT_EQ(fake->writeFrames.size(), 1u);
    EXPECT_EQ(fake->writeFrames[0], (Bytes{7, 0x10, 0x20, 0x30, 0x40, 0x50, 0xFF, 0xFF, 0xFF, check}));
    // The padding is written to memory too, so a short write also covers the rest of its last
    // word.
    EXPECT_EQ(fake->peek(kFlash + 0x40, 8), (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0xFF, 0xFF, 0xFF}));
}

// 256 bytes is the largest block, the most that a one-byte length minus one can express. The
// second read shows that reads need neither word alignment nor whole words: 0x400 + 255 is 0x4FF.
TEST_F(BootloaderTest, BlocksReadBackWhatWasWritten) {
    openSession();
    const Bytes data = pattern(256, 7);
    ASSERT_EQ(driver.stm32_write_block(session, kFlash + 0x400, data.data(), 256), 0);
    Bytes back(256);
    ASSERT_EQ(driver.stm32_read_block(session, kFlash + 0x400, back.data(), 256), 0);
    EXPECT_EQ(back, data);
    uint8_t one = 0;
    ASSERT_EQ(driver.stm32_read_block(session, kFlash + 0x4FF, &one, 1), 0);
    EXPECT_EQ(one, data[255]);
}

// Calls that the bootloader could not carry out, or that would damage the
// wrong memory, are refused before any byte reaches the line.
TEST_F(BootloaderTest, RefusedCallsSendNothing) {
    using Call = std::function<int(KalmeroDriver&, stm32_session&)>;
    // Larger than the 257 bytes requested below, so even a call that was wrongly carried out would
    // stay inside the buffer.
    uint8_t buffer[300] = {};
    uint32_t crc = 0;
    struct Case {
        const char* name;
        uint8_t eraseCode;
        Call call;
        int result;
    };
    // Empty requests succeed without sending; the others fail with -2. The page sums matter:
    // 0xFFF0 + 0x20 is 0x10010, beyond 16 bits, and 1 + 0xFFFFFFFF wraps to 0, so a check of the
    // plain 32-bit sum would let it through. A standard erase is held to page 255, and 250 + 10
    // runs past it.
    const Case cases[] = {
        {"unaligned write", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_write_block(s, kFlash + 2, buffer, 4); }, -2},
        {"write of 257 bytes", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_write_block(s, kFlash, buffer, 257); }, -2},
        {"read of 257 bytes", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_read_block(s, kFlash, buffer, 257); }, -2},
        {"empty write", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_write_block(s, kFlash, buffer, 0); }, 0},
        {"empty read", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_read_block(s, kFlash, buffer, 0); }, 0},
        {"no pages", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_pages(s, 0, 0); }, 0},
        {"first page beyond 0xFFFF", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_pages(s, 0x10000, 1); }, -2},
        {"pages running past 0xFFFF", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_pages(s, 0xFFF0, 0x20); }, -2},
        {"count that wraps the range", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_pages(s, 1, 0xFFFFFFFF); }, -2},
        {"standard erase of 300 pages", 0x43, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_pages(s, 0, 300); }, -2},
        {"standard erase past page 255", 0x43, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_pages(s, 250, 10); }, -2},
        {"standard erase group of 256", 0x43, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_page_group(s, 0, 256); }, -2},
        {"extended erase group of 513", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_page_group(s, 0, 513); }, -2},
        {"erase without an erase command", 0xFF, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_pages(s, 0, 4); }, -2},
        {"mass erase without an erase command", 0xFF, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_erase_all(s); }, -2},
        {"unaligned CRC range", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_crc_range(s, kFlash + 1, 4, &crc); }, -2},
        {"CRC length not in words", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_crc_range(s, kFlash, 6, &crc); }, -2},
        {"unaligned code", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_run_code(s, 0x20000202, buffer, 8); }, -2},
        {"CRC command not offered", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_crc_command(s, kFlash, 4, &crc); }, -2},
        {"protection not offered", 0x44, [&](KalmeroDriver& d, stm32_session& s) { return d.stm32_unprotect_readout(s); }, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handMadeSession(c.eraseCode);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(driver, session), c.result);
        testing::internal::GetCapturedStderr();
        // Checked after each case, so stray bytes are reported under the name of the call that
        // sent them.
        EXPECT_TRUE(lineStaysQuiet());
    }
    // A session that never started has no command table.
    stm32_session empty;
    EXPECT_EQ(driver.stm32_read_block(empty, kFlash, buffer, 4), -2);
    EXPECT_EQ(driver.stm32_reset_chip(empty), -2);
    // The whole-flash marker must not bypass the check for a command table, which decides the
    // erase command to send.
    EXPECT_EQ(driver.stm32_erase_pages(empty, 0, KalmeroDriver::kStm32WholeFlash), -2);
    EXPECT_TRUE(lineStaysQuiet());
}

// 1200 pages become 512 + 512 + 176, starting at pages 0, 512 and 1024. The last group must carry
// only the remainder, or pages beyond the request would be erased.
TEST_F(BootloaderTest, ExtendedEraseSplitsIntoGroupsOf512) {
    openSession();
    ASSERT_EQ(driver.stm32_erase_pages(session, 0, 1200), 0);
    stopFake();
    ASSERT_EQ(fake->erases.size(), 3u);
    EXPECT_EQ(fake->erases[0].pages, pageRange(0, 512));
    EXPECT_EQ(fake->erases[1].pages, pageRange(512, 512));
    EXPECT_EQ(fake->erases[2].pages, pageRange(1024, 176));
    for (const auto& e : fake->erases) {
        EXPECT_EQ(e.code, 0x44);
    }
}

TEST_F(BootloaderTest, StandardEraseWithinItsOneByteRange) {
    Options options;
    // Leaves out 0x44, because the session would prefer extended erase if it were offered.
    options.commands = {0x00, 0x01, 0x02, 0x11, 0x31, 0x43};
    openSession(options);
    // A count byte of 0xFF would be a mass erase: 256 pages take two frames.
    ASSERT_EQ(driver.stm32_erase_pages(session, 0, 256), 0);
    // A range that does not start at 0 shows that the first page is added to the page numbers and
    // not just used for counting.
    ASSERT_EQ(driver.stm32_erase_pages(session, 10, 5), 0);
    stopFake();
    ASSERT_EQ(fake->erases.size(), 3u);
    EXPECT_EQ(fake->erases[0].pages, pageRange(0, 255));
    EXPECT_EQ(fake->erases[1].pages, pageRange(255, 1));
    EXPECT_EQ(fake->erases[2].pages, pageRange(10, 5));
}

// Pages 2 and 3 receive the same data and only page 2 is erased. Page 3 is there to catch an erase
// that hits the wrong page or one too many.
TEST_F(BootloaderTest, ErasedPagesReadAsErased) {
    openSession();
    const Bytes data = pattern(256, 3);
    ASSERT_EQ(driver.stm32_write_block(session, kFlash + 2 * 1024, data.data(), 256), 0);
    ASSERT_EQ(driver.stm32_write_block(session, kFlash + 3 * 1024, data.data(), 256), 0);
    ASSERT_EQ(driver.stm32_erase_pages(session, 2, 1), 0);
    Bytes back(256);
    ASSERT_EQ(driver.stm32_read_block(session, kFlash + 2 * 1024, back.data(), 256), 0);
    EXPECT_EQ(back, Bytes(256, 0xFF));
    ASSERT_EQ(driver.stm32_read_block(session, kFlash + 3 * 1024, back.data(), 256), 0);
    EXPECT_EQ(back, data);
}

// The whole-flash marker: a mass erase, or every page of the flash on chips
// that cannot mass-erase.
TEST_F(BootloaderTest, WholeFlashErase) {
    struct Case {
        const char* name;
        Bytes productId;
        uint8_t eraseCode;
        uint32_t firstPage;
        std::vector<uint32_t> pages;  // empty: a mass erase
    };
    // Product 0x416 stands for the chips without mass erase. Its 512 pages just fit one extended
    // group, so a single frame is expected there too. The start page 7 is ignored: the marker
    // means the whole flash, from page 0.
    const Case cases[] = {
        {"mass erase, extended", {0x04, 0x10}, 0x44, 0, {}},
        {"mass erase, standard", {0x04, 0x10}, 0x43, 0, {}},
        {"page by page", {0x04, 0x16}, 0x44, 0, pageRange(0, 512)},
        {"page by page from a later start", {0x04, 0x16}, 0x44, 7, pageRange(0, 512)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.commands = {0x00, 0x01, 0x02, c.eraseCode};
        options.productId = c.productId;
        // With 256-byte pages, the 512 pages of the page-by-page cases cover 128 KiB.
        options.pageSize = 256;
        openSession(options);
        EXPECT_EQ(driver.stm32_erase_pages(session, c.firstPage, KalmeroDriver::kStm32WholeFlash), 0);
        stopFake();
        ASSERT_EQ(fake->erases.size(), 1u);
        EXPECT_EQ(fake->erases[0].code, c.eraseCode);
        EXPECT_EQ(fake->erases[0].pages, c.pages);
    }
}

// An ACK that comes after its time-out fails the exchange, and is not taken
// for the answer to the next command.
TEST_F(BootloaderTest, LateAckFailsAndIsNotTakenForTheNextAnswer) {
    Options options;
    // The delay exceeds the time-out by 1500 ms, so a slow machine does not turn the late ACK into
    // a punctual one.
    options.writeAckDelayMs = 2500;  // the block's ACK is awaited for 1000 ms
    openSession(options);
    const Bytes data = pattern(16, 11);
    EXPECT_EQ(driver.stm32_write_block(session, kFlash, data.data(), 16), -2);
    // The fake works alongside the test, hence the polling. 500 rounds of 10 ms allow about five
    // seconds, after which the assertion below fails instead of the test hanging.
    for (int i = 0; i < 500 && !fake->delayedAckSent; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fake->delayedAckSent);
    // The late ACK must be there before the next command, or the test would
    // only show a race the discard cannot win.
    for (int i = 0; i < 500 && pty.queuedForProgram() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(pty.queuedForProgram(), 0u);
    Bytes back(16);
    ASSERT_EQ(driver.stm32_read_block(session, kFlash, back.data(), 16), 0);
    // The data arrived although the write reported -2, so a failed write does not mean unchanged
    // flash. Had the stale ACK been taken as an answer, the replies would be shifted by one byte.
    EXPECT_EQ(back, data);
}

// No fake is needed, since the test queues the answer itself. NACK has its own result, -1; a wrong
// byte and a time-out share -2.
TEST_F(BootloaderTest, AckWaitJudgesTheAnswerByte) {
    struct Case {
        const char* name;
        Bytes answer;
        int result;
    };
    const Case cases[] = {
        {"ACK", {0x79}, 0},
        {"NACK", {0x1F}, -1},
        {"other byte", {0x42}, -2},
        {"silence", {}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.answer.empty()) {
            ASSERT_TRUE(pty.writeAll(c.answer.data(), c.answer.size()));
        }
        // The answer is queued before the wait begins, so the wait must not discard pending input.
        // Dropping stale bytes belongs to the sending of a command.
        EXPECT_EQ(driver.stm32_wait_ack(300), c.result);
    }
}

TEST_F(BootloaderTest, CommandCrcAgreesWithSoftwareCrc) {
    Options options;
    // Built without openSession() because the memory must be filled before the fake runs. Four
    // zero bytes and 996 pattern bytes make up the 1000 bytes of the longest case.
    FakeBootloader& peer = startFake(options);
    peer.fill(kFlash, Bytes(4, 0x00));
    peer.fill(kFlash + 4, pattern(996, 5));
    run();
    ASSERT_EQ(driver.stm32_start_session(session, true), 0);

    struct Case {
        uint32_t address, length, expected;
    };
    // The empty range yields 0xFFFFFFFF, the start value of the CRC with no word fed into it.
    const Case cases[] = {
        {kFlash, 4, 0xC704DD7B},  // one zero word
        {kFlash, 1000, 0},        // expected: whatever the bootloader says
        {kFlash + 0x100, 0, 0xFFFFFFFF},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The slot decides how the range is computed: with 0xA1 the bootloader does it, without a
        // command the driver reads the memory and computes the CRC itself.
        session.commands->crc = 0xA1;
        uint32_t byCommand = 0;
        ASSERT_EQ(driver.stm32_crc_range(session, c.address, c.length, &byCommand), 0);
        session.commands->crc = kStm32NoCommand;
        // Starts at a different value from byCommand, so two outputs left untouched could not pass
        // as equal.
        uint32_t bySoftware = 1;
        ASSERT_EQ(driver.stm32_crc_range(session, c.address, c.length, &bySoftware), 0);
        EXPECT_EQ(bySoftware, byCommand);
        if (c.expected != 0) {
            EXPECT_EQ(byCommand, c.expected);
        }
    }
    const std::string progress = testing::internal::GetCapturedStderr();
    // The final progress line names the end of the range: 0x08000000 + 1000 is 0x080003e8.
    EXPECT_NE(progress.find("\rCRC address 0x080003e8 (100.00%) Done.\n"), std::string::npos) << progress;
    stopFake();
    // The software CRC read the range in blocks of at most 256 bytes.
    size_t reads = 0;
    for (uint8_t code : fake->commandsSeen) reads += code == 0x11;
    // The 4-byte range takes one read and the 1000-byte range four (3 x 256 + 232). The empty
    // range takes none, and neither do the runs using the CRC command.
    EXPECT_EQ(reads, 1u + 4u);
}

TEST_F(BootloaderTest, CrcAnswerWithABadCheckByteFails) {
    Options options;
    options.badCrcCheck = true;
    openSession(options);
    uint32_t crc = 0x12345678;
    EXPECT_EQ(driver.stm32_crc_command(session, kFlash, 16, &crc), -2);
    // The output is written only after the check byte has matched, so a failed call leaves the
    // caller's value as it was.
    EXPECT_EQ(crc, 0x12345678u);
}

TEST_F(BootloaderTest, ResetRunsAStoreProgramFromRam) {
    struct Case {
        Bytes productId;
        uint32_t ramStart;
        Bytes words;  // register and value, little-endian
    };
    // Two products with different RAM starts, registers and values, so a reset program fixed to
    // one chip would fail the other case.
    const Case cases[] = {
        {{0x04, 0x10}, 0x20000200, {0x0C, 0xED, 0x00, 0xE0, 0x04, 0x00, 0xFA, 0x05}},
        {{0x04, 0x42}, 0x20001800, {0x10, 0x20, 0x02, 0x40, 0x00, 0x20, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ramStart);
        Options options;
        options.productId = c.productId;
        openSession(options);
        ASSERT_EQ(driver.stm32_reset_chip(session), 0);
        stopFake();
        // The code starts 8 bytes into the image, and the lowest bit is set because Cortex-M
        // requires it for Thumb code. For 0x20000200 the entry is 0x20000209, stored as 09 02 00
        // 20.
        const uint32_t entry = c.ramStart + 9;
        Bytes image{0x00, 0x20, 0x00, 0x20, static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8),
                    static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 24),
                    0x01, 0x49, 0x02, 0x4A, 0x0A, 0x60, 0xFE, 0xE7};
        image.insert(image.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(fake->peek(c.ramStart, 24), image);
        // The jump goes to the start of the image, not to the entry: the chip takes its stack
        // pointer and entry address from the first two words there.
        EXPECT_EQ(fake->goAddresses, std::vector<uint32_t>{c.ramStart});
    }
}

TEST_F(BootloaderTest, UncheckedJumpLeavesNoAnswerBehind) {
    openSession();
    // The call returns -1 although the jump reaches the fake, as the recorded addresses show
    // below. Its result must not be read as a failed jump.
    EXPECT_EQ(driver.stm32_jump_unchecked(session, kFlash), -1);
    // Both ACKs are there before the next command, which must not take them
    // for its own.
    for (int i = 0; i < 500 && pty.queuedForProgram() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Two ACKs are due, one for the command and one for the address. With both queued, the next
    // jump has to discard more than a single byte.
    ASSERT_GE(pty.queuedForProgram(), 2u);
    EXPECT_EQ(driver.stm32_jump(session, kFlash + 0x100), 0);
    stopFake();
    EXPECT_EQ(fake->goAddresses, (std::vector<uint32_t>{kFlash, kFlash + 0x100}));
}

TEST_F(BootloaderTest, ProtectionCommands) {
    openSession();
    EXPECT_EQ(driver.stm32_unprotect_write(session), 0);
    EXPECT_EQ(driver.stm32_protect_write(session), 0);
    EXPECT_EQ(driver.stm32_unprotect_readout(session), 0);
    EXPECT_EQ(driver.stm32_protect_readout(session), 0);
    stopFake();
    // After the three commands of the start, each call adds just its own code, in call order. The
    // driver does not open a new session between them.
    EXPECT_EQ(fake->commandsSeen, (Bytes{0x01, 0x00, 0x02, 0x73, 0x63, 0x92, 0x82}));
}

// Uses plain TEST because the fixture would connect the driver. The calls must fail at once with
// -2 and not wait for an answer or touch a missing port.
TEST(BootloaderUnconnected, EveryOperationFails) {
    KalmeroDriver driver;
    stm32_session session;
    uint8_t buffer[300] = {};
    uint32_t crc = 0;
    EXPECT_EQ(driver.stm32_wait_ack(10), -2);
    EXPECT_EQ(driver.stm32_command(0x00), -2);
    EXPECT_EQ(driver.stm32_read_reply(0x00, buffer), -2);
    EXPECT_EQ(driver.stm32_send_init_seq(), -2);
    EXPECT_EQ(driver.stm32_start_session(session, true), -2);
    EXPECT_EQ(driver.stm32_read_block(session, kFlash, buffer, 4), -2);
    EXPECT_EQ(driver.stm32_write_block(session, kFlash, buffer, 4), -2);
    EXPECT_EQ(driver.stm32_erase_pages(session, 0, 4), -2);
    EXPECT_EQ(driver.stm32_jump(session, kFlash), -2);
    // Unlike on a connected line, where this call gives -1, the result here is -2 because nothing
    // could be sent.
    EXPECT_EQ(driver.stm32_jump_unchecked(session, kFlash), -2);
    EXPECT_EQ(driver.stm32_crc_command(session, kFlash, 4, &crc), -2);
}

}  // namespace
