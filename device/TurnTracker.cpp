#include "TurnTracker.h"

#include <algorithm>
#include <cstdlib>

namespace kalmero {

namespace {

constexpr int kFullCircle = TurnTracker::kFullCircle;
constexpr int kHalfCircle = kFullCircle / 2;
// Packets and the steps between them tell the direction only when they are
// short (one packet's way, as a rule), well away from half a turn, where
// either way round is as likely.
constexpr int kTellingWay = kFullCircle / 4;
// A packet at most this far behind the one before may be jitter.
constexpr int kJitter = kFullCircle / 32;
// How firmly the packets' word on the direction is held: one odd packet does
// not turn it.
constexpr int kMaxVotes = 3;
// The speed is trusted once measured over a quarter turn, and what lies more
// than a few turns back is forgotten.
constexpr int64_t kSpeedTrustedWay = kFullCircle / 4;
constexpr int64_t kSpeedMaxWay = 2 * int64_t{kFullCircle};

// An angle brought into [0, kFullCircle).
int wrapped(int angle) {
    return (angle % kFullCircle + kFullCircle) % kFullCircle;
}

int signOf(int value) {
    return (value > 0) - (value < 0);
}

// The shorter way round from one angle to another, up positive.
int shorterWay(int from, int to) {
    const int up = wrapped(to - from);
    return up > kHalfCircle ? up - kFullCircle : up;
}

}  // namespace

void TurnTracker::reset() {
    *this = TurnTracker();
}

bool TurnTracker::startsTurn(bool revolutionStart, int startAngle, int endAngle, uint64_t packetTime) {
    learnDirection(startAngle, endAngle);
    const bool follows = known_;
    const int previous = last_;
    const bool timed = packetTime != 0 && lastTime_ != 0 && packetTime >= lastTime_;
    const uint64_t elapsedNs = timed ? packetTime - lastTime_ : 0;
    last_ = startAngle;
    lastTime_ = packetTime;

    int step = 0;
    if (follows) {
        const int shorter = shorterWay(previous, startAngle);
        if (std::abs(shorter) <= kTellingWay) vote(shorter);
        step = stepBetween(previous, startAngle, timed, elapsedNs);
        measureSpeed(step * direction_, timed, elapsedNs);
    }
    if (revolutionStart) {
        known_ = true;
        progress_ = 0;
        return false;
    }
    if (!follows) return false;
    progress_ += step;
    if (std::abs(progress_) < kFullCircle) return false;
    // The way past the whole turn belongs to the next one.
    progress_ -= signOf(progress_) * kFullCircle;
    return true;
}

// A packet's own span says which way the angles run, when it is short.
void TurnTracker::learnDirection(int startAngle, int endAngle) {
    const int span = shorterWay(startAngle, endAngle);
    if (std::abs(span) <= kTellingWay) vote(span);
}

void TurnTracker::vote(int way) {
    votes_ = std::clamp(votes_ + signOf(way), -kMaxVotes, kMaxVotes);
    if (votes_ != 0) direction_ = signOf(votes_);
}

int TurnTracker::stepBetween(int from, int to, bool timed, uint64_t elapsedNs) const {
    const int up = wrapped(to - from);
    const int ahead = direction_ > 0 ? up : wrapped(-up);
    if (ahead == 0) return 0;
    const int behind = kFullCircle - ahead;
    if (behind <= kJitter && !(timed && cameRound(elapsedNs, ahead, behind))) return -behind * direction_;
    return ahead * direction_;
}

// Whether the head, at the speed measured so far, has had the time to come
// the long way round rather than to fall back a little.
bool TurnTracker::cameRound(uint64_t elapsedNs, int ahead, int behind) const {
    if (speedWay_ < kSpeedTrustedWay || speedNs_ == 0) return false;
    const double expected =
        static_cast<double>(elapsedNs) * static_cast<double>(speedWay_) / static_cast<double>(speedNs_);
    return 2 * expected >= ahead - behind;
}

void TurnTracker::measureSpeed(int forward, bool timed, uint64_t elapsedNs) {
    if (!timed) return;
    speedWay_ += forward;
    speedNs_ += elapsedNs;
    if (speedWay_ <= 0) {
        speedWay_ = 0;
        speedNs_ = 0;
        return;
    }
    while (speedWay_ > kSpeedMaxWay) {
        speedWay_ /= 2;
        speedNs_ /= 2;
    }
}

}  // namespace kalmero
