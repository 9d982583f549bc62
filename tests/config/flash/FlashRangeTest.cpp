// The operation's range from the runner's options and the device's layout.
#include "FlashRange.h"
#include "Settings.h"
#include "Stm32Device.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// A marker that stands in for a page count, not a number of pages. The rows expect it when the
// range spans the device's flash from end to end and when an address range comes with a mass
// erase. WholeFlashByAddress on 64 pages therefore expects kWhole, not 64.
constexpr uint32_t kWhole = FlashRange::kWholeFlash;

// One row: a device and the options that go in, then what must come out from ok onwards. For a
// refused row the four range values are not compared, but skipErase still is.
struct RangeCase {
    const char* name;
    uint16_t device;
    uint32_t startAddress;
    uint32_t length;
    int32_t startPage;
    int32_t pageCount;
    int32_t massErase;
    bool ok;
    uint64_t start;
    // Exclusive, and 64 bits wide because a range may touch the top of the address space:
    // TopOfTheAddressSpace starts at 0xFFFFFFFE and ends at 0x100000000, which 32 bits would turn
    // into 0.
    uint64_t end;
    uint32_t firstPage;
    // Not cut at the flash end, unlike the address: PagesPastTheEnd asks for 20 pages from page
    // 120 of 128, keeps 20 here and still ends at 0x08020000.
    uint32_t pages;
    int32_t skipErase;
};

std::ostream& operator<<(std::ostream& out, const RangeCase& c) { return out << c.name; }

// 0x440: 64 KiB of 1 KiB pages, RAM 0x20000800-0x20002000. 0x410: 128 KiB of
// 1 KiB pages. 0x412: 32 KiB. 0x419: 16, 16, 16, 16, 64, 128 ... KiB pages.
const RangeCase kCases[] = {
    {"ImageFromFlashStart", 0x440, 0x08000000, 10000, 0, 0, 0, true, 0x08000000, 0x08002710, 0, 10, 0},
    {"ImageWithMassErase", 0x440, 0x08000000, 10000, 0, 0, 1, true, 0x08000000, 0x08002710, 0, kWhole, 0},
    {"WholeFlashByAddress", 0x440, 0x08000000, 0, 0, 0, 0, true, 0x08000000, 0x08010000, 0, kWhole, 0},
    {"LengthBeyondFourGiB", 0x440, 0x08000000, 0xFFFFFFFF, 0, 0, 0, true, 0x08000000, 0x08010000, 0, kWhole, 0},
    {"BaseParameterPage", 0x412, 0x08007C00, 0x400, 0, 0, 0, true, 0x08007C00, 0x08008000, 31, 1, 0},
    {"FromAPageToTheFlashEnd", 0x412, 0x08007C00, 0, 0, 0, 0, true, 0x08007C00, 0x08008000, 31, 1, 0},
    {"StartInsideAPage", 0x410, 0x08000500, 0x400, 0, 0, 0, true, 0x08000500, 0x08000900, 1, 2, 0},
    {"MixedPageSizes", 0x419, 0x08010000, 0x10001, 0, 0, 0, true, 0x08010000, 0x08020001, 4, 2, 0},
    {"Ram", 0x440, 0x20001000, 0, 0, 0, 0, true, 0x20001000, 0x20002000, 0, 0, 1},
    {"RamShortened", 0x440, 0x20001000, 0x100, 0, 0, 0, true, 0x20001000, 0x20001100, 0, 0, 1},
    {"RamWithMassErase", 0x440, 0x20001000, 0, 0, 0, 1, true, 0x20001000, 0x20002000, 0, kWhole, 1},
    {"OutsideFlashAndRam", 0x440, 0x1FFFF800, 0, 0, 0, 0, true, 0x1FFFF800, 0x1FFFF804, 0, 0, 1},
    {"TopOfTheAddressSpace", 0x440, 0xFFFFFFFE, 0, 0, 0, 0, true, 0xFFFFFFFE, 0x100000000, 0, 0, 1},

    {"PagesDefaultToWholeFlash", 0x410, 0, 0, 0, 0, 0, true, 0x08000000, 0x08020000, 0, kWhole, 0},
    {"SomePages", 0x410, 0, 0, 2, 3, 0, true, 0x08000800, 0x08001400, 2, 3, 0},
    {"SomePagesMassEraseIgnored", 0x410, 0, 0, 2, 3, 1, true, 0x08000800, 0x08001400, 2, 3, 0},
    {"AllPagesCounted", 0x410, 0, 0, 0, 128, 0, true, 0x08000000, 0x08020000, 0, kWhole, 0},
    {"PagesToTheEnd", 0x410, 0, 0, 10, 0, 0, true, 0x08002800, 0x08020000, 10, 118, 0},
    {"PagesPastTheEnd", 0x410, 0, 0, 120, 20, 0, true, 0x0801E000, 0x08020000, 120, 20, 0},
    {"PagesOfMixedSizes", 0x419, 0, 0, 4, 2, 0, true, 0x08010000, 0x08040000, 4, 2, 0},
    {"FirstPageBeyondTheFlash", 0x410, 0, 0, 200, 1, 0, false, 0, 0, 0, 0, 0},
    {"NegativePage", 0x410, 0, 0, -1, 0, 0, false, 0, 0, 0, 0, 0},
};

