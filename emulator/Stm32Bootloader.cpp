/*
 * Emulates the serial side of an STM32 bootloader: feed() takes one byte at a time and appends the
 * replies to a list of answers. A state machine waits for the wake-up byte, then for a command and
 * its complement, then gathers the fixed-size pieces that command needs, each of which decides how
 * long the next one is. Accepted commands act on an emulated flash and RAM, and queued faults can
 * replace an answer with a NACK, silence or a power cut. The public methods that touch this state
 * take the mutex, which is not recursive, so the private helpers run with it already held and must
 * not call a locking method.
 */
#include "Stm32Bootloader.h"

#include <algorithm>

namespace emulator {

namespace {

constexpr uint8_t kWakeUp = 0x7F;
constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
// Equals the largest block a size byte can ask for: the byte holds the length less one, so 0xFF
// means 256.
constexpr uint32_t kMaxBlock = 256;

// Command bytes as they arrive on the line. The enum is unscoped so that its values compare
// directly with received bytes and fill byte vectors. In startCommand() each NoStretch code shares
// the case of its plain twin.
enum Code : uint8_t {
    kGet = 0x00,
    kGetVersion = 0x01,
    kGetId = 0x02,
    kRead = 0x11,
    kGo = 0x21,
    kWrite = 0x31,
    kWriteNoStretch = 0x32,
    kErase = 0x43,
    kExtendedErase = 0x44,
    kExtendedEraseNoStretch = 0x45,
    kWriteProtect = 0x63,
    kWriteProtectNoStretch = 0x64,
    kWriteUnprotect = 0x73,
    kWriteUnprotectNoStretch = 0x74,
    kReadoutProtect = 0x82,
    kReadoutProtectNoStretch = 0x83,
    kReadoutUnprotect = 0x92,
    kReadoutUnprotectNoStretch = 0x93,
    kCrc = 0xA1,
};

// XOR over the half-open range [begin, end). An empty range gives 0, and the caller must keep end
// within the vector.
uint8_t xorOf(const std::vector<uint8_t>& bytes, size_t begin, size_t end) {
    uint8_t x = 0;
    for (size_t i = begin; i < end; ++i) {
        x ^= bytes[i];
    }
    return x;
}

uint32_t bigEndian32(const std::vector<uint8_t>& bytes) {
    // The casts come before the shifts because a uint8_t is promoted to a signed int, where a
    // first byte of 0x80 or more shifted by 24 would reach the sign bit. At least four bytes must
    // be present.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// A four-byte value and its XOR, as addresses and CRC lengths travel.
bool checkedWord(const std::vector<uint8_t>& bytes, uint32_t* value) {
    // For example 08 00 00 00 08 passes and gives 0x08000000. On failure the caller's value is
    // left untouched.
    if (bytes.size() != 5 || xorOf(bytes, 0, 4) != bytes[4]) {
        return false;
    }
    *value = bigEndian32(bytes);
    return true;
}

}  // namespace

// Eleven commands, with the plain erase rather than the extended one and without the NoStretch
// forms or the CRC. A command missing from settings_.commands is refused even though
// startCommand() has a case for it.
std::vector<uint8_t> defaultBootloaderCommands() {
    return {kGet, kGetVersion, kGetId, kRead, kGo, kWrite, kErase, kWriteProtect, kWriteUnprotect, kReadoutProtect,
            kReadoutUnprotect};
}

Stm32Bootloader::Stm32Bootloader(uint16_t productId) {
    BootloaderSettings settings;
    settings.productId = productId;
    part_ = Stm32Part::find(productId);
    // An unknown product falls back to 0x410, and the settings are changed along with the part so
    // that the two keep agreeing.
    if (!part_) {
        part_ = Stm32Part::find(0x410);
        settings.productId = 0x410;
    }
    settings_ = settings;
    flash_ = std::make_unique<FlashMemory>(*part_);
    ram_.assign(part_->ramEnd - part_->ramStart, 0);
}

BootloaderSettings Stm32Bootloader::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

// Refuses an unknown product before anything has changed. The flash and RAM are replaced only when
// the part differs, so changing a delay or the command list keeps the contents.
bool Stm32Bootloader::setSettings(const BootloaderSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Stm32Part* part = Stm32Part::find(settings.productId);
    if (!part) {
        return false;
    }
    if (part != part_) {
        part_ = part;
        flash_ = std::make_unique<FlashMemory>(*part_);
        ram_.assign(part_->ramEnd - part_->ramStart, 0);
        // The marks described the flash that was just replaced; the new one counts as holding no
        // program.
        programming_ = false;
        blank_ = true;
    }
    settings_ = settings;
    return true;
}

BootloaderState Stm32Bootloader::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    BootloaderState state;
    state.awake = stage_ != Stage::Asleep;
    state.readoutProtected = readoutProtected_;
    // programming_ is set by erases and flash writes and cleared by an accepted Go or by loading a
    // whole flash, so an update that stops halfway keeps reporting a damaged application, even
    // across resets.
    state.applicationIntact = !programming_ && !blank_;
    state.writeProtectedPages = flash_->protectedPages();
    state.resets = resets_;
    return state;
}

void Stm32Bootloader::setReadoutProtection(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    readoutProtected_ = on;
}

void Stm32Bootloader::setWriteProtection(bool allPages) {
    std::lock_guard<std::mutex> lock(mutex_);
    flash_->setAllProtected(allPages);
}

void Stm32Bootloader::addFault(const BootloaderFault& fault) {
    // A count of 0 has to be dropped here: takeFault() uses up only positive counts, so a stored 0
    // would act like a negative one and never run out.
    if (fault.count == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

void Stm32Bootloader::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::vector<uint8_t> Stm32Bootloader::flash() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_->bytes();
}

bool Stm32Bootloader::setFlash(const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!flash_->load(data)) {
        return false;
    }
    // Only after a successful load, since the marks are derived from what the flash now holds.
    noteContent();
    return true;
}

bool Stm32Bootloader::loadFlash(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!flash_->loadFile(path, error)) {
        return false;
    }
    noteContent();
    return true;
}

