/*
 * Carries out one flash operation through the STM32 bootloader. run checks the image or opens the
 * output before it contacts the device, starts the session, works out the range and refuses a
 * write that does not fit while the flash is still untouched; only then does it branch to the
 * operation. The stage pointer tells the caller how far the run came. Every return from run has
 * passed through release, which drops the session's commands and the caller's image and target, so
 * whatever still needs the device has to happen before that.
 */
#include "FlashRunner.h"

#include "FlashRunnerHost.h"
#include "KalmeroDriver.h"
#include "Settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

namespace {

// trunc(100 / total x done x 10): per mille of the work, as the bar shows it.
int perMille(uint64_t done, uint64_t total) {
    // A total of 0 gives 0 instead of a division by zero; 512 of 2048 bytes give 250.
    return total == 0 ? 0 : static_cast<int>(100.0 / static_cast<double>(total) * static_cast<double>(done) * 10.0);
}

// Keeps a page number computed in 64 bits from wrapping to a low page when it is narrowed.
uint32_t clampedPage(uint64_t page) {
    return page > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(page);
}

}  // namespace

FlashRunner::FlashRunner(kalmero::KalmeroDriver& driver, Settings& settings, FlashRunnerHost& host)
    : driver_(driver), settings_(settings), host_(host) {}

FlashRunner::~FlashRunner() = default;

bool FlashRunner::run(int32_t operation, int* stage, bool firstAttempt, const FirmwareImage* image,
                      FlashTarget* target) {
    // stage is written through at once and again up to the end of the run, so it must not be null
    // and must stay valid that long. image and target may be null.
    stage_ = stage;
    *stage_ = StageSetup;
    out_ = stdout;
    image_ = image;
    target_ = target;
    if (target_) target_->found = 0;
    // Session, device and the unprotect flag start afresh, so nothing from an earlier run on the
    // same object decides anything in this one.
    session_ = stm32_session();
    device_ = nullptr;
    writeUnprotectTried_ = false;
    // An operation outside the known numbers runs as None: the session is started, the range
    // computed, and the run ends with false.
    if (operation < None || operation > Crc) operation = None;

    // Done before the session starts, so an unusable image or output file is reported without a
    // byte sent to the device.
    if (!openImage(operation)) return false;

    setProgress(2);
    // The first attempt waits five seconds, 50 times 100 ms, while the bar climbs from 2 to 7: i /
    // 10 is an integer division, so it moves at every tenth turn.
    if (firstAttempt) {
        for (int i = 1; i <= 50; ++i) {
            host_.sleep(100);
            setProgress(2 + i / 10);
        }
    }

    // No message is shown here; the caller learns of the failure from the stage and the return
    // value.
    if (driver_.stm32_start_session(session_, settings_.initBootloader) != 0) {
        setProgress(0);
        release();
        *stage_ = StageSession;
        return false;
    }
    device_ = session_.device;
    if (target_) target_->found = session_.productId;
    setProgress(7);
    host_.appendLog(tr("init Version success"));
    // An expected product id of 0 accepts any processor. The comparison comes before the range is
    // computed, and before any path that could restart the program or change the flash.
    if (target_ && target_->productId != 0 && target_->productId != session_.productId)
        return refuseOtherProcessor();

    // This may also set skipErase in the settings, which writeImage looks at later.
    if (!FlashRange::compute(*device_, settings_, &range_)) {
        err("Address range exceeds flash size.\n");
        return refuseRange();
    }
    // Both checks belong before the branch: a refusal here can still start the old program,
    // because nothing has been erased.
    if (operation == Write && !imageFits()) return refuseRange();
    if (operation == Write && !bootsThisProcessor()) return refuseForeignProgram();
    *stage_ = StageReady;

    switch (operation) {
    case Read:
        return readRange();
    case Write:
        return writeImage();
    case WriteUnprotect:
    case ReadoutProtect:
    case ReadoutUnprotect:
        return protect(operation);
    case Erase:
        return eraseRange();
    case Crc:
        return computeCrc();
    default:
        return finalPhase(false);
    }
}

// ------------------------------------------------------------------ files

