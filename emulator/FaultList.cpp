/*
 * Holds the reply faults under one mutex and hands them out in the order they were added; both
 * public take calls share one search, told apart by the refusal flag.
 */
#include "FaultList.h"

namespace emulator {

void FaultList::add(const ReplyFault& fault) {
    if (fault.count == 0) {
        return;  // applies to no reply at all
    }
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

void FaultList::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::optional<ReplyFault> FaultList::take(uint8_t command) {
    return take(command, false);
}

std::optional<ReplyFault> FaultList::takeRefusal(uint8_t command) {
    return take(command, true);
}

std::optional<ReplyFault> FaultList::take(uint8_t command, bool refusal) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if ((it->command >= 0 && it->command != command) || (it->refuse || it->ignore) != refusal) {
            continue;
        }
        // Matching faults passed on the way to the applied one are counted down too. With after =
        // 2 and count = 1, two replies pass and the third is hit.
        if (it->after > 0) {
            --it->after;  // this reply goes out as it is
            continue;
        }
        const ReplyFault applied = *it;
        // A negative count is not decremented, so that fault stays until clear().
        if (it->count > 0 && --it->count == 0) {
            faults_.erase(it);
        }
        return applied;
    }
    return std::nullopt;
}

}  // namespace emulator