// A flash put in place whole: a program unless its first word (the initial
// stack pointer) is erased.
void Stm32Bootloader::noteContent() {
    const std::vector<uint8_t> first = flash_->read(part_->flashStart, 4);
    // All four bytes must be 0xFF to count as erased; a single other byte makes it a program.
    blank_ = std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0xFF; });
    programming_ = false;
}

bool Stm32Bootloader::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // True between commands only. Half-received commands, in the Complement or Collect stage,
    // count as busy.
    return stage_ == Stage::Asleep || stage_ == Stage::Command;
}

bool Stm32Bootloader::holdsLineAfterPowerUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_.holdsLine && (programming_ || blank_);
}

bool Stm32Bootloader::saveFlash(const std::string& path, std::string* error) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_->saveFile(path, error);
}

// Reset from outside. It drops a half-received command and waits for a new wake-up byte, but keeps
// the memories, the protection, the faults and the programming mark. Unlike chipReset() it takes
// the lock and is not counted in resets_.
void Stm32Bootloader::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = Stage::Asleep;
    request_.clear();
}

// The reset a chip does by itself after its protection changes. Callers hold the mutex and must
// not run finishCommand() afterwards, as that would put the stage back to Command and leave the
// chip awake.
void Stm32Bootloader::chipReset() {
    ++resets_;
    stage_ = Stage::Asleep;
    request_.clear();
}

void Stm32Bootloader::finishCommand() {
    stage_ = Stage::Command;
    request_.clear();
    // Forgetting the address keeps a fault bound to one address from matching the next command
    // before that command has sent its own.
    haveAddress_ = false;
}

// Starts gathering the next piece. count is the full size request_ must reach, so a caller that
// puts earlier bytes back into request_ has to include them in need_. Since request_ is cleared
// here, those bytes must be copied beforehand.
void Stm32Bootloader::collect(Step step, size_t count) {
    stage_ = Stage::Collect;
    step_ = step;
    request_.clear();
    need_ = count;
}

bool Stm32Bootloader::offered(uint8_t code) const {
    return std::find(settings_.commands.begin(), settings_.commands.end(), code) != settings_.commands.end();
}

Stm32Bootloader::Event Stm32Bootloader::feed(uint8_t byte, std::vector<Answer>* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // answer() and the wake-up branch raise this flag deep inside the call. It is turned into an
    // event here, after feedLocked() returns, so that the Asleep stage set below wins over the
    // Command stage finishCommand() leaves. Answers already in out stay there.
    powerCut_ = false;
    const Event event = feedLocked(byte, out);
    if (powerCut_) {
        powerCut_ = false;
        stage_ = Stage::Asleep;
        request_.clear();
        return Event::PowerCut;
    }
    // Starting the program is taken as the end of an update, so the programming mark is dropped.
    if (event == Event::Go) {
        programming_ = false;
    }
    return event;
}

