// The STM32 device table: its records, the look-up and the page walk.
#include "Stm32Crc.h"
#include "Stm32Device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(Stm32DeviceTable, HoldsEveryDeviceOnceAndEndsWithAZeroRecord) {
    std::set<uint16_t> ids;
    for (size_t i = 0; i < kStm32DeviceCount; ++i) {
        const stm32_device& d = stm32_devices[i];
        SCOPED_TRACE(i);
        EXPECT_NE(d.id, 0);
        EXPECT_TRUE(ids.insert(d.id).second) << "duplicate id " << std::hex << d.id;
        // These two are ASSERTs because a null pageSizes would be dereferenced just below.
        ASSERT_NE(d.name, nullptr);
        ASSERT_NE(d.pageSizes, nullptr);
        EXPECT_NE(d.pageSizes[0], 0u);
        // An empty RAM range is accepted, while flash, option and system ranges must each hold
        // something.
        EXPECT_LE(d.ramStart, d.ramEnd);
        EXPECT_LT(d.flashStart, d.flashEnd);
        EXPECT_LT(d.optionStart, d.optionEnd);
        EXPECT_LT(d.systemStart, d.systemEnd);
        // Every device's flash is made of whole pages.
        EXPECT_EQ(stm32_page_address(d, stm32_pages_to_cover(d, d.flashEnd)), d.flashEnd);
    }
    EXPECT_EQ(ids.size(), 39u);
    // The end record sits one past the counted ones, so the array holds kStm32DeviceCount + 1
    // elements.
    const stm32_device& end = stm32_devices[kStm32DeviceCount];
    EXPECT_EQ(end.id, 0);
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.pageSizes, nullptr);
    EXPECT_EQ(end.flashEnd, 0u);
    EXPECT_EQ(end.flags, 0u);
}

