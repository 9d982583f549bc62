// Follows the scan head through its turn by the start angles of the packets
// that passed their check, so that a revolution whose start packet was lost
// (damaged, or sent with a bad type) still ends after one turn: the first
// packet that has come all the way round to where the revolution began starts
// the next one in its place. Before the first start packet it knows no turn.
//
// The way from one packet to the next is counted in the direction the head
// turns, which the packets tell: each packet's own span from its start to its
// end angle, and the short steps from one packet to the next. So packets lost
// over more than half a turn still count forward, and no revolution holds an
// angle twice. Only a packet a little behind the one before is taken as a step
// back (jitter), unless the time since that packet, at the speed the head has
// turned so far, is nearly a whole turn. The way past a whole turn is carried
// into the next one, so that the cut stays where the turn began while start
// packets are missing.
#pragma once

#include <cstdint>

namespace kalmero {

class TurnTracker {
public:
    static constexpr int kFullCircle = 23040;  // 360 degrees in 1/64 degree

    void reset();

    // One checked packet: whether it is marked as a revolution's start, its
    // start and end angle in 1/64 degree as sent, and when it arrived (ns,
    // any steady origin; 0 = not known). True when an unmarked packet begins
    // a new turn.
    bool startsTurn(bool revolutionStart, int startAngle, int endAngle, uint64_t packetTime);

private:
    void learnDirection(int startAngle, int endAngle);
    // A short way up (> 0) or down (< 0) counts toward the direction.
    void vote(int way);
    // The signed way (up = growing angles) from one packet's start angle to
    // the next one's.
    int stepBetween(int from, int to, bool timed, uint64_t elapsedNs) const;
    bool cameRound(uint64_t elapsedNs, int ahead, int behind) const;
    void measureSpeed(int forward, bool timed, uint64_t elapsedNs);

    bool known_ = false;   // a revolution's start has been seen
    int last_ = 0;         // start angle of the previous checked packet
    uint64_t lastTime_ = 0;
    int progress_ = 0;     // way turned since the revolution began, signed like the steps
    int votes_ = 0;        // what the packets said of the direction: > 0 up, < 0 down
    int direction_ = 1;    // +1: the angles grow as the head turns (the packets' own order)
    // The head's speed over the last turns: way turned and the time it took.
    int64_t speedWay_ = 0;
    uint64_t speedNs_ = 0;
};

}  // namespace kalmero