Stm32Bootloader::Event Stm32Bootloader::feedLocked(uint8_t byte, std::vector<Answer>* out) {
    if (!settings_.present) {
        return Event::None;
    }
    switch (stage_) {
    case Stage::Asleep:
        // Until the wake-up byte the chip does not know the line's rate; anything else is lost.
        if (byte != kWakeUp) {
            return Event::None;
        }
        // Recorded as the current command so that a fault can be bound to the wake-up byte itself.
        // The old address is dropped because neither kind of reset clears it.
        command_ = kWakeUp;
        haveAddress_ = false;
        // Each test uses up a matching fault, so the order matters: a power cut goes before
        // silence, and silence before a NACK. The last argument is true, so faults set for the
        // Final stage match here too.
        if (takeFault(BootloaderStage::Command, true, BootloaderFaultAction::PowerCut)) {
            powerCut_ = true;
            return Event::None;
        }
        if (takeFault(BootloaderStage::Command, true, BootloaderFaultAction::NoAnswer)) {
            return Event::None;  // stays asleep
        }
        // A NACK here is what an already awake bootloader says; it is awake either way.
        out->push_back(Answer{{takeFault(BootloaderStage::Command, true, BootloaderFaultAction::Nack) ? kNack : kAck}});
        stage_ = Stage::Command;
        return Event::None;
    case Stage::Command:
        if (byte == kWakeUp) {
            // Already awake: the wake-up is no command.
            out->push_back(Answer{{kNack}});
            return Event::None;
        }
        command_ = byte;
        stage_ = Stage::Complement;
        return Event::None;
    case Stage::Complement:
        // The cast is needed because ~ works on an int: for 0x11 the complement must be 0xEE, and
        // without the cast no byte would ever compare equal. Faults are not consulted for a
        // command refused here.
        if (byte != static_cast<uint8_t>(~command_) || !offered(command_)) {
            out->push_back(Answer{{kNack}});
            finishCommand();
            return Event::None;
        }
        return startCommand(out);
    case Stage::Collect:
        // need_ is the total size, so each byte is only stored until the last one arrives and
        // collected() handles the piece as a whole.
        request_.push_back(byte);
        if (request_.size() < need_) {
            return Event::None;
        }
        return collected(out);
    }
    return Event::None;
}

