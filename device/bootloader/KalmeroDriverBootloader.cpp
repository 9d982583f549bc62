// The STM32 system bootloader protocol over the driver's link: a command is a
// code and its complement, answered by ACK or NACK; addresses go most
// significant byte first with an XOR check byte; data blocks carry a length
// byte and an XOR check byte. Each frame is written under the command lock,
// which is not held while an answer is awaited.
#include "KalmeroDriver.h"

#include "Clock.h"
#include "Serial.h"
#include "Stm32Crc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace kalmero {

namespace {

constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
// Goes out alone, with no complement byte, unlike a command; stm32_send_init_seq is its one user.
constexpr uint8_t kWakeUp = 0x7F;

// These codes are fixed here because they are needed before, or apart from, the table in the
// session: the first two are sent while the table is still being built, and the erase code decides
// which frame layout the erase methods use.
constexpr uint8_t kGet = 0x00;
constexpr uint8_t kGetVersion = 0x01;
constexpr uint8_t kStandardErase = 0x43;

// Serves as the wait for data bytes and also as the wait for an acknowledgement when a caller
// passes a time-out of 0.
constexpr uint32_t kAnswerTimeoutMs = 2000;
constexpr uint32_t kBlockAckTimeoutMs = 1000;
constexpr uint32_t kProtectAckTimeoutMs = 1000;
constexpr uint32_t kLongAckTimeoutMs = 35000;
// Multiplied by the pages in one frame. The largest group, 512 pages, gives 2560000 ms, which
// still fits the 32-bit time-out.
constexpr uint32_t kPageEraseMsPerPage = 5000;
// Blocks travel with their length minus one in a single byte, so 0xFF stands for 256 and nothing
// longer can be expressed.
constexpr uint32_t kMaxBlock = 256;
constexpr uint32_t kMaxExtendedGroup = 512;
// The standard erase's count byte is pages - 1, and 0xFF there means a mass
// erase: one frame carries at most 255 pages.
constexpr uint32_t kMaxStandardGroup = 255;
constexpr uint64_t kExtendedPageLimit = 0x10000;  // page numbers travel in two bytes
constexpr uint64_t kStandardPageLimit = 0x100;    // ... or in one
constexpr uint32_t kErasePageRangeEnd = 0xFFFF;
// The largest reply stm32_read_reply can store: one length byte of up to 255, then that number
// plus one, 256 bytes.
constexpr size_t kReplyBufferSize = 257;
constexpr auto kJumpPause = std::chrono::milliseconds(10);
constexpr uint32_t kResetStackPointer = 0x20002000;

// Store a value into a register, then loop forever.
const uint8_t kStoreAndLoop[8] = {0x01, 0x49, 0x02, 0x4A, 0x0A, 0x60, 0xFE, 0xE7};
constexpr uint32_t kFlashControlRegister = 0x40022010;
constexpr uint32_t kOptionReloadBit = 0x00002000;
constexpr uint32_t kResetControlRegister = 0xE000ED0C;
constexpr uint32_t kSystemResetRequest = 0x05FA0004;

// A session that was never started has no table; it yields kStm32NoCommand, so callers report a
// missing command instead of following a null pointer.
uint8_t slot(const stm32_session& session, uint8_t stm32_commands::*field) {
    return session.commands ? (*session.commands).*field : kStm32NoCommand;
}

// Used for words that the chip itself reads from memory, which is little endian, while addresses
// in protocol frames go the other way round. 0x20002000 becomes 00 20 00 20.
void putLittleEndian(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The slot a code of the GET reply fills; nullptr for an unknown code.
uint8_t stm32_commands::*slotFor(uint8_t code) {
    // Several codes can share one slot because they are variants of the same operation; fillSlot
    // then decides which of them stays.
    switch (code) {
    case 0x00: return &stm32_commands::get;
    case 0x01: return &stm32_commands::getVersion;
    case 0x02: return &stm32_commands::getId;
    case 0x11: return &stm32_commands::read;
    case 0x21: return &stm32_commands::go;
    case 0x31: case 0x32: return &stm32_commands::write;
    case 0x43: case 0x44: case 0x45: return &stm32_commands::erase;
    case 0x63: case 0x64: return &stm32_commands::writeProtect;
    case 0x73: case 0x74: return &stm32_commands::writeUnprotect;
    case 0x82: case 0x83: return &stm32_commands::readoutProtect;
    case 0x92: case 0x93: return &stm32_commands::readoutUnprotect;
    case 0xA1: return &stm32_commands::crc;
    default: return nullptr;
    }
}

// The basic commands take their code as offered; for the others the newer
// (larger) code wins, so extended erase is preferred over the standard one.
void fillSlot(stm32_commands& commands, uint8_t stm32_commands::*field, uint8_t code) {
    uint8_t& current = commands.*field;
    const bool basic = field == &stm32_commands::get || field == &stm32_commands::getVersion ||
                       field == &stm32_commands::getId || field == &stm32_commands::read ||
                       field == &stm32_commands::go;
    // The empty slot needs its own test, since its marker is not a code and must not take part in
    // the size comparison. With 0x43 and 0x44 both offered, erase ends as 0x44 in whichever order
    // they come.
    if (basic || current == kStm32NoCommand || code > current) current = code;
}

void report(const char* text) {
    std::fputs(text, stderr);
}

}  // namespace

// ---------------------------------------------------------------- link helpers

// Not connected, or called from inside a running command on this thread: -2.
// Otherwise the scan thread is ended so that it reads nothing of the answers.
int KalmeroDriver::stm32Begin() {
    // The public steps call this again even when nested, so a link that is marked as disconnected
    // halfway ends the sequence at the next such step. Both tests come before the scan thread is
    // stopped, so a refused call leaves scanning alone.
    if (!isConnected || commandLock.heldByCurrentThread()) return -2;
    stopScanThread();
    return 0;
}

// The guard lasts for this one call, so a frame has to be passed whole: split over two calls, it
// would give up the lock in its middle and another thread could write in between.
int KalmeroDriver::stm32WriteFrame(const uint8_t* data, size_t size) {
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    return writeBytes(data, size) == 0 ? 0 : -2;
}

// Only writes; the caller must wait for the acknowledgement itself. 0x08001000 goes out as 08 00
// 10 00 with check byte 18. The CRC command sends its length through here too, as it has the same
// form.
int KalmeroDriver::stm32SendAddress(uint32_t address) {
    uint8_t frame[5];
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    frame[4] = frame[0] ^ frame[1] ^ frame[2] ^ frame[3];
    return stm32WriteFrame(frame, sizeof frame);
}

// Answer bytes that are not acknowledgements: all of them within the answer
// time-out, or a failure (without a second, blocking read).
int KalmeroDriver::stm32ReadAnswer(uint8_t* data, size_t size) {
    if (waitForData(size, kAnswerTimeoutMs, nullptr) != 0) return -2;
    return readBytes(data, size) == 0 ? 0 : -2;
}

// Folds a NACK and every other failure into -2, so the difference between them survives only in
// the message printed here. Code 0x01 is sent as 01 FE.
int KalmeroDriver::stm32CommandFrame(uint8_t code, uint32_t timeout, bool reportFailure) {
    if (stm32Begin() != 0) return -2;
    // Must come before the write: a byte left over from an earlier exchange would otherwise be
    // read as the answer to this command.
    dropStaleInput();
    const uint8_t frame[2] = {code, static_cast<uint8_t>(~code)};
    int r = stm32WriteFrame(frame, sizeof frame);
    if (r == 0) r = stm32_wait_ack(timeout);
    if (r == 0) return 0;
    if (reportFailure) {
        std::fprintf(stderr,
                     r == -1 ? "Got NACK from device on command 0x%02x\n"
                             : "Unexpected reply from device on command 0x%02x\n",
                     code);
    }
    return -2;
}

// ---------------------------------------------------------------- basics

// Time-out 0 means the usual answer wait. An answer that has not arrived when
// the time-out ends is a failure, also when it comes a moment later.
int KalmeroDriver::stm32_wait_ack(uint32_t timeout) {
    // Gives 0 for ACK, -1 for NACK and -2 for anything else, including no answer. Exactly one byte
    // is read, so data that follows the ACK stays in the input for stm32ReadAnswer.
    if (stm32Begin() != 0) return -2;
    if (timeout == 0) {
        if (waitForData(1, kAnswerTimeoutMs, nullptr) != 0) return -2;
    } else {
        const int64_t start = getHighResMillis();
        // A wait may end without data before the time is up, so it is repeated with what is left:
        // after 400 of 1000 ms the next wait gets 600. Testing the elapsed time first keeps the
        // remainder above zero, and only a result of -2 from the wait ends the loop early.
        for (;;) {
            const int64_t elapsed = getHighResMillis() - start;
            if (elapsed >= static_cast<int64_t>(timeout)) return -2;
            const int r = waitForData(1, static_cast<uint32_t>(timeout - elapsed), nullptr);
            if (r == 0) break;
            if (r == -2) return -2;
        }
    }
    uint8_t answer = 0;
    if (readBytes(&answer, 1) != 0) return -2;
    if (answer == kAck) return 0;
    return answer == kNack ? -1 : -2;
}

int KalmeroDriver::stm32_command(uint8_t code, uint32_t timeout) {
    return stm32CommandFrame(code, timeout, true);
}

// For tries that are expected to fail, as when stm32_probe_version tests a speed; the result is
// the same as that of stm32_command, without the message.
int KalmeroDriver::stm32_command_quiet(uint8_t code, uint32_t timeout) {
    return stm32CommandFrame(code, timeout, false);
}

// The buffer must have room for 257 bytes, because the device decides the length. The ACK that
// closes the reply is not read here: the caller has to take it with stm32_wait_ack before sending
// the next command.
int KalmeroDriver::stm32_read_reply(uint8_t code, uint8_t* buffer) {
    if (!buffer) return -2;
    if (stm32_command(code, 0) != 0) return -2;
    if (stm32ReadAnswer(buffer, 1) != 0) return -2;
    // The length byte is one less than the number of bytes behind it, so a value of 1 means two
    // more bytes to read, and even 0 means one.
    return stm32ReadAnswer(buffer + 1, static_cast<size_t>(buffer[0]) + 1);
}

int KalmeroDriver::stm32_send_init_seq() {
    if (stm32Begin() != 0) return -2;
    dropStaleInput();
    const uint8_t wakeUp = kWakeUp;
    uint8_t answer = 0;
    if (stm32WriteFrame(&wakeUp, 1) == 0 && stm32ReadAnswer(&answer, 1) == 0) {
        if (answer == kAck) return 0;
        // A NACK counts as success as well, since it still shows that a bootloader is answering on
        // this link.
        if (answer == kNack) {
            report("Warning: the interface was not closed properly.\n");
            return 0;
        }
    }
    report("Failed to init device.\n");
    return -2;
}

// ---------------------------------------------------------------- session

int KalmeroDriver::stm32_start_session(stm32_session& session, bool sendWakeUp) {
    if (stm32Begin() != 0) return -2;
    // The old table and device are dropped before anything is sent, so a start that fails halfway
    // does not leave the session describing an earlier chip.
    session.commands.reset(new stm32_commands());
    session.device = nullptr;
    stm32_commands& commands = *session.commands;

    if (sendWakeUp && stm32_send_init_seq() != 0) {
        report("VM: stm32_send_init_seq failed\n");
        std::fflush(stderr);
        return -2;
    }

    if (stm32_command(kGetVersion, 0) != 0) return -2;
    progressSignal(0);
    // This reply has a fixed size and no length byte, which is why it is not fetched with
    // stm32_read_reply.
    uint8_t versionBytes[3];
    if (stm32ReadAnswer(versionBytes, sizeof versionBytes) != 0) return -2;
    session.version = versionBytes[0];
    session.option1 = versionBytes[1];
    session.option2 = versionBytes[2];
    if (stm32_wait_ack(0) != 0) return -2;

    uint8_t buffer[kReplyBufferSize] = {};
    if (stm32_read_reply(kGet, buffer) != 0) return -2;
    session.bootloaderVersion = buffer[1];
    bool unknownSeen = false;
    // Byte 0 holds the length N, byte 1 the bootloader version, and the codes fill bytes 2 to N +
    // 1. With N = 11 the loop visits bytes 2 to 12, eleven codes.
    for (size_t i = 2; i <= static_cast<size_t>(buffer[0]) + 1; ++i) {
        const uint8_t code = buffer[i];
        if (auto field = slotFor(code)) {
            fillSlot(commands, field, code);
            continue;
        }
        // The first unknown code opens the bracket and later ones continue the list; the bracket
        // is closed after the loop.
        std::fprintf(stderr, unknownSeen ? ", 0x%2x" : "GET returns unknown commands (0x%2x", code);
        unknownSeen = true;
    }
    if (unknownSeen) report(")\n");
    if (stm32_wait_ack(0) != 0) return -2;

    if (commands.get == kStm32NoCommand || commands.getVersion == kStm32NoCommand ||
        commands.getId == kStm32NoCommand) {
        report("Error: bootloader did not returned correct information from GET command\n");
        return -2;
    }

    std::memset(buffer, 0, sizeof buffer);
    if (stm32_read_reply(commands.getId, buffer) != 0) return -2;
    // The cast makes a length byte of 255 wrap to 0, which the next test refuses together with a
    // one-byte ID. Whatever passes has at least the two bytes that the product ID is built from.
    const uint8_t idLength = static_cast<uint8_t>(buffer[0] + 1);
    if (idLength <= 1) {
        std::fprintf(stderr, "Only %d bytes sent in the PID, unknown/unsupported device\n",
                     static_cast<int>(idLength));
        return -2;
    }
    // The ID arrives with its high byte first: 04 10 gives 0x0410.
    session.productId = static_cast<uint16_t>(buffer[1] << 8 | buffer[2]);
    if (idLength > 2) {
        std::fprintf(stderr, "This bootloader returns %d extra bytes in PID:", static_cast<int>(idLength));
        for (size_t i = 2; i <= idLength; ++i) std::fprintf(stderr, " %02x", buffer[i]);
        report("\n");
    }
    if (stm32_wait_ack(0) != 0) return -2;

    session.device = stm32_find_device(session.productId);
    // The lookup marks an unknown chip by an entry with ID 0, and that entry stays in the session
    // after the failure. Code that uses the device later therefore has to test the ID as well as
    // the pointer, as stm32_reset_chip does.
    if (session.device->id != 0) return 0;
    std::fprintf(stderr, "Unknown/unsupported device (Device ID: 0x%03x)\n", session.productId);
    return -2;
}

// Fills in the version and option bytes only. The command table and the device are left as they
// were, so the memory and erase methods still depend on stm32_start_session.
int KalmeroDriver::stm32_probe_version(stm32_session& session, int speed) {
    if (stm32_command_quiet(kGetVersion, 0) != 0) return -2;
    std::fprintf(stdout, "succefful ACK/NACK at speed = %d\n", speed);
    uint8_t versionBytes[3];
    if (stm32ReadAnswer(versionBytes, sizeof versionBytes) != 0) return -2;
    session.version = versionBytes[0];
    session.option1 = versionBytes[1];
    session.option2 = versionBytes[2];
    return stm32_wait_ack(0) == 0 ? 0 : -2;
}

// ---------------------------------------------------------------- memory

int KalmeroDriver::stm32_read_block(stm32_session& session, uint32_t address, uint8_t* data,
                                    uint32_t length) {
    if (stm32Begin() != 0) return -2;
    // Zero has to be handled before the frame is built: length - 1 would wrap and its low byte,
    // 0xFF, would ask for 256 bytes.
    if (length == 0) return 0;
    if (length > kMaxBlock) {
        report("Error: READ length limit at 256 bytes\n");
        return -2;
    }
    if (!data) return -2;
    const uint8_t code = slot(session, &stm32_commands::read);
    if (code == kStm32NoCommand) {
        report("Error: READ command not implemented in bootloader.\n");
        return -2;
    }
    if (stm32_command(code, 0) != 0) return -2;
    if (stm32SendAddress(address) != 0 || stm32_wait_ack(0) != 0) return -2;
    // The length goes out as a byte and its complement, the same form as a command, so it is sent
    // as one: 256 bytes become FF 00. If this step fails, the message names the length byte as the
    // command.
    if (stm32_command(static_cast<uint8_t>(length - 1), 0) != 0) return -2;
    return stm32ReadAnswer(data, length);
}

int KalmeroDriver::stm32_write_block(stm32_session& session, uint32_t address, const uint8_t* data,
                                     uint32_t length) {
    if (stm32Begin() != 0) return -2;
    // As with reading, a length of zero cannot be expressed in the frame, so it succeeds here
    // without any traffic.
    if (length == 0) return 0;
    if (length > kMaxBlock || !data) return -2;
    if (address % 4 != 0) {
        report("Error: WRITE address must be 4 byte aligned\n");
        return -2;
    }
    const uint8_t code = slot(session, &stm32_commands::write);
    if (code == kStm32NoCommand) {
        report("Error: WRITE command not implemented in bootloader.\n");
        return -2;
    }
    if (stm32_command(code, 0) != 0) return -2;
    if (stm32SendAddress(address) != 0 || stm32_wait_ack(0) != 0) return -2;

    // The bootloader writes whole words: pad the block with erased bytes.
    const uint32_t padded = (length + 3) / 4 * 4;
    // Room for the length byte, up to 256 data bytes and the check byte. For 5 bytes of data,
    // padded is 8: the frame is 07, the 5 bytes, three times FF and the check, 10 bytes in all.
    uint8_t frame[kMaxBlock + 2];
    frame[0] = static_cast<uint8_t>(padded - 1);
    std::memcpy(frame + 1, data, length);
    std::memset(frame + 1 + length, 0xFF, padded - length);
    uint8_t check = 0;
    // Runs up to and including index padded, because the check byte covers the length byte as well
    // as the data.
    for (uint32_t i = 0; i <= padded; ++i) check ^= frame[i];
    frame[padded + 1] = check;
    if (stm32WriteFrame(frame, padded + 2) != 0) return -2;
    // This ACK comes after the block has been programmed, so it has its own time-out.
    return stm32_wait_ack(kBlockAckTimeoutMs) == 0 ? 0 : -2;
}

// ---------------------------------------------------------------- protection

int KalmeroDriver::stm32Protection(uint8_t code, const char* missing, const char* failed,
                                   uint32_t timeout) {
    if (stm32Begin() != 0) return -2;
    if (code == kStm32NoCommand) {
        report(missing);
        return -2;
    }
    if (stm32_command(code, 0) != 0) return -2;
    // The command is acknowledged twice: stm32_command took the ACK for its code, and this one
    // tells that the operation was carried out. Only a NACK here prints the text in failed; a
    // time-out or a stray byte returns -2 without it.
    const int r = stm32_wait_ack(timeout);
    if (r == 0) return 0;
    if (r == -1) report(failed);
    return -2;
}

int KalmeroDriver::stm32_unprotect_write(stm32_session& session) {
    return stm32Protection(slot(session, &stm32_commands::writeUnprotect),
                           "Error: WRITE UNPROTECT command not implemented in bootloader.\n",
                           "Error: Failed to WRITE UNPROTECT\n", kProtectAckTimeoutMs);
}

int KalmeroDriver::stm32_protect_write(stm32_session& session) {
    return stm32Protection(slot(session, &stm32_commands::writeProtect),
                           "Error: WRITE PROTECT command not implemented in bootloader.\n",
                           "Error: Failed to WRITE PROTECT\n", kProtectAckTimeoutMs);
}

// Lifting readout protection makes an STM32 erase its whole flash, so the program on the chip is
// lost and the second ACK can take long; hence the long time-out.
int KalmeroDriver::stm32_unprotect_readout(stm32_session& session) {
    return stm32Protection(slot(session, &stm32_commands::readoutUnprotect),
                           "Error: READOUT UNPROTECT command not implemented in bootloader.\n",
                           "Error: Failed to READOUT UNPROTECT\n", kLongAckTimeoutMs);
}

int KalmeroDriver::stm32_protect_readout(stm32_session& session) {
    return stm32Protection(slot(session, &stm32_commands::readoutProtect),
                           "Error: READOUT PROTECT command not implemented in bootloader.\n",
                           "Error: Failed to READOUT PROTECT\n", kProtectAckTimeoutMs);
}

// ---------------------------------------------------------------- erase

int KalmeroDriver::stm32_erase_all(stm32_session& session) {
    if (stm32Begin() != 0) return -2;
    const uint8_t code = slot(session, &stm32_commands::erase);
    if (code == kStm32NoCommand) {
        report("Error: ERASE command not implemented in bootloader.\n");
        return -2;
    }
    if (stm32_command(code, 0) != 0) {
        report("Can't initiate chip mass erase!\n");
        return -2;
    }
    // In the standard form a mass erase is the byte FF followed by its complement 00, which is
    // just what stm32_command sends.
    if (code == kStandardErase) return stm32_command(0xFF, kLongAckTimeoutMs) == 0 ? 0 : -2;

    // The extended form uses the two-byte code FFFF in place of a page count; the third byte is
    // its XOR check, FF ^ FF = 00.
    const uint8_t frame[3] = {0xFF, 0xFF, 0x00};
    if (stm32WriteFrame(frame, sizeof frame) == 0 && stm32_wait_ack(kLongAckTimeoutMs) == 0) return 0;
    report("Mass erase failed. Try specifying the number of pages to be erased.\n");
    return -2;
}

// One erase frame. Standard erase carries the count and each page number in
// one byte, extended erase in two; what does not fit is refused before
// anything is sent, since a truncated number would erase the wrong page and
// some counts read as special (mass) erase codes.
int KalmeroDriver::stm32_erase_page_group(stm32_session& session, uint32_t firstPage,
                                          uint32_t count) {
    if (stm32Begin() != 0) return -2;
    const uint8_t code = slot(session, &stm32_commands::erase);
    if (code == kStm32NoCommand) {
        report("Error: ERASE command not implemented in bootloader.\n");
        return -2;
    }
    // Must stay ahead of the frame: count - 1 would wrap, and the count field would then read as a
    // mass erase.
    if (count == 0) return 0;
    const bool standard = code == kStandardErase;
    const uint64_t groupLimit = standard ? kMaxStandardGroup : kMaxExtendedGroup;
    const uint64_t pageLimit = standard ? kStandardPageLimit : kExtendedPageLimit;
    // The sum is taken in 64 bits so that a huge first page cannot wrap round to a small one. In
    // the standard form, 56 pages from page 200 end exactly at the limit of 256 and pass, while 57
    // are refused.
    if (count > groupLimit || uint64_t{firstPage} + count > pageLimit) {
        std::fprintf(stderr, "Error: cannot erase %u pages from page %u in one frame\n", count,
                     firstPage);
        return -2;
    }
    if (stm32_command(code, 0) != 0) return -2;

    // Standard: count byte, one byte per page, check byte. Extended: two count bytes, two per
    // page, check byte. Pages 4 to 6 take 5 bytes as 02 04 05 06 05, or 9 bytes as 00 02 00 04 00
    // 05 00 06 05.
    const size_t frameSize = standard ? count + 2 : 2 * size_t{count} + 3;
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[frameSize]);
    if (!frame) return -2;
    size_t at = 0;
    const uint32_t last = count - 1;
    if (!standard) frame[at++] = static_cast<uint8_t>(last >> 8);
    frame[at++] = static_cast<uint8_t>(last);
    for (uint32_t page = firstPage; page < firstPage + count; ++page) {
        if (!standard) frame[at++] = static_cast<uint8_t>(page >> 8);
        frame[at++] = static_cast<uint8_t>(page);
    }
    uint8_t check = 0;
    for (size_t i = 0; i < at; ++i) check ^= frame[i];
    frame[at++] = check;

