// When the live picture counts as standing still, and the calibration steps
// it has not shown yet.
#include "PictureWatch.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = PictureWatch::Clock;

// Three turns of the scanner; a frequency outside the scanners' 5 to 12 Hz
// (none measured, or the first estimate after a pause) counts as the nearest.
TEST(PictureWatch, StandsStillAfterThreeTurnsWithoutARevolution)
{
    const struct {
        double hz;
        std::chrono::milliseconds still;
    } cases[] = {{10, 300ms}, {5, 600ms}, {12, 250ms}, {0, 600ms}, {0.1, 600ms}, {25, 250ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(PictureWatch::stillAfter(c.hz)), c.still);
        PictureWatch picture;
        const Clock::time_point drawn = Clock::now();
        EXPECT_TRUE(picture.standsStill(drawn, c.hz)) << "never drawn";
        picture.drawn(drawn);
        EXPECT_FALSE(picture.standsStill(drawn, c.hz));
        EXPECT_FALSE(picture.standsStill(drawn + c.still - 1ms, c.hz));
        EXPECT_TRUE(picture.standsStill(drawn + c.still, c.hz));
    }
}

TEST(PictureWatch, StepsAreUnseenUntilTheNextRevolutionIsDrawn)
{
    PictureWatch picture;
    picture.stepped(-0.25);
    picture.stepped(-0.25);
    EXPECT_EQ(picture.unseenSteps(), -0.5);
    picture.drawn(Clock::now());
    EXPECT_EQ(picture.unseenSteps(), 0);
    picture.stepped(0.25);
    picture.forgetSteps();
    EXPECT_EQ(picture.unseenSteps(), 0);
}

}  // namespace
