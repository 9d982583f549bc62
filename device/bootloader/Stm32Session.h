// One session with an STM32 system bootloader: what GET VERSION, GET and
// GET ID reported, and the matching record of the device table.
#pragma once

#include "Stm32Device.h"

#include <cstdint>
#include <memory>

// The command code the bootloader offers for each command; kStm32NoCommand
// when it offers none.
constexpr uint8_t kStm32NoCommand = 0xFF;

struct stm32_commands {
    uint8_t get = kStm32NoCommand;
    uint8_t getVersion = kStm32NoCommand;
    uint8_t getId = kStm32NoCommand;
    uint8_t read = kStm32NoCommand;
    uint8_t go = kStm32NoCommand;
    uint8_t write = kStm32NoCommand;
    uint8_t erase = kStm32NoCommand;
    uint8_t writeProtect = kStm32NoCommand;
    uint8_t writeUnprotect = kStm32NoCommand;
    uint8_t readoutProtect = kStm32NoCommand;
    uint8_t readoutUnprotect = kStm32NoCommand;
    uint8_t crc = kStm32NoCommand;
};

// Owned by the caller for one run. stm32_start_session replaces the command
// table; resetting `commands` frees it.
struct stm32_session {
    uint8_t bootloaderVersion = 0;  // from GET
    uint8_t version = 0;            // GET VERSION: version and option bytes
    uint8_t option1 = 0;
    uint8_t option2 = 0;
    uint16_t productId = 0;         // from GET ID
    std::unique_ptr<stm32_commands> commands;
    const stm32_device* device = nullptr;  // record of the device table
};