Stm32Bootloader::Event Stm32Bootloader::startCommand(std::vector<Answer>* out) {
    // Goes back to the Command stage first, so a case that simply returns is already finished.
    // Cases that need more bytes move on with collect() after their ACK.
    finishCommand();
    // While readout protection is on, commands that touch memory or protection get a NACK. Get,
    // Get Version, Get ID and Readout Unprotect pass true instead and are still answered.
    const bool open = !readoutProtected_;
    switch (command_) {
    case kGet: {
        if (!respond(BootloaderStage::Command, false, true, out)) {
            return Event::None;
        }
        // The first byte is the number of bytes that follow, less one. With the eleven default
        // commands it is 11, for the version byte and eleven codes.
        std::vector<uint8_t> data{static_cast<uint8_t>(settings_.commands.size()), settings_.version};
        data.insert(data.end(), settings_.commands.begin(), settings_.commands.end());
        out->push_back(Answer{data});
        respond(BootloaderStage::Final, true, true, out);
        return Event::None;
    }
    case kGetVersion:
        if (respond(BootloaderStage::Command, false, true, out)) {
            out->push_back(Answer{{settings_.version, 0x00, 0x00}});
            respond(BootloaderStage::Final, true, true, out);
        }
        return Event::None;
    case kGetId: {
        if (!respond(BootloaderStage::Command, false, true, out)) {
            return Event::None;
        }
        // A reported ID of zero or more replaces the real one in the answer only; the emulated
        // part stays the same. ID 0x410 is sent as 01 04 10, where 01 is again the byte count less
        // one.
        const uint16_t id = settings_.reportedProductId >= 0 ? static_cast<uint16_t>(settings_.reportedProductId)
                                                             : settings_.productId;
        out->push_back(Answer{{0x01, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}});
        respond(BootloaderStage::Final, true, true, out);
        return Event::None;
    }
    case kRead:
    case kGo:
    case kWrite:
    case kWriteNoStretch:
    case kCrc:
        if (respond(BootloaderStage::Command, false, open, out)) {
            // Four address bytes and their XOR.
            collect(Step::Address, 5);
        }
        return Event::None;
    case kErase:
        if (respond(BootloaderStage::Command, false, open, out)) {
            collect(Step::EraseHead, 1);
        }
        return Event::None;
    case kExtendedErase:
    case kExtendedEraseNoStretch:
        if (respond(BootloaderStage::Command, false, open, out)) {
            collect(Step::ExtendedEraseHead, 2);
        }
        return Event::None;
    case kWriteProtect:
    case kWriteProtectNoStretch:
        if (respond(BootloaderStage::Command, false, open, out)) {
            collect(Step::ProtectSize, 1);
        }
        return Event::None;
    case kWriteUnprotect:
    case kWriteUnprotectNoStretch: {
        if (!respond(BootloaderStage::Command, false, open, out)) {
            return Event::None;
        }
        // The fault is taken before the protection is changed, so an answer replaced by a fault
        // also means that the work was not done. The commands below that change memory or
        // protection follow the same order.
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        if (fault == AnswerFault::None) {
            flash_->setAllProtected(false);
        }
        if (answer(fault, true, out)) {
            chipReset();
        }
        return Event::None;
    }
    case kReadoutProtect:
    case kReadoutProtectNoStretch: {
        if (!respond(BootloaderStage::Command, false, open, out)) {
            return Event::None;
        }
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        if (fault == AnswerFault::None) {
            readoutProtected_ = true;
        }
        if (answer(fault, true, out)) {
            chipReset();
        }
        return Event::None;
    }
    case kReadoutUnprotect:
    case kReadoutUnprotectNoStretch: {
        if (!respond(BootloaderStage::Command, false, true, out)) {
            return Event::None;
        }
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        if (fault == AnswerFault::None) {
            // Lifting readout protection wipes the flash and the option bytes with it.
            flash_->setAllProtected(false);
            // Calls the flash directly rather than this class's eraseAll(), so parts with
            // noMassErase are wiped here as well.
            flash_->eraseAll();
            programming_ = true;
            readoutProtected_ = false;
        }
        // The delay is only attached to the answer; nothing waits here, and the state has already
        // changed when feed() returns.
        if (answer(fault, true, out, std::chrono::milliseconds(settings_.eraseDelayMs))) {
            chipReset();
        }
        return Event::None;
    }
    default:
        out->push_back(Answer{{kNack}});  // offered but not known: treat as not offered
        return Event::None;
    }
}

