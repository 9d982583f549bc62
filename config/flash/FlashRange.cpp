/*
 * Turns the operation's options into a byte range and the pages to erase for it. The address form
 * wins as soon as a start address or a length is set; otherwise the page form applies, and with
 * all four values 0 the range is the whole flash.
 */
#include "FlashRange.h"

#include "Settings.h"

#include <algorithm>
#include <cstdint>

namespace {

// One past the highest 32-bit address; as an exclusive end it needs 64 bits.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

bool inFlash(const stm32_device& device, uint64_t address) {
    return device.flashStart <= address && address < device.flashEnd;
}

FlashRange byAddress(const stm32_device& device, Settings& settings) {
    FlashRange r;
    r.start = settings.startAddress;
    if (inFlash(device, r.start)) {
        r.end = device.flashEnd;
    } else {
        settings.skipErase = 1;
        // Outside the flash the range runs to the end of the RAM, or covers a single 4-byte word
        // when the start is not in RAM either.
        r.end = (device.ramStart <= r.start && r.start < device.ramEnd) ? device.ramEnd : r.start + 4;
    }
    // A length can only shorten the range: one that reaches past the end found above has no
    // effect.
    if (settings.length != 0) r.end = std::min<uint64_t>(r.end, r.start + settings.length);
    r.end = std::min(r.end, kAddressSpace);
    r.firstPage = inFlash(device, r.start) ? stm32_pages_below(device, r.start) : 0;
    if (r.firstPage == 0 && r.end == device.flashEnd) {
        r.pages = FlashRange::kWholeFlash;
    } else {
        r.pages = flashAddressToPageCeil(device, r.end) - r.firstPage;
    }
    if (settings.massErase != 0) r.pages = FlashRange::kWholeFlash;
    return r;
}

}  // namespace

uint32_t flashAddressToPageCeil(const stm32_device& device, uint64_t address) {
    if (address < device.flashStart || address > device.flashEnd) return 0;
    return stm32_pages_to_cover(device, address);
}

bool FlashRange::compute(const stm32_device& device, Settings& settings, FlashRange* range) {
    if (settings.startAddress != 0 || settings.length != 0) {
        *range = byAddress(device, settings);
        return true;
    }
    FlashRange r;
    if (settings.startPage == 0 && settings.pageCount == 0) {
        r.start = device.flashStart;
        r.end = device.flashEnd;
        r.pages = kWholeFlash;
        *range = r;
        return true;
    }
    r.firstPage = static_cast<uint32_t>(settings.startPage);
    r.start = stm32_page_address(device, r.firstPage);
    if (r.start > device.flashEnd) return false;
    if (settings.pageCount != 0) {
        r.pages = static_cast<uint32_t>(settings.pageCount);
        // Added in 64 bits and then clamped: first page 2 with 0xFFFFFFFF pages would wrap to page
        // 1 in 32 bits and put the end before the start.
        const uint64_t behind = uint64_t{r.firstPage} + r.pages;
        const uint32_t behindPage = behind > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(behind);
        r.end = std::min<uint64_t>(stm32_page_address(device, behindPage), device.flashEnd);
        if (r.firstPage == 0 && r.end == device.flashEnd) r.pages = kWholeFlash;
    } else {
        r.end = device.flashEnd;
        r.pages = flashAddressToPageCeil(device, device.flashEnd) - r.firstPage;
    }
    *range = r;
    return true;
}
