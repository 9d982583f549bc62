/*
 * Finds the record for a product id and converts between flash addresses and erase page numbers.
 * The lookup hands out a pointer into the constant table, and the page functions take such a
 * record. They share one walk over the record's page sizes and differ in which limit they leave
 * open: an address gives a page count, a page number gives an address. None of them looks at
 * flashEnd, so page numbers run on past the end of flash and a caller that needs that limit must
 * apply it. The data is constant, so calls need no order or lock.
 */
#include "Stm32Device.h"

namespace {

// Size lists end with 0, and the entry before it repeats, so a single entry describes flash of
// equal pages whatever its length.
const uint32_t kPages1K[] = {1024, 0};
const uint32_t kPages2K[] = {2048, 0};
// The first five sectors span 128 KiB and every later one is 128 KiB. For 1 MiB of flash that
// makes 5 + 896 / 128 = 12 sectors.
const uint32_t kSectorsF2F4[] = {16384, 16384, 16384, 16384, 65536, 131072, 0};
const uint32_t kSectorsF42x[] = {16384, 16384, 16384, 16384, 65536, 131072, 131072,
                                 131072, 16384, 16384, 16384, 16384, 65536, 131072, 0};
// Four sectors of 32 KiB and one of 128 KiB span 256 KiB, then 256 KiB repeats: 1 MiB holds 5 + 3
// = 8 sectors.
const uint32_t kSectorsF7[] = {32768, 32768, 32768, 32768, 131072, 262144, 0};
const uint32_t kPages128[] = {128, 0};
const uint32_t kPages256[] = {256, 0};

constexpr uint32_t kNone = 0;
constexpr uint32_t kNoMass = kStm32NoMassErase;
constexpr uint32_t kOptLoad = kStm32ResetByOptionLoad;

// Walks the page list up to a limit: either a page count or an address,
// whichever comes first. Returns the pages taken and the address reached.
struct Walk {
    uint64_t pages = 0;
    // Needs 64 bits: page 0xFFFFFFFF of 2048-byte pages starts near 2^43.
    uint64_t address = 0;
};

// The end record has a null list, so the pointer is tested before its first entry. A list that
// starts with 0 is refused too, because the walk divides by the page size.
bool hasPages(const stm32_device& device) {
    return device.pageSizes != nullptr && device.pageSizes[0] != 0;
}

// Takes whole pages from flashStart while the next page still ends at or
// below address and fewer than maxPages are taken. The repeating tail is
// done by division, so far-away addresses cost no long loop.
Walk walkPages(const stm32_device& device, uint64_t address, uint64_t maxPages) {
    Walk w;
    w.address = device.flashStart;
    // Without pages the walk stops at flashStart with a count of 0, whatever the limits are.
    if (!hasPages(device)) return w;
    const uint32_t* size = device.pageSizes;
    while (w.pages < maxPages) {
        const uint64_t pageSize = *size;
        // Looking one entry ahead finds the last size before it is used up, so size never steps
        // onto the closing 0.
        if (size[1] == 0) {
            // The last listed size repeats for the rest of the flash.
            const uint64_t fit = address > w.address ? (address - w.address) / pageSize : 0;
            // The loop condition keeps w.pages below maxPages, so the subtraction cannot wrap.
            const uint64_t take = fit < maxPages - w.pages ? fit : maxPages - w.pages;
            w.pages += take;
            // take is at most fit, so the product cannot exceed address - w.address and the sum
            // cannot overflow. With kSectorsF2F4 and address 0x08080000, the five listed sectors
            // lead to 0x08020000, then 0x60000 / 0x20000 = 3 more are taken: 8 pages, ending
            // exactly at 0x08080000.
            w.address += take * pageSize;
            return w;
        }
        // A page that ends exactly at address still counts. With a first page of 16384 bytes,
        // 0x08004000 gives one page and 0x08003FFF gives none. An address at or below flashStart
        // leaves here or gets a fit of 0.
        if (w.address + pageSize > address) return w;
        w.address += pageSize;
        ++w.pages;
        ++size;
    }
    // Reached when maxPages runs out within the listed sizes, and at once when it is 0.
    return w;
}

// Saturates instead of cutting off the high bits, which could turn a huge page count into a small
// one. An address near 2^64 with 128-byte pages gives about 2^57 pages and comes back as
// UINT32_MAX.
uint32_t clampToU32(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace

// Names and figures are the chip maker's device data.
const stm32_device stm32_devices[] = {
    {0x440, "STM32F030x8/F05xxx", 0x20000800, 0x20002000, 0x08000000, 0x08010000, 4, kPages1K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFEC00, 0x1FFFF800, kNone},
    {0x442, "STM32F030xC/F09xxx", 0x20001800, 0x20008000, 0x08000000, 0x08040000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, kOptLoad},
    {0x444, "STM32F03xx4/6", 0x20000800, 0x20001000, 0x08000000, 0x08008000, 4, kPages1K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFEC00, 0x1FFFF800, kNone},
    {0x445, "STM32F04xxx/F070x6", 0x20001800, 0x20001800, 0x08000000, 0x08008000, 4, kPages1K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFC400, 0x1FFFF800, kNone},
    {0x448, "STM32F070xB/F071xx/F72xx", 0x20001800, 0x20004000, 0x08000000, 0x08020000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFC800, 0x1FFFF800, kNone},
    {0x412, "STM32F10xxx Low-density", 0x20000200, 0x20002800, 0x08000000, 0x08008000, 4, kPages1K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, kNone},
    {0x410, "STM32F10xxx Medium-density", 0x20000200, 0x20005000, 0x08000000, 0x08020000, 4, kPages1K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, kNone},
    {0x414, "STM32F10xxx High-density", 0x20000200, 0x20010000, 0x08000000, 0x08080000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, kNone},
    {0x420, "STM32F10xxx Medium-density VL", 0x20000200, 0x20002000, 0x08000000, 0x08020000, 4, kPages1K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, kNone},
    {0x428, "STM32F10xxx High-density VL", 0x20000200, 0x20008000, 0x08000000, 0x08080000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, kNone},
    {0x418, "STM32F105xx/F107xx", 0x20001000, 0x20010000, 0x08000000, 0x08040000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFB000, 0x1FFFF800, kNone},
    {0x430, "STM32F10xxx XL-density", 0x20000800, 0x20018000, 0x08000000, 0x08100000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFE000, 0x1FFFF800, kNone},
    {0x411, "STM32F2xxxx", 0x20002000, 0x20020000, 0x08000000, 0x08100000, 1, kSectorsF2F4, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x432, "STM32F373xx/F378xx", 0x20001400, 0x20008000, 0x08000000, 0x08040000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, kNone},
    {0x422, "STM32F302xB(C)/F303xB(C)/F358xx", 0x20001400, 0x2000A000, 0x08000000, 0x08040000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, kNone},
    {0x439, "STM32F301xx/F302x4(6/8)/F318xx", 0x20001800, 0x20004000, 0x08000000, 0x08010000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, kNone},
    {0x438, "STM32F303x4(6/8)/F334xx/F328xx", 0x20001800, 0x20003000, 0x08000000, 0x08010000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, kNone},
    {0x446, "STM32F302xD(E)/F303xD(E)/F398xx", 0x20001800, 0x20010000, 0x08000000, 0x08080000, 2, kPages2K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800, kNone},
    {0x413, "STM32F40xxx/41xxx", 0x20003000, 0x20020000, 0x08000000, 0x08100000, 1, kSectorsF2F4, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x419, "STM32F42xxx/43xxx", 0x20003000, 0x20030000, 0x08000000, 0x08200000, 1, kSectorsF42x, 0x1FFEC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x423, "STM32F401xB(C)", 0x20003000, 0x20010000, 0x08000000, 0x08040000, 1, kSectorsF2F4, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x433, "STM32F401xD(E)", 0x20003000, 0x20018000, 0x08000000, 0x08080000, 1, kSectorsF2F4, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x458, "STM32F410xx", 0x20003000, 0x20008000, 0x08000000, 0x08020000, 1, kSectorsF2F4, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x431, "STM32F411xx", 0x20003000, 0x20020000, 0x08000000, 0x08080000, 1, kSectorsF2F4, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x421, "STM32F446xx", 0x20003000, 0x20020000, 0x08000000, 0x08080000, 1, kSectorsF2F4, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x434, "STM32F469xx", 0x20003000, 0x20060000, 0x08000000, 0x08200000, 1, kSectorsF42x, 0x1FFEC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF7800, kNone},
    {0x449, "STM32F74xxx/75xxx", 0x20004000, 0x20050000, 0x08000000, 0x08100000, 1, kSectorsF7, 0x1FFF0000, 0x1FFF001F, 0x1FF00000, 0x1FF0EDC0, kNone},
    {0x425, "STM32L031xx/041xx", 0x20001000, 0x20002000, 0x08000000, 0x08008000, 32, kPages128, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, kNone},
    {0x417, "STM32L05xxx/06xxx", 0x20001000, 0x20002000, 0x08000000, 0x08010000, 32, kPages128, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, kNoMass},
    {0x447, "STM32L07xxx/08xxx", 0x20002000, 0x20005000, 0x08000000, 0x08030000, 32, kPages128, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF02000, kNone},
    {0x416, "STM32L1xxx6(8/B)", 0x20000800, 0x20004000, 0x08000000, 0x08020000, 16, kPages256, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, kNoMass},
    {0x429, "STM32L1xxx6(8/B)A", 0x20001000, 0x20008000, 0x08000000, 0x08020000, 16, kPages256, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF01000, kNoMass},
    {0x427, "STM32L1xxxC", 0x20001000, 0x20008000, 0x08000000, 0x08040000, 16, kPages256, 0x1FF80000, 0x1FF8001F, 0x1FF00000, 0x1FF02000, kNoMass},
    {0x436, "STM32L1xxxD", 0x20001000, 0x2000C000, 0x08000000, 0x08060000, 16, kPages256, 0x1FF80000, 0x1FF8009F, 0x1FF00000, 0x1FF02000, kNone},
    {0x437, "STM32L1xxxE", 0x20001000, 0x20014000, 0x08000000, 0x08080000, 16, kPages256, 0x1FF80000, 0x1FF8009F, 0x1FF00000, 0x1FF02000, kNoMass},
    {0x415, "STM32L476xx/486xx", 0x20003100, 0x20018000, 0x08000000, 0x08100000, 1, kPages2K, 0x1FFF7800, 0x1FFFF80F, 0x1FFF0000, 0x1FFF7000, kNone},
    {0x641, "Medium_Density PL", 0x20000200, 0x20005000, 0x08000000, 0x08020000, 4, kPages1K, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800, kNone},
    {0x9A8, "STM32W-128K", 0x20000200, 0x20002000, 0x08000000, 0x08020000, 4, kPages1K, 0x08040800, 0x0804080F, 0x08040000, 0x08040800, kNone},
    {0x9B0, "STM32W-256K", 0x20000200, 0x20004000, 0x08000000, 0x08040000, 4, kPages2K, 0x08040800, 0x0804080F, 0x08040000, 0x08040800, kNone},
    {0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0},
};

// Adding or removing a record means changing kStm32DeviceCount in the header as well. The + 1 is
// the end record, which must stay last because the search stops on it.
static_assert(sizeof(stm32_devices) / sizeof(stm32_devices[0]) == kStm32DeviceCount + 1,
              "the device table holds every device and the end record");

// Searches from the front, and the id 0 of the end record stops the loop, so the result is never
// null. A caller recognises an unknown chip by id 0 in the returned record; asking for product id
// 0 gives the same record. The pointer stays valid for the whole run and must not be freed.
const stm32_device* stm32_find_device(uint16_t productId) {
    const stm32_device* device = stm32_devices;
    while (device->id != 0 && device->id != productId) ++device;
    return device;
}

// UINT64_MAX as page limit leaves the address as the only stop. With 1024-byte pages from
// 0x08000000, address 0x08000401 gives 1, since the second page is only begun.
uint32_t stm32_pages_below(const stm32_device& device, uint64_t address) {
    return clampToU32(walkPages(device, address, UINT64_MAX).pages);
}

uint32_t stm32_pages_to_cover(const stm32_device& device, uint64_t address) {
    const Walk w = walkPages(device, address, UINT64_MAX);
    // The walk stops at the end of the last whole page, so an address beyond that point lies
    // inside the next one. With 1024-byte pages, 0x08000401 gives 1 + 1 = 2 and 0x08000400 gives
    // 1. The hasPages test keeps a device without pages at 0 even for an address above flashStart.
    const uint64_t started = (hasPages(device) && address > w.address) ? 1 : 0;
    return clampToU32(w.pages + started);
}

// Here the address limit is left open and the page number stops the walk, so the result is the end
// of the pages before it. With kSectorsF2F4, page 5 starts at 0x08020000 and page 6 at 0x08040000.
uint64_t stm32_page_address(const stm32_device& device, uint32_t page) {
    return walkPages(device, UINT64_MAX, page).address;
}