    // The ACK comes only after the whole group is erased, so the wait grows with the group: 3
    // pages may take 15 seconds.
    if (stm32WriteFrame(frame.get(), at) == 0 && stm32_wait_ack(count * kPageEraseMsPerPage) == 0) {
        return 0;
    }
    if (!standard) report("Page-by-page erase failed. Check the maximum pages your device supports.\n");
    return -2;
}

// Splits any range into frames for stm32_erase_page_group. The range is checked as a whole before
// the first frame, so a refused call erases nothing; a failure in a later frame leaves the earlier
// groups erased.
int KalmeroDriver::stm32_erase_pages(stm32_session& session, uint32_t firstPage, uint32_t count) {
    if (stm32Begin() != 0) return -2;
    if (count == 0) return 0;
    const uint8_t code = slot(session, &stm32_commands::erase);
    if (firstPage > kErasePageRangeEnd) {
        std::fprintf(stderr, "Error: page %u is beyond the erasable range\n", firstPage);
        return -2;
    }
    if (code == kStm32NoCommand) {
        report("Error: ERASE command not implemented in bootloader.\n");
        return -2;
    }
    // This count is a marker, not a number of pages, so it has to be resolved before the range
    // checks and the loop below, which calculate with count.
    if (count == kStm32WholeFlash) {
        if (!session.device) {
            report("Error: unknown device, cannot erase its flash\n");
            return -2;
        }
        if (!(session.device->flags & kStm32NoMassErase)) return stm32_erase_all(session);
        // The whole flash, page by page from its first page.
        const stm32_device& device = *session.device;
        // A device entry whose flash end is not above its start yields no pages, and the call then
        // succeeds without erasing.
        count = device.flashEnd > device.flashStart ? stm32_pages_to_cover(device, device.flashEnd) : 0;
        if (count == 0) return 0;
        // The caller's first page has no meaning for the whole flash and is replaced, as the count
        // was taken from the start of the flash.
        firstPage = 0;
    }
    if (uint64_t{firstPage} + count > kErasePageRangeEnd) {
        std::fprintf(stderr, "Error: pages %u to %llu are beyond the erasable range\n", firstPage,
                     static_cast<unsigned long long>(uint64_t{firstPage} + count - 1));
        return -2;
    }
    const bool standard = code == kStandardErase;
    // Checked for the whole range here, because stm32_erase_page_group sees one group at a time
    // and would refuse only after earlier groups were gone.
    if (standard && uint64_t{firstPage} + count > kStandardPageLimit) {
        std::fprintf(stderr,
                     "Error: standard erase reaches pages 0 to 255 only, not %u to %u\n",
                     firstPage, firstPage + count - 1);
        return -2;
    }
    const uint32_t groupLimit = standard ? kMaxStandardGroup : kMaxExtendedGroup;
    // Standard erase of pages 0 to 255 takes two frames, 255 pages and then page 255 alone; an
    // extended erase of 1300 pages goes as 512, 512 and 276.
    while (count > 0) {
        const uint32_t group = std::min(count, groupLimit);
        const int r = stm32_erase_page_group(session, firstPage, group);
        if (r != 0) return r;
        firstPage += group;
        count -= group;
    }
    return 0;
}

