// The main window's frame inside the screen's available area: shrunk where
// the form is bigger than the screen, moved no further than needed, never
// below the window's minimum.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    QRect geometry;
    QMargins frame;
    QRect area;
    QSize minimum;
    QRect expected;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

const FitCase kCases[] = {
    // The form's size on a 1366x768 screen with a task bar, without and with
    // a frame (title bar and borders).
    {"FormOnALaptopScreen", {0, 0, 1245, 804}, {}, {0, 0, 1366, 728}, {55, 59}, {0, 0, 1245, 728}},
    {"FormWithAFrame", {4, 30, 1245, 804}, {4, 30, 4, 4}, {0, 0, 1366, 728}, {55, 59}, {4, 30, 1245, 694}},
    // It fits: nothing changes.
    {"FitsAlready", {100, 100, 800, 600}, {2, 2, 2, 2}, {0, 0, 1920, 1040}, {55, 59}, {100, 100, 800, 600}},
    // It fits in size but hangs over the edge: moved back, not shrunk.
    {"HangsOverTheBottomRight", {700, 500, 800, 600}, {}, {0, 0, 1366, 728}, {55, 59}, {566, 128, 800, 600}},
    {"AboveAndLeftOfTheArea", {-50, -20, 400, 300}, {}, {0, 0, 1366, 728}, {55, 59}, {0, 0, 400, 300}},
    // A second screen beside the first, with its task bar at the top.
    {"OnASecondScreen", {1920, 0, 1245, 804}, {1, 1, 1, 1}, {1920, 40, 1366, 728}, {55, 59},
     {1921, 41, 1245, 726}},
    // A screen smaller than the window's minimum: the minimum wins, at the
    // area's top left corner.
    {"SmallerThanTheMinimum", {10, 10, 300, 300}, {}, {0, 0, 200, 100}, {250, 150}, {0, 0, 250, 150}},
};

class WindowPlacementTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowPlacementTable, KeepsTheFrameInsideTheArea)
{
    const FitCase& c = GetParam();
    const QRect fitted = WindowPlacement::fitInside(c.geometry, c.frame, c.area, c.minimum);
    EXPECT_EQ(fitted, c.expected);
    if (c.minimum.width() <= c.area.width() && c.minimum.height() <= c.area.height())
        EXPECT_TRUE(c.area.contains(fitted.marginsAdded(c.frame)));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacementTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

}  // namespace