TEST(Stm32DeviceTable, LookUp) {
    struct Case {
        uint16_t id;
        const char* name;
        uint32_t flashEnd;
        uint32_t firstPageSize;
        uint32_t flags;
    };
    const Case cases[] = {
        {0x410, "STM32F10xxx Medium-density", 0x08020000, 1024, 0},
        {0x440, "STM32F030x8/F05xxx", 0x08010000, 1024, 0},
        {0x442, "STM32F030xC/F09xxx", 0x08040000, 2048, kStm32ResetByOptionLoad},
        {0x416, "STM32L1xxx6(8/B)", 0x08020000, 256, kStm32NoMassErase},
        {0x417, "STM32L05xxx/06xxx", 0x08010000, 128, kStm32NoMassErase},
        {0x436, "STM32L1xxxD", 0x08060000, 256, 0},
        {0x449, "STM32F74xxx/75xxx", 0x08100000, 32768, 0},
        {0x9B0, "STM32W-256K", 0x08040000, 2048, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const stm32_device* d = stm32_find_device(c.id);
        // A failed look-up gives the end record, whose name and pageSizes are null, so the case
        // has to stop here before they are used.
        ASSERT_NE(d->id, 0);
        EXPECT_STREQ(d->name, c.name);
        EXPECT_EQ(d->flashStart, 0x08000000u);
        EXPECT_EQ(d->flashEnd, c.flashEnd);
        EXPECT_EQ(d->pageSizes[0], c.firstPageSize);
        EXPECT_EQ(d->flags, c.flags);
    }
    // A miss returns the end record, not a null pointer. Id 0 leads there as well, being the end
    // record's own id.
    EXPECT_EQ(stm32_find_device(0x999), &stm32_devices[kStm32DeviceCount]);
    EXPECT_EQ(stm32_find_device(0x000), &stm32_devices[kStm32DeviceCount]);
}

// Sectors of mixed sizes: the list runs out after its fourteenth entry and
// its last size repeats.
TEST(Stm32DeviceTable, PageWalkOverMixedSectors) {
    const stm32_device& d = *stm32_find_device(0x419);
    struct Case {
        uint32_t page;
        uint64_t address;
    };
    // The addresses spell out the sector sizes: pages 0 to 3 take 16 KiB each, page 4 takes 64
    // KiB, pages 5 to 7 take 128 KiB, and pages 8 to 13 go through the same sizes again. From page
    // 14 on the last size repeats: 0x080C0000 + 6 * 0x20000 = 0x08180000 for page 20.
    const Case cases[] = {
        {0, 0x08000000}, {1, 0x08004000}, {4, 0x08010000},  {5, 0x08020000},
        {7, 0x08060000}, {8, 0x08080000}, {11, 0x0808C000}, {12, 0x08090000},
        {13, 0x080A0000}, {14, 0x080C0000}, {15, 0x080E0000}, {20, 0x08180000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(stm32_page_address(d, c.page), c.address);
        EXPECT_EQ(stm32_pages_below(d, c.address), c.page);
        EXPECT_EQ(stm32_pages_to_cover(d, c.address), c.page);
        // One byte past a page's start separates the two roundings: for 0x08010001, four whole
        // pages lie below, but five are needed to cover it.
        EXPECT_EQ(stm32_pages_below(d, c.address + 1), c.page);
        EXPECT_EQ(stm32_pages_to_cover(d, c.address + 1), c.page + 1);
    }
    // Page 20 starts at 0x08180000, and four more pages of 128 KiB reach 0x08200000.
    EXPECT_EQ(stm32_pages_to_cover(d, d.flashEnd), 24u);
}

TEST(Stm32DeviceTable, PageWalkEdges) {
    const stm32_device& f1 = *stm32_find_device(0x410);
    // An address below the flash must give 0 and not a huge count from an unsigned subtraction
    // that wraps.
    EXPECT_EQ(stm32_pages_below(f1, 0x07FFFFFF), 0u);
    EXPECT_EQ(stm32_pages_to_cover(f1, 0x08000000), 0u);
    EXPECT_EQ(stm32_pages_to_cover(f1, f1.flashEnd), 128u);
    // 0x7C00 is 31 * 1024, an exact page boundary; one byte more, on the next line, needs a 32nd
    // page.
    EXPECT_EQ(stm32_pages_below(f1, 0x08007C00), 31u);
    EXPECT_EQ(stm32_pages_to_cover(f1, 0x08007C01), 32u);
    // Far past the flash the walk stays exact and cheap.
    EXPECT_EQ(stm32_pages_below(f1, 0xFFFFFFFF), (0xFFFFFFFFu - 0x08000000u) / 1024);
    // The product does not fit in 32 bits, so this holds only if the address is computed and
    // returned in 64.
    EXPECT_EQ(stm32_page_address(f1, 0xFFFFFFFF), 0x08000000ull + 0xFFFFFFFFull * 1024);

    const stm32_device& l1 = *stm32_find_device(0x416);
    // 0x20000 bytes in pages of 256 make 512.
    EXPECT_EQ(stm32_pages_to_cover(l1, l1.flashEnd), 512u);

    // The end record has no pages, and walking it must not loop.
    const stm32_device& end = stm32_devices[kStm32DeviceCount];
    EXPECT_EQ(stm32_pages_below(end, 0x08010000), 0u);
    EXPECT_EQ(stm32_pages_to_cover(end, 0x08010000), 0u);
    EXPECT_EQ(stm32_page_address(end, 5), 0u);
}

TEST(Stm32Crc, WordsAsTheChipComputesThem) {
    const uint8_t zeros[4] = {};
    // Four zero bytes read the same in either order, so this value pins the polynomial and the bit
    // order but not the byte order within a word.
    EXPECT_EQ(stm32_crc32_words(0xFFFFFFFF, zeros, 4), 0xC704DD7Bu);
    // The word order over a longer range is checked against the bootloader's
    // own CRC in the bootloader tests.
    EXPECT_EQ(stm32_crc32_words(0x12345678, nullptr, 0), 0x12345678u);

    // Capturing has to begin before the call, since the message is written during it. Six bytes
    // are not whole words: the result is 0 and not the CRC of the first four.
    testing::internal::CaptureStderr();
    const uint8_t six[6] = {};
    EXPECT_EQ(stm32_crc32_words(0xFFFFFFFF, six, 6), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Buffer length must be multiple of 4 bytes\n");
}

}  // namespace