// ---------------------------------------------------------------- running code

int KalmeroDriver::stm32_jump(stm32_session& session, uint32_t address) {
    if (stm32Begin() != 0) return -2;
    const uint8_t code = slot(session, &stm32_commands::go);
    if (code == kStm32NoCommand) {
        report("Error: GO command not implemented in bootloader.\n");
        return -2;
    }
    if (stm32_command(code, 0) != 0) return -2;
    // GO is acknowledged once for the command and once for the address. The second ACK shows that
    // the jump was accepted, not that the program behind it works.
    if (stm32SendAddress(address) != 0) return -2;
    return stm32_wait_ack(0) == 0 ? 0 : -2;
}

// Sends the same two frames as stm32_jump but reads no answer, for a link on which none can be
// relied on.
int KalmeroDriver::stm32_jump_unchecked(stm32_session& session, uint32_t address) {
    if (stm32Begin() != 0) return -2;
    const uint8_t code = slot(session, &stm32_commands::go);
    if (code == kStm32NoCommand) {
        report("Error: GO command not implemented in bootloader.\n");
        return -2;
    }
    dropStaleInput();
    const uint8_t frame[2] = {code, static_cast<uint8_t>(~code)};
    if (stm32WriteFrame(frame, sizeof frame) != 0) return -2;
    // Takes the place of waiting for the ACK: it gives the bootloader time to accept the command
    // before the address follows.
    std::this_thread::sleep_for(kJumpPause);
    if (stm32SendAddress(address) != 0) return -2;
    // Not a NACK here: -1 says that both frames were written and the outcome is unknown, while -2
    // says that something could not be sent. This method never returns 0.
    return -1;
}