bool FlashRunner::openImage(int32_t operation) {
    // Creating the parser allocates memory; running out of it becomes a normal failure with a
    // message instead of an exception that leaves run.
    try {
        host_.processEvents();
        if (operation == Write) {
            // An empty image would only erase the flash and then report success.
            if (!image_ || image_->empty()) {
                err("No image to write\n");
                return fail(StageSetup, tr("打开固件失败"));
            }
            out("Using Parser : %s\n", image_->kindName());
            std::fflush(out_);
            return true;
        }
        // Only a read has output; the other operations leave the named file alone.
        if (operation == Read && target_ && target_->readInto) {
            // readRange only appends, so bytes from an earlier read have to go first.
            target_->readInto->clear();
            return true;
        }
        if (operation == Read) return openRawOutput();
        return true;
    } catch (const std::bad_alloc&) {
        err("Raw BINARY ERROR Parser failed to initialize\n");
        return fail(StageSetup, tr("初始化固件失败"));
    }
}

bool FlashRunner::openRawOutput() {
    raw_ = std::make_unique<RawBinaryParser>();
    const RawBinaryParser::Status status = raw_->openOutput(settings_.imageFile);
    if (status != RawBinaryParser::Status::Ok) {
        reportRawError(status);
        return fail(StageSetup, tr("打开固件失败"));
    }
    // The image goes to the standard output: the runner's own lines must not
    // end up between its bytes.
    if (raw_->isStandardStream()) out_ = stderr;
    out("Using Parser : Raw BINARY\n");
    std::fflush(out_);
    return true;
}

void FlashRunner::reportRawError(RawBinaryParser::Status status) {
    if (status == RawBinaryParser::Status::InvalidFile) {
        err("Raw BINARY ERROR: %s\n", "Invalid File");
        return;
    }
    err("Raw BINARY ERROR: %s\n", "System Error");
    err("%s: %s\n", settings_.imageFile.c_str(), std::strerror(raw_->error()));
}

// An image larger than its range would be cut short without a word, and one
// built for another address would land where it does not belong.
bool FlashRunner::imageFits() {
    // A range whose end is not above its start has no room; without this test the unsigned
    // subtraction would wrap to a huge number.
    const uint64_t room = range_.end > range_.start ? range_.end - range_.start : 0;
    // With a range that starts at 0x08004000, an image built for 0x08000000 is refused even if its
    // size would fit.
    if (image_->startAddress() != range_.start) {
        err("Image built for 0x%08x does not start the range at 0x%08llx\n", image_->startAddress(),
            static_cast<unsigned long long>(range_.start));
        return false;
    }
    if (image_->size() <= room) return true;
    err("Image of %u bytes does not fit 0x%08llx-0x%08llx\n", image_->size(),
        static_cast<unsigned long long>(range_.start), static_cast<unsigned long long>(range_.end));
    return false;
}

// An image at the flash's start is the program this processor boots: its
// vector table must fit this processor, which only its bootloader names
// (the image was checked against the device table before).
bool FlashRunner::bootsThisProcessor() {
    // An image that starts anywhere else passes without the check, since its first two words need
    // not be a vector table.
    if (image_->startAddress() != device_->flashStart || image_->isProgramFor(*device_)) return true;
    err("Image with stack pointer 0x%08x and reset address 0x%08x is no program for %s\n",
        image_->initialStackPointer(), image_->resetAddress(), device_->name);
    return false;
}

// Nothing has been erased yet: the program already in flash is started
// again, which ends the bootloader session and lets the scanner scan. Only
// when the bootloader does not take the GO must the user cycle the power.
bool FlashRunner::restartOldProgram() {
    const bool restarted = driver_.stm32_jump(session_, device_->flashStart) == 0;
    out(restarted ? "starting execution done.\n" : "starting execution failed.\n");
    std::fflush(out_);
    return restarted;
}

bool FlashRunner::refuseRange() {
    // The restart has to come before fail, which releases the session that the jump needs. Its
    // result picks the message: only a failed restart asks for a power cycle.
    const bool restarted = restartOldProgram();
    return fail(StageRange, restarted ? tr("固件不匹配") : tr("固件不匹配, 请将雷达断电后重新上电"));
}

// The bootloader is not the processor the caller means to change: nothing
// about it is known, not even whether it holds a program to start, so it is
// left waiting as it was found. The caller says why.
bool FlashRunner::refuseOtherProcessor() {
    err("The bootloader names the processor 0x%03x, not 0x%03x\n", session_.productId, target_->productId);
    std::fflush(stderr);
    // Called without a text, so fail shows no message.
    return fail(StageRange);
}

// The caller's step before the flash changes; when it fails, nothing has
// changed and the program in flash runs again. The caller says why.
bool FlashRunner::allowChange() {
    // Without a target, or without a callback in it, the change counts as allowed.
    if (!target_ || !target_->beforeChange || target_->beforeChange(session_.productId)) return true;
    restartOldProgram();
    fail(StageRange);
    return false;
}

