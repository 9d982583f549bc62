// The STM32 parts an emulated system bootloader can be: product id, RAM and
// flash ranges and the flash's erase pages, as the chip maker documents them.
// The emulator keeps its own copy of these figures.
#pragma once

#include <cstdint>
#include <vector>

namespace emulator {

struct Stm32Part {
    uint16_t id = 0;
    const char* name = "";
    uint32_t ramStart = 0, ramEnd = 0;      // end exclusive
    uint32_t flashStart = 0, flashEnd = 0;  // end exclusive
    uint16_t pagesPerSector = 1;            // write protection works on sectors of this many pages
    std::vector<uint32_t> pageSizes;        // from the start of flash; the last one repeats
    bool noMassErase = false;               // a global erase is refused

    uint32_t flashSize() const { return flashEnd - flashStart; }
    // Start addresses of every erase page, in order (the last page may be cut
    // short by the end of flash).
    std::vector<uint32_t> pageStarts() const;

    // The part with this id, or nullptr.
    static const Stm32Part* find(uint16_t id);
};

}  // namespace emulator
