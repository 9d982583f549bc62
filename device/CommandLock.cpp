/*
 * Records the mutex holder's thread id to refuse re-entry.
 */
#include "CommandLock.h"

namespace kalmero {

bool CommandLock::lock() {
    if (heldByCurrentThread()) return false;
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
    return true;
}

void CommandLock::unlock() {
    // Cleared while the mutex is still held, or it could erase the next holder's id.
    owner_.store(std::thread::id());
    mutex_.unlock();
}

bool CommandLock::heldByCurrentThread() const {
    return owner_.load() == std::this_thread::get_id();
}

}  // namespace kalmero
