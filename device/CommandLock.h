// The driver's command lock. It knows which thread holds it, so that a driver
// command issued from inside a notification of a running command on the same
// thread is refused instead of deadlocking or interleaving with it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace kalmero {

class CommandLock {
public:
    // False, without waiting, when the calling thread already holds the lock.
    bool lock();
    void unlock();
    bool heldByCurrentThread() const;

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

// Scoped holder; owns() tells whether the lock was taken.
class CommandGuard {
public:
    explicit CommandGuard(CommandLock& lock) : lock_(lock), owns_(lock.lock()) {}
    ~CommandGuard() {
        if (owns_) lock_.unlock();
    }
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

    bool owns() const { return owns_; }

private:
    CommandLock& lock_;
    bool owns_;
};

}  // namespace kalmero
