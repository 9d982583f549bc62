// Follows the scan head through its turn by the start angles of the packets
// that passed their check, so that a revolution whose start packet was lost
// (damaged, or sent with a bad type) still ends after one turn: the first
// packet that has come all the way round to where the revolution began starts
// the next one in its place. Before the first start packet it knows no turn.
#pragma once

namespace kalmero {

class TurnTracker {
public:
    void reset();

    // One checked packet: whether it is marked as a revolution's start and its
    // start angle in 1/64 degree, as sent. True when an unmarked packet begins
    // a new turn.
    bool startsTurn(bool revolutionStart, int startAngle);

private:
    bool known_ = false;  // a revolution's start has been seen
    int last_ = 0;        // start angle of the previous checked packet
    int progress_ = 0;    // 1/64 degree turned since the revolution began
};

}  // namespace kalmero