bool FlashRunner::refuseForeignProgram() {
    const QString processor = QString::fromLatin1(device_->name);
    // Restarted before fail for the same reason as in refuseRange; the device's name is taken
    // while the session still stands.
    const bool restarted = restartOldProgram();
    return fail(StageRange, restarted ? tr("固件不是这台雷达的处理器 (%1) 的程序, 闪存未擦除").arg(processor)
                                      : tr("固件不是这台雷达的处理器 (%1) 的程序, 闪存未擦除, 请将雷达断电后重新上电")
                                            .arg(processor));
}

// ------------------------------------------------------------------ read

bool FlashRunner::readRange() {
    *stage_ = StageTransfer;
    out("Memory read\n");
    host_.setProgressMaximum(kProgressMaximum);
    setProgress(0);
    std::fflush(out_);

    uint8_t buffer[kBlockSize];
    const uint64_t total = range_.end > range_.start ? range_.end - range_.start : 0;
    uint64_t done = 0;
    // The address is 64 bits wide because the end may be 4 GiB exactly: a 32-bit counter would
    // wrap to 0 and never reach it.
    for (uint64_t address = range_.start; address < range_.end; address += kBlockSize) {
        // The last piece is only as long as what is left of the range.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(range_.end - address, kBlockSize));
        if (driver_.stm32_read_block(session_, static_cast<uint32_t>(address), buffer, n) != 0) {
            err("Failed to read memory at address 0x%08x, target write-protected?\n", static_cast<uint32_t>(address));
            std::fflush(stderr);
            return fail(StageFlash);
        }
        // A buffer given by the caller takes precedence over the output file; openImage opens no
        // file in that case.
        if (target_ && target_->readInto) {
            target_->readInto->insert(target_->readInto->end(), buffer, buffer + n);
        } else if (!raw_ || !raw_->writeAll(buffer, n)) {
            err("Failed to write data to file\n");
            return fail(StageFile, tr("失败保存固件"));
        }
        // Counted after the bytes are stored, so the bar shows what was kept and not merely what
        // was read.
        done += n;
        setProgress(perMille(done, total));
    }
    out("Done.\n");
    return startPhase();
}

// ------------------------------------------------------------------ write

bool FlashRunner::writeImage() {
    *stage_ = StageTransfer;
    out("Write to memory\n");
    host_.setProgressMaximum(kProgressMaximum);
    setProgress(0);

    const uint64_t size = image_->size();
    // Has to stay ahead of the erase: on a refusal allowChange starts the old program again, which
    // must still be whole.
    if (!allowChange()) return false;
    // skipErase is set by the caller or by a range that starts outside the flash; a page count of
    // 0 leaves nothing to erase.
    if (settings_.skipErase == 0 && range_.pages != 0) {
        out("Erasing memory\n");
        const int erased = driver_.stm32_erase_pages(session_, range_.firstPage, range_.pages);
        host_.processEvents();
        if (erased != 0) {
            err("Failed to erase memory\n");
            std::fflush(stderr);
            // Unlike the refusals before it, this path does not try to start the old program, part
            // of which may be gone by now.
            return fail(StageFlash);
        }
        host_.sleep(800);
        host_.processEvents();
    }
    std::fflush(out_);
    if (size == 0 || range_.start >= range_.end) {
        out("Done.\n");
        return startPhase();
    }

    uint8_t block[kBlockSize];
    uint64_t address = range_.start;
    uint64_t offset = 0;
    while (address < range_.end && offset < size) {
        // The smallest of three limits: the room left in the range, one block, and the rest of the
        // image. The last one guarantees that copy delivers all the bytes asked for, so n is never
        // 0 and the loop moves on.
        const uint64_t wanted = std::min<uint64_t>({range_.end - address, kBlockSize, size - offset});
        const uint32_t n = image_->copy(static_cast<uint32_t>(offset), block, static_cast<uint32_t>(wanted));

        const uint32_t at = static_cast<uint32_t>(address);
        // Counts the rewrites after the first write: with a retryCount of 2, a block that keeps
        // reading back wrong is written three times before the run fails. Without verify, one
        // successful writeBlock is enough.
        for (int rewrites = 0;; ++rewrites) {
            // Only the block at offset 0 may try to lift the write protection. A failed write ends
            // the run at once; the retries here are for failed verification.
            if (!writeBlock(at, block, n, offset == 0)) return fail(StageBlock);
            if (!settings_.verify || verifyBlock(at, block, n)) break;
            if (rewrites >= settings_.retryCount) {
                // A block that never read back right is no written image.
                if (mismatchFound_) {
                    // Without a recorded mismatch, the block could not be read back at all, so
                    // there are no two values to show.
                    err("Failed to verify at address 0x%08x, expected 0x%02x and found 0x%02x\n", mismatchAddress_,
                        mismatchExpected_, mismatchActual_);
                } else {
                    err("Failed to verify at address 0x%08x\n", at);
                }
                std::fflush(stderr);
                return fail(StageBlock);
            }
            host_.processEvents();
        }

        address += n;
        offset += n;
        // Measured against the image's size and not the range, which may be longer than the image.
        setProgress(perMille(offset, size));
    }
    out("Done.\n");
    return startPhase();
}