Stm32Bootloader::Event Stm32Bootloader::collected(std::vector<Answer>* out) {
    // A copy, because collect() and finishCommand() clear request_ while the cases below still
    // need its bytes.
    const std::vector<uint8_t> bytes = request_;
    const std::chrono::milliseconds eraseDelay(settings_.eraseDelayMs);
    switch (step_) {
    case Step::Address:
        return addressCollected(out);
    case Step::ReadLength: {
        // The byte holds the length less one: 0x00 reads one byte, and 0xFF with its complement
        // 0x00 reads 256. Only now can the whole range be checked, as the address step tested just
        // its first byte.
        const uint32_t length = static_cast<uint32_t>(bytes[0]) + 1;
        const bool ok = bytes[1] == static_cast<uint8_t>(~bytes[0]) && inMemory(address_, length);
        if (respond(BootloaderStage::Final, true, ok, out)) {
            std::vector<uint8_t> data = readMemory(address_, length);
            if (takeCorruption()) {
                // Inverts the first byte, so 0x12 goes out as 0xED. There is always one, as the
                // length is at least 1.
                data[0] = static_cast<uint8_t>(~data[0]);
            }
            out->push_back(Answer{data});
        }
        finishCommand();
        return Event::None;
    }
    case Step::WriteSize:
        // A size byte N announces N + 1 data bytes and a checksum. With N itself put back in front
        // the total is N + 3: for N = 3 that is six bytes, four of them data.
        collect(Step::WriteData, static_cast<size_t>(bytes[0]) + 2);
        request_.push_back(bytes[0]);  // the size takes part in the checksum
        need_ += 1;
        return Event::None;
    case Step::WriteData: {
        const std::vector<uint8_t> data(bytes.begin() + 1, bytes.end() - 1);
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        // The order of the tests matters: writeMemory() comes last, so a fault or a wrong checksum
        // leaves the memory as it was.
        const bool ok = fault == AnswerFault::None && xorOf(bytes, 0, bytes.size() - 1) == bytes.back() &&
                        writeMemory(address_, data);
        answer(fault, ok, out);
        finishCommand();
        return Event::None;
    }
    case Step::EraseHead:
        // 0xFF asks for a global erase and is followed only by its complement 0x00. Any other
        // value N starts a list of N + 1 page numbers.
        if (bytes[0] == 0xFF) {
            collect(Step::EraseAllCheck, 1);
            return Event::None;
        }
        // N, then N + 1 pages, then the checksum: N + 3 bytes in all. For N = 0 the list is three
        // bytes long and names one page.
        collect(Step::EraseList, static_cast<size_t>(bytes[0]) + 3);
        request_.push_back(bytes[0]);
        return Event::None;
    case Step::EraseAllCheck: {
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        const bool ok = fault == AnswerFault::None && bytes[0] == 0x00 && eraseAll();
        answer(fault, ok, out, eraseDelay);
        finishCommand();
        return Event::None;
    }
    case Step::EraseList: {
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        std::vector<uint32_t> pages;
        for (size_t i = 1; i + 1 < bytes.size(); ++i) {
            pages.push_back(bytes[i]);
        }
        const bool ok = fault == AnswerFault::None && xorOf(bytes, 0, bytes.size() - 1) == bytes.back() &&
                        erasePages(pages);
        answer(fault, ok, out, eraseDelay);
        finishCommand();
        return Event::None;
    }
    case Step::ExtendedEraseHead: {
        // Counts from 0xFFF0 up are special codes, followed by one checksum byte. A smaller count
        // N is followed by N + 1 two-byte page numbers and a checksum: for N = 0 that makes five
        // bytes including the count.
        const uint16_t count = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        if (count >= 0xFFF0) {
            collect(Step::ExtendedEraseSpecialCheck, 3);
        } else {
            collect(Step::ExtendedEraseList, 2 + 2 * (static_cast<size_t>(count) + 1) + 1);
        }
        // Puts the two count bytes back after collect() has cleared them; both sizes above include
        // them, and the checksum covers them.
        request_ = bytes;
        return Event::None;
    }
    case Step::ExtendedEraseSpecialCheck: {
        const uint16_t code = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        // Only the global erase: the emulated parts have one bank.
        const bool ok = fault == AnswerFault::None && xorOf(bytes, 0, 2) == bytes[2] && code == 0xFFFF && eraseAll();
        answer(fault, ok, out, eraseDelay);
        finishCommand();
        return Event::None;
    }
    case Step::ExtendedEraseList: {
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        std::vector<uint32_t> pages;
        // Starts after the count and stops before the checksum. With five bytes only i = 2 passes,
        // which gives one page.
        for (size_t i = 2; i + 2 < bytes.size(); i += 2) {
            pages.push_back(static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]));
        }
        const bool ok = fault == AnswerFault::None && xorOf(bytes, 0, bytes.size() - 1) == bytes.back() &&
                        erasePages(pages);
        answer(fault, ok, out, eraseDelay);
        finishCommand();
        return Event::None;
    }
    case Step::ProtectSize:
        collect(Step::ProtectList, static_cast<size_t>(bytes[0]) + 3);
        request_.push_back(bytes[0]);
        return Event::None;
    case Step::ProtectList: {
        const AnswerFault fault = takeAnswerFault(BootloaderStage::Final, true);
        bool ok = fault == AnswerFault::None && xorOf(bytes, 0, bytes.size() - 1) == bytes.back();
        // Turns a zero in the part's data into one page per sector, so that each code still covers
        // a page.
        const size_t perSector = std::max<size_t>(part_->pagesPerSector, 1);
        // The codes are all checked before the next loop sets anything, so one bad code leaves the
        // protection unchanged. With 4 pages per sector, code 2 covers pages 8 to 11.
        for (size_t i = 1; ok && i + 1 < bytes.size(); ++i) {
            ok = bytes[i] * perSector < flash_->pageCount();
        }
        for (size_t i = 1; ok && i + 1 < bytes.size(); ++i) {
            for (size_t page = bytes[i] * perSector; page < (bytes[i] + 1u) * perSector; ++page) {
                flash_->setPageProtected(static_cast<uint32_t>(page), true);
            }
        }
        if (answer(fault, ok, out)) {
            chipReset();
            // Returns without finishCommand(), which would wake the chip that was just reset.
            return Event::None;
        }
        finishCommand();
        return Event::None;
    }
    case Step::CrcLength: {
        uint32_t length = 0;
        const bool ok = checkedWord(bytes, &length) && length % 4 == 0 && inMemory(address_, length);
        // Two answers follow each other here, one for the length and one before the result. The &&
        // keeps the second from being sent, and its fault from being used up, when the first
        // fails.
        if (respond(BootloaderStage::Address, false, ok, out) && respond(BootloaderStage::Final, true, true, out)) {
            const uint32_t value = crc(address_, length);
            std::vector<uint8_t> data{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
            data.push_back(xorOf(data, 0, 4));
            out->push_back(Answer{data});
        }
        finishCommand();
        return Event::None;
    }
    }
    return Event::None;
}

