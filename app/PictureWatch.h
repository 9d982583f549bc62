// What the user has seen of the live picture: when the last revolution was
// drawn, and the calibration steps (degrees of zero-angle offset) taken
// since, which the picture has not shown yet. The picture counts as standing
// still once no revolution has been drawn for about three turns of the
// scanner (at its measured frequency or, while none is measured, its known
// one); a step taken then would never be seen.
#pragma once

#include <chrono>

class PictureWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // Turns without a drawn revolution after which the picture stands.
    static constexpr int kStillTurns = 3;
    // The scanners' frequencies, in Hz; a frequency outside them (no
    // estimate, or the first one after a pause) counts as the nearest.
    static constexpr double kSlowestHz = 5.0;
    static constexpr double kFastestHz = 12.0;

    // A revolution has been drawn, with every step taken so far.
    void drawn(Clock::time_point when);

    // How long the picture may wait for its next revolution, for a scanner
    // that turns at frequencyHz (0: not known).
    static Clock::duration stillAfter(double frequencyHz);
    bool standsStill(Clock::time_point now, double frequencyHz) const;

    // A step of the offset, shown from the next revolution on; forgetSteps
    // when the offset itself is dropped or stored.
    void stepped(double degrees) { unseen_ += degrees; }
    void forgetSteps() { unseen_ = 0; }
    double unseenSteps() const { return unseen_; }

private:
    bool drawnOnce_ = false;
    Clock::time_point lastDrawn_{};
    double unseen_ = 0;
};