// Tries a block twice. Between the two attempts the first block may lift the write protection,
// once per run: the flag keeps a rewrite after a failed verification from doing so again. Whether
// the unprotect and the new session worked is not judged here; the second write decides.
bool FlashRunner::writeBlock(uint32_t address, const uint8_t* data, uint32_t size, bool firstBlock) {
    if (driver_.stm32_write_block(session_, address, data, size) == 0) return true;
    if (firstBlock && !writeUnprotectTried_) {
        writeUnprotectTried_ = true;
        err("Failed to write memory at address 0x%08x, start write unprotecting\n", address);
        std::fflush(stderr);
        host_.processEvents();
        // An acknowledged unprotect restarts the chip, whose bootloader then
        // waits for a new wake-up before it answers anything.
        if (driver_.stm32_unprotect_write(session_) == 0) reopenSession();
        host_.processEvents();
    }
    host_.processEvents();
    if (driver_.stm32_write_block(session_, address, data, size) == 0) return true;
    err("Failed to write memory at address 0x%08x\n", address);
    std::fflush(stderr);
    return false;
}

// Reads the block back and compares it. An unreadable piece is read once
// more; lifting the readout protection here would wipe the whole flash, the
// pages outside this run's range included.
bool FlashRunner::verifyBlock(uint32_t address, const uint8_t* data, uint32_t size) {
    // Cleared on each call: if the read fails this time, a mismatch left from the previous attempt
    // would otherwise be reported as the cause.
    mismatchFound_ = false;
    uint8_t back[kBlockSize];
    for (uint32_t offset = 0; offset < size; offset += kBlockSize) {
        const uint32_t n = std::min(size - offset, kBlockSize);
        const uint32_t at = address + offset;
        if (driver_.stm32_read_block(session_, at, back + offset, n) != 0) {
            host_.processEvents();
            err("Failed to read memory at address 0x%08x, reading it again\n", at);
            std::fflush(stderr);
            if (driver_.stm32_read_block(session_, at, back + offset, n) != 0) {
                err("Failed to read memory at address 0x%08x\n", at);
                std::fflush(stderr);
                return false;
            }
        }
        host_.processEvents();
    }
    bool equal = true;
    // Only the first difference is recorded; the equal flag stops later ones from overwriting it
    // while the loop runs on to the end of the block.
    for (uint32_t i = 0; i < size; ++i) {
        if (back[i] != data[i] && equal) {
            equal = false;
            mismatchFound_ = true;
            mismatchAddress_ = address + i;
            mismatchExpected_ = data[i];
            mismatchActual_ = back[i];
        }
        host_.processEvents();
    }
    return equal;
}

// ------------------------------------------------------------------ other operations

bool FlashRunner::protect(int32_t operation) {
    settings_.resetAfter = false;
    if (operation == WriteUnprotect) {
        out("Write-unprotecting flash\n");
        // An acknowledged unprotect resets the chip, so the session has to be opened again before
        // startPhase can send a jump. The two readout commands below do not pass through
        // startPhase and send none.
        if (driver_.stm32_unprotect_write(session_) == 0) reopenSession();
        out("Done.\n");
        return startPhase();
    }
    if (operation == ReadoutProtect) {
        out("Read-Protecting flash\n");
        driver_.stm32_protect_readout(session_);
    } else {
        out("Read-UnProtecting flash\n");
        driver_.stm32_unprotect_readout(session_);
    }
    out("Done.\n");
    return finalPhase(false);
}

