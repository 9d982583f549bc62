// The step rule: which command removes an offset for a motor direction, and
// how many quarter-degree steps bring the rest within an eighth of a degree.
#include "ZeroAngleSteps.h"

#include <gtest/gtest.h>

namespace {

struct StepCase {
    double offset;
    bool clockwise;
    uint8_t command;
    int count;
    double rest;  // left after the steps, in the stepping's own sign
};

TEST(ZeroAngleSteps, CommandAndCountFollowOffsetAndDirection)
{
    const StepCase cases[] = {
        // Within an eighth of a degree: nothing to step.
        {0.125, false, 0xCA, 0, 0.125},
        {-0.125, false, 0xCB, 0, -0.125},
        {0.125, true, 0xC8, 0, -0.125},
        {-0.125, true, 0xC9, 0, 0.125},
        {0.0, true, 0xC8, 0, 0.0},
        // The display mirrors a counter-clockwise motor: the same offset takes
        // the other pair of commands.
        {1.0, false, 0xCA, 4, 0.0},
        {1.0, true, 0xC8, 4, 0.0},
        {-1.0, false, 0xCB, 4, 0.0},
        {-1.0, true, 0xC9, 4, 0.0},
        {-0.6, true, 0xC9, 2, 0.1},
        {0.3, false, 0xCA, 1, 0.05},
        {0.375, false, 0xCA, 1, 0.125},
        {0.376, false, 0xCA, 2, -0.124},
        {-0.376, true, 0xC9, 2, -0.124},
        {0.25, true, 0xC8, 1, 0.0},
        {90.0, false, 0xCA, 360, 0.0},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.clockwise ? " clockwise" : " counter-clockwise"));
        const ZeroAngleSteps plan = ZeroAngleSteps::plan(c.offset, c.clockwise);
        EXPECT_EQ(plan.command, c.command);
        EXPECT_EQ(plan.count, c.count);
        double rest = plan.rest;
        for (int step = 0; step < plan.count; ++step) {
            ASSERT_TRUE(plan.wantsStep(rest)) << "step " << step;
            rest = plan.restAfterStep(rest);
        }
        EXPECT_FALSE(plan.wantsStep(rest));
        EXPECT_NEAR(rest, c.rest, 1e-9);
    }
}

}  // namespace
