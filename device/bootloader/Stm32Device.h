// The STM32 microcontrollers whose system bootloader the program can drive,
// with the flash and RAM limits and erase page sizes that the erase
// operations and the flash runner need.
#pragma once

#include <cstddef>
#include <cstdint>

// One microcontroller. Constant data that is never written to a file or the
// wire, so it keeps natural alignment.
struct stm32_device {
    uint16_t id;             // product id as GET ID reports it; 0 ends the table
    const char* name;
    uint32_t ramStart;       // RAM, start inclusive, end exclusive
    uint32_t ramEnd;
    uint32_t flashStart;     // main flash, start inclusive, end exclusive
    uint32_t flashEnd;
    uint16_t pagesPerSector;
    // Erase page (or sector) sizes from the start of flash, ended by 0; the
    // last size applies to every further page.
    const uint32_t* pageSizes;
    uint32_t optionStart;
    uint32_t optionEnd;
    uint32_t systemStart;
    uint32_t systemEnd;
    uint32_t flags;
};

// Erase the whole flash page by page; the chip has no usable mass erase.
constexpr uint32_t kStm32NoMassErase = 1u << 0;
// Reset the chip by reloading the option bytes instead of a system reset.
constexpr uint32_t kStm32ResetByOptionLoad = 1u << 1;

// The known devices followed by one all-zero end record.
extern const stm32_device stm32_devices[];
constexpr size_t kStm32DeviceCount = 39;

// The record with this product id, or the end record when none has it.
const stm32_device* stm32_find_device(uint16_t productId);

// Page walk from flashStart: page sizes follow pageSizes, the last listed size
// repeating. A device without page sizes has no pages.
//
// Whole pages that lie entirely below address (0 at or below flashStart).
uint32_t stm32_pages_below(const stm32_device& device, uint64_t address);
// Pages needed to reach address: the whole pages below it, plus one for a
// page that address only starts into.
uint32_t stm32_pages_to_cover(const stm32_device& device, uint64_t address);
// Start address of a page (flashStart for page 0). Wide enough for page
// numbers that lie far past the flash.
uint64_t stm32_page_address(const stm32_device& device, uint32_t page);
