#include "TurnTracker.h"

namespace kalmero {

namespace {

constexpr int kFullCircle = 23040;  // 360 degrees in 1/64 degree

// The way from one angle to the next, the shorter way round: a packet a
// little behind the one before it (jitter) is no turn.
int turnedBetween(int from, int to) {
    int d = ((to - from) % kFullCircle + kFullCircle) % kFullCircle;
    return d > kFullCircle / 2 ? d - kFullCircle : d;
}

}  // namespace

void TurnTracker::reset() {
    known_ = false;
    last_ = 0;
    progress_ = 0;
}

bool TurnTracker::startsTurn(bool revolutionStart, int startAngle) {
    if (revolutionStart) {
        known_ = true;
        progress_ = 0;
        last_ = startAngle;
        return false;
    }
    if (!known_) return false;
    progress_ += turnedBetween(last_, startAngle);
    last_ = startAngle;
    // Either way round: a device may count its angles down.
    if (progress_ > -kFullCircle && progress_ < kFullCircle) return false;
    progress_ = 0;
    return true;
}

}  // namespace kalmero
