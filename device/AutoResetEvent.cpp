/*
 * Keeps one flag under a mutex and signals its changes through a condition variable, so several
 * set() calls before a wait release only one waiter.
 */
#include "AutoResetEvent.h"

#include <chrono>

namespace kalmero {

void AutoResetEvent::set() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto isSet = [this] { return signalled_; };
    if (ms >= kInfinite) {
        changed_.wait(lock, isSet);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), isSet)) {
        return false;
    }
    // Cleared under the lock that saw it set, so no second waiter passes.
    signalled_ = false;
    return true;
}

}  // namespace kalmero