// The program is preceded by a vector table of two words (stack pointer and
// Thumb entry point just behind them), so GO to address runs it.
int KalmeroDriver::stm32_run_code(stm32_session& session, uint32_t address, const uint8_t* code,
                                  uint32_t size) {
    if (stm32Begin() != 0) return -2;
    if (address % 4 != 0) {
        report("Error: code address must be 4 byte aligned\n");
        return -2;
    }
    if (size > 0 && !code) return -2;
    std::vector<uint8_t> image;
    try {
        // Eight bytes are added for the two vector words; a failed allocation is turned into the
        // usual -2, so no exception for lack of memory leaves from here.
        image.resize(size_t{size} + 8);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    putLittleEndian(image.data(), kResetStackPointer);
    // The code starts 8 bytes after address, and bit 0 must be set to mark a Thumb entry point,
    // which makes 9: an image at 0x20001000 is entered through 0x20001009.
    putLittleEndian(image.data() + 4, address + 9);
    if (size > 0) std::memcpy(image.data() + 8, code, size);
    // Every piece but the last is a full 256 bytes, so each write address stays 4-byte aligned and
    // only the end can be padded. 300 bytes of code make an image of 308, written as 256 and 52.
    for (size_t offset = 0; offset < image.size(); offset += kMaxBlock) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(kMaxBlock, image.size() - offset));
        if (stm32_write_block(session, address + static_cast<uint32_t>(offset), image.data() + offset,
                              piece) != 0) {
            return -2;
        }
    }
    return stm32_jump(session, address);
}

