// Which of the device's zero-angle step commands removes an angle offset, and
// how many of them: each moves the zero angle a quarter degree, and stepping
// stops once the rest is within an eighth of a degree.
#pragma once

#include <cstdint>

struct ZeroAngleSteps {
    static constexpr double kStepDegrees = 0.25;
    static constexpr double kToleranceDegrees = 0.125;

    // The four step commands (configuration mode, answered by a text line).
    static constexpr uint8_t kCwPositive = 0xC8;
    static constexpr uint8_t kCwNegative = 0xC9;
    static constexpr uint8_t kCcwPositive = 0xCA;
    static constexpr uint8_t kCcwNegative = 0xCB;

    uint8_t command = 0;
    int count = 0;
    // The offset as the stepping counts it down (negated for a clockwise
    // motor), and the sign of that count: +1 when it starts above zero, else -1.
    double rest = 0;
    int sign = 1;

    // offsetDegrees: the offset the user set, in degrees; clockwise: the
    // motor's direction. The display mirrors a counter-clockwise motor, so the
    // same offset takes opposite steps for the two directions.
    static ZeroAngleSteps plan(double offsetDegrees, bool clockwise);
    // The offset still to remove after another successful step.
    double restAfterStep(double before) const { return before - sign * kStepDegrees; }
    // Whether a rest still calls for a step.
    bool wantsStep(double before) const;
};
