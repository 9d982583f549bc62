/*
 * Guards one set of stream faults and one set of counters with a single mutex; readers get copies,
 * so they see a consistent snapshot and hold no lock while using it.
 */
#include "StreamControl.h"

namespace emulator {

void StreamControl::setFaults(const StreamFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

StreamFaults StreamControl::faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

StreamStats StreamControl::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

void StreamControl::resetStats() {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_ = StreamStats();
}

void StreamControl::record(uint64_t packets, uint64_t packetsDropped, uint64_t revolutions,
                           uint32_t lastRevolutionPoints) {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.packets += packets;
    stats_.packetsDropped += packetsDropped;
    stats_.revolutions += revolutions;
    // A pass that completes no revolution must not overwrite the point count of the last complete
    // one.
    if (revolutions > 0) {
        stats_.lastRevolutionPoints = lastRevolutionPoints;
    }
}

void StreamControl::recordInsertedReply(const InsertedReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.insertedReplies.push_back(reply);
}

}  // namespace emulator