Stm32Bootloader::Event Stm32Bootloader::addressCollected(std::vector<Answer>* out) {
    uint32_t address = 0;
    bool ok = checkedWord(request_, &address);
    address_ = address;
    // Set before the answers below, so that a fault bound to this address can already hit the
    // address step. With a wrong checksum no such fault matches.
    haveAddress_ = ok;
    switch (command_) {
    case kRead:
        if (respond(BootloaderStage::Address, false, ok && inMemory(address, 1), out)) {
            collect(Step::ReadLength, 2);
            return Event::None;
        }
        break;
    case kWrite:
    case kWriteNoStretch:
        // Writes and CRC runs must start on a word boundary, while Read and Go may start anywhere.
        // The length is not known yet, so only the first byte is tested here.
        if (respond(BootloaderStage::Address, false, ok && address % 4 == 0 && inMemory(address, 1), out)) {
            collect(Step::WriteSize, 1);
            return Event::None;
        }
        break;
    case kCrc:
        // Length 0 tests the start address alone; the range is checked once the length has
        // arrived.
        if (respond(BootloaderStage::Address, false, ok && address % 4 == 0 && inMemory(address, 0), out)) {
            collect(Step::CrcLength, 5);
            return Event::None;
        }
        break;
    case kGo:
        // This is the only answer of Go, hence last is true and faults for the Final stage apply
        // to it.
        if (respond(BootloaderStage::Address, true, ok && inMemory(address, 1), out)) {
            finishCommand();
            // Must come after finishCommand(), which sets the stage to Command.
            stage_ = Stage::Asleep;  // the chip runs the program now
            return Event::Go;
        }
        break;
    default:
        break;
    }
    finishCommand();
    return Event::None;
}

// Takes at most one fault for an answer. When several match, the most severe kind wins and the
// others stay queued.
Stm32Bootloader::AnswerFault Stm32Bootloader::takeAnswerFault(BootloaderStage stage, bool last) {
    if (takeFault(stage, last, BootloaderFaultAction::PowerCut)) {
        return AnswerFault::PowerCut;
    }
    if (takeFault(stage, last, BootloaderFaultAction::NoAnswer)) {
        return AnswerFault::NoAnswer;
    }
    if (takeFault(stage, last, BootloaderFaultAction::Nack)) {
        return AnswerFault::Nack;
    }
    return AnswerFault::None;
}

// Sends the ACK or NACK and returns true only for an ACK. In every other case it has already
// finished the command, so the caller needs no cleanup of its own. With silence or a power cut
// nothing is added to out.
bool Stm32Bootloader::answer(AnswerFault fault, bool ok, std::vector<Answer>* out, std::chrono::milliseconds delay) {
    if (fault == AnswerFault::NoAnswer || fault == AnswerFault::PowerCut) {
        powerCut_ = fault == AnswerFault::PowerCut;
        finishCommand();
        return false;
    }
    ok = ok && fault == AnswerFault::None;
    out->push_back(Answer{{ok ? kAck : kNack}, delay});
    if (!ok) {
        finishCommand();
    }
    return ok;
}

bool Stm32Bootloader::respond(BootloaderStage stage, bool last, bool ok, std::vector<Answer>* out,
                              std::chrono::milliseconds delay) {
    return answer(takeAnswerFault(stage, last), ok, out, delay);
}