// Resets the chip by running a tiny program from its RAM, which overwrites what was at ramStart
// but does not touch the flash. A result of 0 means that the jump was acknowledged; afterwards the
// bootloader session is over.
int KalmeroDriver::stm32_reset_chip(stm32_session& session) {
    if (stm32Begin() != 0) return -2;
    if (!session.device || session.device->id == 0) {
        report("Error: unknown device, cannot reset it\n");
        return -2;
    }
    // The device's flag selects which register the program writes: the flash control register to
    // reload the option bytes, or the system reset request.
    const bool optionLoad = (session.device->flags & kStm32ResetByOptionLoad) != 0;
    uint8_t program[16];
    std::memcpy(program, kStoreAndLoop, sizeof kStoreAndLoop);
    // The register address and the value for it sit directly behind the eight code bytes, at
    // offsets 8 and 12, and together they fill the 16-byte program.
    putLittleEndian(program + 8, optionLoad ? kFlashControlRegister : kResetControlRegister);
    putLittleEndian(program + 12, optionLoad ? kOptionReloadBit : kSystemResetRequest);
    return stm32_run_code(session, session.device->ramStart, program, sizeof program);
}

// ---------------------------------------------------------------- CRC

int KalmeroDriver::stm32_crc_command(stm32_session& session, uint32_t address, uint32_t length,
                                     uint32_t* crc) {
    if (stm32Begin() != 0) return -2;
    if (address % 4 != 0 || length % 4 != 0) {
        report("Start and end addresses must be 4 byte aligned\n");
        return -2;
    }
    if (!crc) return -2;
    const uint8_t code = slot(session, &stm32_commands::crc);
    if (code == kStm32NoCommand) {
        report("Error: CRC command not implemented in bootloader.\n");
        return -2;
    }
    if (stm32_command(code, 0) != 0) return -2;
    if (stm32SendAddress(address) != 0 || stm32_wait_ack(0) != 0) return -2;
    // The length has the same form as an address, four bytes and an XOR check. Its ACK is followed
    // by another one, which has to be read before the checksum or it would be taken for the first
    // byte of the answer.
    if (stm32SendAddress(length) != 0 || stm32_wait_ack(0) != 0) return -2;
    if (stm32_wait_ack(0) != 0) return -2;
    uint8_t answer[5];
    if (stm32ReadAnswer(answer, sizeof answer) != 0) return -2;
    // The fifth byte is the XOR of the four before it. On a mismatch the caller's value is left
    // untouched.
    if ((answer[0] ^ answer[1] ^ answer[2] ^ answer[3]) != answer[4]) return -2;
    *crc = static_cast<uint32_t>(answer[0]) << 24 | static_cast<uint32_t>(answer[1]) << 16 |
           static_cast<uint32_t>(answer[2]) << 8 | answer[3];
    return 0;
}

