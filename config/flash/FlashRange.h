// The flash range of one operation, from the runner's options and the
// device's flash layout: by address and length, or by pages.
#pragma once

#include "Stm32Device.h"

#include <cstdint>

struct Settings;

struct FlashRange {
    // The page count that erases the whole flash.
    static constexpr uint32_t kWholeFlash = 0x100000;

    uint64_t start = 0;  // first byte
    uint64_t end = 0;    // behind the last byte; never beyond 4 GiB
    uint32_t firstPage = 0;
    uint32_t pages = 0;  // kWholeFlash or a count from firstPage

    // Fills range from startAddress and length, or, when both are 0, from
    // startPage and pageCount. A range that starts outside the flash sets
    // settings.skipErase. False (range untouched) when the page form starts
    // beyond the flash.
    static bool compute(const stm32_device& device, Settings& settings, FlashRange* range);
};

// Flash pages from flashStart up to address, a started page counting whole;
// 0 for an address below flashStart or above flashEnd.
uint32_t flashAddressToPageCeil(const stm32_device& device, uint64_t address);
