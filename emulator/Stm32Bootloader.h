// One emulated STM32 system bootloader: the USART protocol described in
// ScannerEmulator.h over its own flash and RAM. Fed byte by byte by the I/O
// thread; the test's thread reads and changes flash, protection, settings and
// faults, so everything is behind one mutex.
#pragma once

#include "FlashMemory.h"
#include "ScannerEmulator.h"
#include "Stm32Part.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

class Stm32Bootloader {
public:
    // Bytes to send, this long after the previous answer.
    struct Answer {
        std::vector<uint8_t> bytes;
        std::chrono::milliseconds delay{0};
    };
    enum class Event {
        None,
        Go,        // the chip left for the program at an address: the application takes the line
        PowerCut,  // a PowerCut fault struck: the scanner has lost its power
    };

    explicit Stm32Bootloader(uint16_t productId);

    BootloaderSettings settings() const;
    bool setSettings(const BootloaderSettings& settings);
    BootloaderState state() const;
    void setReadoutProtection(bool on);
    void setWriteProtection(bool allPages);
    void addFault(const BootloaderFault& fault);
    void clearFaults();

    std::vector<uint8_t> flash() const;
    bool setFlash(const std::vector<uint8_t>& data);
    bool loadFlash(const std::string& path, std::string* error);
    bool saveFlash(const std::string& path, std::string* error) const;

    // Back to waiting for the wake-up byte, as after power-on.
    void reset();

    Event feed(uint8_t byte, std::vector<Answer>* answers);
    // Between two commands (asleep or waiting for a command byte).
    bool idle() const;
    // Whether this bootloader takes the line when power returns: its program
    // cannot start and BootloaderSettings::holdsLine is set.
    bool holdsLineAfterPowerUp() const;

private:
    enum class Stage { Asleep, Command, Complement, Collect };
    // What the bytes being collected are.
    enum class Step {
        Address,
        ReadLength,
        WriteSize,
        WriteData,
        EraseHead,
        EraseList,
        EraseAllCheck,
        ExtendedEraseHead,
        ExtendedEraseList,
        ExtendedEraseSpecialCheck,
        ProtectSize,
        ProtectList,
        CrcLength,
    };

    Event feedLocked(uint8_t byte, std::vector<Answer>* out);
    Event startCommand(std::vector<Answer>* out);
    Event collected(std::vector<Answer>* out);
    Event addressCollected(std::vector<Answer>* out);
    void collect(Step step, size_t count);
    void finishCommand();

    // A fault that takes the answer of a stage, consumed; taken before the
    // command does anything, so that a refused command changes nothing.
    enum class AnswerFault { None, Nack, NoAnswer, PowerCut };
    AnswerFault takeAnswerFault(BootloaderStage stage, bool last);
    // Sends ACK when ok and no fault, else NACK (or nothing); true for an ACK.
    // Anything but an ACK ends the command.
    bool answer(AnswerFault fault, bool ok, std::vector<Answer>* out,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    bool respond(BootloaderStage stage, bool last, bool ok, std::vector<Answer>* out,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    bool takeFault(BootloaderStage stage, bool last, BootloaderFaultAction action);
    bool takeCorruption();
    void chipReset();

    bool offered(uint8_t code) const;
    bool inMemory(uint32_t address, uint32_t length) const;
    std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) const;
    bool writeMemory(uint32_t address, const std::vector<uint8_t>& data);
    bool erasePages(const std::vector<uint32_t>& pages);
    void noteContent();
    bool eraseAll();
    uint32_t crc(uint32_t address, uint32_t length) const;

    mutable std::mutex mutex_;
    BootloaderSettings settings_;
    const Stm32Part* part_;
    std::unique_ptr<FlashMemory> flash_;
    std::vector<uint8_t> ram_;
    bool readoutProtected_ = false;
    unsigned resets_ = 0;
    std::vector<BootloaderFault> faults_;
    bool programming_ = false;  // erased or written since the last GO
    bool blank_ = false;        // set or loaded with an erased first word
    bool powerCut_ = false;     // a PowerCut fault struck in this feed

    Stage stage_ = Stage::Asleep;
    Step step_ = Step::Address;
    uint8_t command_ = 0;
    std::vector<uint8_t> request_;
    size_t need_ = 0;
    bool haveAddress_ = false;
    uint32_t address_ = 0;
};

}  // namespace emulator