// Lets the device calculate when its bootloader has the CRC command; otherwise the memory is read
// back block by block and the checksum is calculated here, which needs the READ command.
int KalmeroDriver::stm32_crc_range(stm32_session& session, uint32_t address, uint32_t length,
                                   uint32_t* crc) {
    if (address % 4 != 0 || length % 4 != 0) {
        report("Start and end addresses must be 4 byte aligned\n");
        return -2;
    }
    if (!crc) return -2;
    if (slot(session, &stm32_commands::crc) != kStm32NoCommand) {
        return stm32_crc_command(session, address, length, crc);
    }
    // The start value of the STM32 CRC unit, so that both ways begin alike. It is also the result
    // for a length of 0, where the loop does not run and the division by length is never reached.
    uint32_t value = 0xFFFFFFFF;
    uint8_t piece[kMaxBlock];
    for (uint32_t done = 0; done < length;) {
        // As length is a multiple of 4 and so is the block limit, each piece holds whole words, as
        // the word-wise checksum needs. The running value is passed on from piece to piece, so
        // they must be taken in address order.
        const uint32_t size = std::min(length - done, kMaxBlock);
        const uint32_t at = address + done;
        if (stm32_read_block(session, at, piece, size) != 0) {
            std::fprintf(stderr, "Failed to read memory at address 0x%08x, target write-protected?\n", at);
            return -2;
        }
        value = stm32_crc32_words(value, piece, size);
        done += size;
        std::fprintf(stderr, "\rCRC address 0x%08x (%.2f%%) ", address + done,
                     100.0 / length * done);
        std::fflush(stderr);
    }
    report("Done.\n");
    *crc = value;
    return 0;
}

}  // namespace kalmero
