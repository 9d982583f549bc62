/*
 * Keeps the time of the last drawn revolution and tells from it whether the picture has stopped.
 */
#include "PictureWatch.h"

#include <algorithm>

void PictureWatch::drawn(Clock::time_point when)
{
    drawnOnce_ = true;
    lastDrawn_ = when;
    unseen_ = 0;
}

PictureWatch::Clock::duration PictureWatch::stillAfter(double frequencyHz)
{
    // The clamp also prevents a division by zero: 0 Hz counts as 5 Hz, giving 600 ms.
    const double hz = std::clamp(frequencyHz, kSlowestHz, kFastestHz);
    const std::chrono::duration<double> turn(1.0 / hz);
    return std::chrono::duration_cast<Clock::duration>(kStillTurns * turn);
}

bool PictureWatch::standsStill(Clock::time_point now, double frequencyHz) const
{
    return !drawnOnce_ || now - lastDrawn_ >= stillAfter(frequencyHz);
}