// Finds the first queued fault of this kind that fits the current answer and uses up one of its
// count. Final matches the last answer of a command whatever stage that answer belongs to. A
// negative address or command matches any, and a negative count never runs out.
bool Stm32Bootloader::takeFault(BootloaderStage stage, bool last, BootloaderFaultAction action) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool stageMatches = it->stage == stage || (it->stage == BootloaderStage::Final && last);
        const bool addressMatches = it->address < 0 || (haveAddress_ && it->address == address_);
        if (it->action != action || !stageMatches || !addressMatches ||
            (it->command >= 0 && it->command != command_)) {
            continue;
        }
        if (it->count > 0 && --it->count == 0) {
            // Erasing makes the iterator invalid, which does no harm because the method returns at
            // once.
            faults_.erase(it);
        }
        return true;
    }
    return false;
}

// Like takeFault() but without stage and address-known tests: it is called only for a read whose
// address and length were accepted.
bool Stm32Bootloader::takeCorruption() {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool addressMatches = it->address < 0 || it->address == address_;
        if (it->action != BootloaderFaultAction::CorruptRead || !addressMatches ||
            (it->command >= 0 && it->command != command_)) {
            continue;
        }
        if (it->count > 0 && --it->count == 0) {
            faults_.erase(it);
        }
        return true;
    }
    return false;
}

// The whole range must lie in one memory; one that runs from flash into RAM is refused.
bool Stm32Bootloader::inMemory(uint32_t address, uint32_t length) const {
    if (flash_->contains(address, length)) {
        return true;
    }
    if (address < part_->ramStart) {
        return false;
    }
    // The sum is done in 64 bits so that it cannot wrap. The second test matters for length 0,
    // where an address equal to ramEnd would otherwise pass.
    return static_cast<uint64_t>(address - part_->ramStart) + length <= ram_.size() &&
           (length > 0 || address < part_->ramEnd);
}

// The range must have passed inMemory(); an address outside the flash is taken as RAM without
// another check.
std::vector<uint8_t> Stm32Bootloader::readMemory(uint32_t address, uint32_t length) const {
    if (flash_->contains(address, length)) {
        return flash_->read(address, length);
    }
    const auto first = ram_.begin() + (address - part_->ramStart);
    return std::vector<uint8_t>(first, first + length);
}

bool Stm32Bootloader::writeMemory(uint32_t address, const std::vector<uint8_t>& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    if (length > kMaxBlock || !inMemory(address, length)) {
        return false;
    }
    if (flash_->contains(address, length)) {
        // Marked before programming starts, so the mark stays even if program() returns false. RAM
        // writes, such as a loader placed there, do not set it.
        programming_ = true;
        return flash_->program(address, data);
    }
    std::copy(data.begin(), data.end(), ram_.begin() + (address - part_->ramStart));
    return true;
}

bool Stm32Bootloader::erasePages(const std::vector<uint32_t>& pages) {
    // All or nothing: a page beyond the flash or a protected one refuses the whole list.
    for (uint32_t page : pages) {
        if (page >= flash_->pageCount() || flash_->isPageProtected(page)) {
            return false;
        }
    }
    for (uint32_t page : pages) {
        flash_->erasePage(page);
    }
    // An empty list erases nothing and therefore leaves the mark as it was.
    programming_ = programming_ || !pages.empty();
    return true;
}

bool Stm32Bootloader::eraseAll() {
    if (part_->noMassErase || !flash_->eraseAll()) {
        return false;
    }
    programming_ = true;
    return true;
}

uint32_t Stm32Bootloader::crc(uint32_t address, uint32_t length) const {
    // The STM32 CRC unit: polynomial 0x04C11DB7, start 0xFFFFFFFF, one
    // little-endian word at a time, no final inversion.
    const std::vector<uint8_t> data = readMemory(address, length);
    uint32_t value = 0xFFFFFFFF;
    // CrcLength accepts only multiples of four, so no bytes are left over. With length 0 the loop
    // does not run and the result is the start value.
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        value ^= static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                 static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
        // One step per bit of the word, top bit first: when a 1 is shifted out, the polynomial is
        // mixed in.
        for (int bit = 0; bit < 32; ++bit) {
            value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
        }
    }
    return value;
}

}  // namespace emulator
