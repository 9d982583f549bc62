// Where a dialog opens over the window: clear of the scan when the window has
// room for that, else hiding as little of it as can be, and always inside
// the window as far as the dialog fits.
#include "DialogPlacement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    QSize dialog;
    QRect area;
    QRect keepClear;
    long long hidden;  // pixels of keepClear the chosen place hides
    QPoint expected;   // (-1, -1): any place that hides that little
};

const PlacementCase kCases[] = {
    // Nothing to keep clear: centred, as Qt would put it.
    {"NothingToKeepClear", {400, 300}, {0, 0, 1000, 800}, QRect(), 0, {300, 250}},
    // A scan around the centre of a big window: the dialog moves beside it,
    // staying as near the centre as it can.
    {"BesideTheScan", {400, 300}, {0, 0, 1920, 1080}, {860, 440, 200, 200}, 0, {-1, -1}},
    {"LeftOfAScanOnTheRight", {600, 600}, {0, 0, 1000, 800}, {700, 100, 200, 200}, 0, {100, 100}},
    // Too big to miss it: as little of it as can be.
    {"SettingsDialogOnAFullHdScreen", {978, 508}, {0, 0, 1920, 1080}, {890, 416, 170, 235}, 88 * 79, {0, 572}},
    {"WiderThanTheArea", {978, 508}, {0, 0, 800, 600}, {300, 200, 200, 200}, 200 * 200, {-1, -1}},
    // The area does not start at the origin (a second screen).
    {"OnASecondScreen", {300, 200}, {1920, 0, 1280, 800}, {2460, 300, 200, 200}, 0, {-1, -1}},
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogPlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(DialogPlacementTable, HidesTheLeastOfTheScanInsideTheArea)
{
    const PlacementCase& c = GetParam();
    const QPoint at = DialogPlacement::place(c.dialog, c.area, c.keepClear);
    const QRect placed(at, c.dialog);
    if (c.dialog.width() <= c.area.width() && c.dialog.height() <= c.area.height()) {
        EXPECT_TRUE(c.area.contains(placed)) << at.x() << "," << at.y();
    } else {
        EXPECT_EQ(at.x(), c.area.left());
    }
    EXPECT_EQ(DialogPlacement::hiddenArea(at, c.dialog, c.keepClear), c.hidden) << at.x() << "," << at.y();
    if (c.expected != QPoint(-1, -1)) {
        EXPECT_EQ(at, c.expected);
    }

    // No place inside the area, tried every 10 pixels, hides less.
    for (int y = c.area.top(); y + c.dialog.height() <= c.area.bottom() + 1; y += 10) {
        for (int x = c.area.left(); x + c.dialog.width() <= c.area.right() + 1; x += 10)
            ASSERT_GE(DialogPlacement::hiddenArea({x, y}, c.dialog, c.keepClear), c.hidden) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogPlacementTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(DialogPlacement, HiddenAreaIsTheOverlap)
{
    EXPECT_EQ(DialogPlacement::hiddenArea({0, 0}, {100, 50}, {90, 40, 20, 20}), 10 * 10);
    EXPECT_EQ(DialogPlacement::hiddenArea({0, 0}, {100, 50}, {100, 0, 20, 20}), 0);
    EXPECT_EQ(DialogPlacement::hiddenArea({0, 0}, {100, 50}, QRect()), 0);
}

}  // namespace