class Range : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Range, FromOptionsAndLayout) {
    const RangeCase& c = GetParam();
    const stm32_device* device = stm32_find_device(c.device);
    // Ties the row to its device, since another table entry would have the expectations checked
    // against a different page layout.
    ASSERT_EQ(device->id, c.device);
    Settings settings;
    settings.startAddress = c.startAddress;
    settings.length = c.length;
    settings.startPage = c.startPage;
    settings.pageCount = c.pageCount;
    settings.massErase = c.massErase;
    FlashRange range;
    ASSERT_EQ(FlashRange::compute(*device, settings, &range), c.ok);
    // Checked before the early return, so a refused range must leave the flag at 0 as well.
    EXPECT_EQ(settings.skipErase, c.skipErase);
    if (!c.ok) return;
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
    EXPECT_EQ(range.firstPage, c.firstPage);
    EXPECT_EQ(range.pages, c.pages);
}

INSTANTIATE_TEST_SUITE_P(Options, Range, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One Settings object goes through two computations. The RAM start sets skipErase to 1 and the
// later flash start does not clear it, so a caller that reuses its settings for flash keeps
// skipping the erase unless it resets the flag itself.
TEST(Range, SkipEraseOnceSetStays) {
    const stm32_device& device = *stm32_find_device(0x440);
    Settings settings;
    settings.startAddress = 0x20001000;
    FlashRange range;
    ASSERT_TRUE(FlashRange::compute(device, settings, &range));
    settings.startAddress = 0x08000000;
    ASSERT_TRUE(FlashRange::compute(device, settings, &range));
    EXPECT_EQ(settings.skipErase, 1);
}

// Rounds an exclusive end address up to a count of pages: 0x08000401 is 1025 bytes into the flash
// and gives 2, the flash end 0x08020000 gives 128. The result 0 is ambiguous, as it stands for the
// flash start and for any tested address outside the flash, even one byte past its end.
TEST(PageCeil, CountsStartedPagesInsideTheFlashOnly) {
    const stm32_device& device = *stm32_find_device(0x410);
    const struct {
        uint64_t address;
        uint32_t pages;
    } cases[] = {
        {0x07FFFFFF, 0}, {0x08000000, 0}, {0x08000001, 1}, {0x08000400, 1},
        {0x08000401, 2}, {0x08020000, 128}, {0x08020001, 0}, {0x20000000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flashAddressToPageCeil(device, c.address), c.pages) << std::hex << c.address;
    }
}

}  // namespace