bool FlashRunner::eraseRange() {
    out("Erasing flash\n");
    // Flash is erased in whole pages, so the range must begin and end on page bounds. With 1 KiB
    // pages, 0x08000000 to 0x08000600 counts as two pages that end at 0x08000800; the ends differ
    // and nothing is erased. The whole-flash value is exempt because it is a marker and not a
    // number of pages to add up.
    if (range_.pages != FlashRange::kWholeFlash) {
        const uint64_t first = stm32_page_address(*device_, range_.firstPage);
        const uint64_t behind = stm32_page_address(*device_, clampedPage(uint64_t{range_.firstPage} + range_.pages));
        if (first != range_.start || behind != range_.end) {
            err("Specified start & length are invalid (must be page aligned)\n");
            return finalPhase(false);
        }
    }
    if (driver_.stm32_erase_pages(session_, range_.firstPage, range_.pages) != 0) {
        err("Failed to erase memory\n");
        return finalPhase(false);
    }
    return startPhase();
}

bool FlashRunner::computeCrc() {
    out("CRC computation\n");
    const uint64_t length = range_.end > range_.start ? range_.end - range_.start : 0;
    uint32_t crc = 0;
    // The driver takes 32-bit lengths; a longer one would lose its upper bits in the cast and give
    // the CRC of another range.
    if (length > UINT32_MAX ||
        driver_.stm32_crc_range(session_, static_cast<uint32_t>(range_.start), static_cast<uint32_t>(length), &crc) !=
            0) {
        err("Failed to read CRC\n");
        std::fflush(stderr);
        return finalPhase(false);
    }
    // The second address printed is the exclusive end, one behind the last byte covered.
    out("CRC(0x%08x-0x%08x) = 0x%08x\n", static_cast<uint32_t>(range_.start), static_cast<uint32_t>(range_.end), crc);
    return startPhase();
}

// Asks for the bootloader's wake-up whatever initBootloader says, because the chip has just been
// reset and the old session is no longer valid.
bool FlashRunner::reopenSession() {
    if (driver_.stm32_start_session(session_, true) == 0) return true;
    err("The bootloader did not answer again after its reset\n");
    std::fflush(stderr);
    return false;
}

// ------------------------------------------------------------------ end of a run

bool FlashRunner::startPhase() {
    if (settings_.execute) {
        // An address of 0 stands for the start of the flash. The choice is written back into the
        // settings.
        if (settings_.executeAddress == 0) settings_.executeAddress = device_->flashStart;
        if (driver_.stm32_jump(session_, settings_.executeAddress) == 0) {
            settings_.resetAfter = false;
            out("starting execution done.\n");
        } else {
            out("starting execution failed.\n");
        }
        driver_.stm32_jump_unchecked(session_, settings_.executeAddress);
    }
    std::fflush(out_);
    // The operation itself is complete at this point, so a program that did not start is only
    // reported in the output and does not change the result.
    return finalPhase(true);
}

bool FlashRunner::finalPhase(bool result) {
    // Waits four seconds, 20 times 200 ms, while the value goes from 1000 to 1004, one up at every
    // fifth turn.
    for (int i = 1; i <= 20; ++i) {
        host_.sleep(200);
        setProgress(1000 + i / 5);
    }
    release();
    // With both back at 0, a later run with these settings does not inherit the range. fail leaves
    // them alone, so a run that ends there can be repeated with the same range.
    settings_.startAddress = 0;
    settings_.length = 0;
    *stage_ = StageFinished;
    return result;
}

// The image and target belong to the caller and are only forgotten, while the output parser is
// destroyed. Output returns to stdout, since a switch to stderr lasts only as long as the image
// itself goes to the standard output.
void FlashRunner::release() {
    session_.commands.reset();
    image_ = nullptr;
    raw_.reset();
    target_ = nullptr;
    out_ = stdout;
}

// Returns false in every case, so that callers can end with it directly. Everything is released
// before the message is shown, and the stage is set by then too. An empty message shows nothing.
bool FlashRunner::fail(Stage stage, const QString& message) {
    release();
    *stage_ = stage;
    if (!message.isEmpty()) host_.showMessage(message);
    return false;
}

// Handles waiting events at every update, so code of the host can run in the middle of an
// operation, wherever the bar moves.
void FlashRunner::setProgress(int value) {
    host_.setProgressValue(value);
    host_.processEvents();
}

// Writes to out_, which is stderr while the image goes to the standard output. Arguments must
// match the format as for printf.
void FlashRunner::out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
}

// Goes to stderr whatever out_ is, so errors never mix with image bytes on the standard output.
void FlashRunner::err(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
