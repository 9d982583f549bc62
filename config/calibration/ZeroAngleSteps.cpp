#include "ZeroAngleSteps.h"

ZeroAngleSteps ZeroAngleSteps::plan(double offsetDegrees, bool clockwise)
{
    ZeroAngleSteps steps;
    steps.rest = clockwise ? -offsetDegrees : offsetDegrees;
    const bool positive = steps.rest > 0;
    steps.sign = positive ? 1 : -1;
    if (positive)
        steps.command = clockwise ? kCwNegative : kCcwPositive;
    else
        steps.command = clockwise ? kCwPositive : kCcwNegative;
    // Counted the way the stepping loop removes the rest, so that both agree
    // to the last floating-point digit.
    for (double rest = steps.rest; steps.wantsStep(rest); rest = steps.restAfterStep(rest))
        ++steps.count;
    return steps;
}

bool ZeroAngleSteps::wantsStep(double before) const
{
    return sign > 0 ? before > kToleranceDegrees : before < -kToleranceDegrees;
}
