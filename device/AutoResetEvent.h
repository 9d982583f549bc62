// An event that releases one waiter per set(); a set() without a waiter is
// kept until the next wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kalmero {

class AutoResetEvent {
public:
    static constexpr uint32_t kInfinite = 0x0FFFFFFF;

    void set();
    void reset();
    // True when signalled within ms (kInfinite: no limit); clears the event.
    bool wait(uint32_t ms);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace kalmero
