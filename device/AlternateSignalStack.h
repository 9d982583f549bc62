// A stack of its own for the signal handlers of the thread that creates it, so
// that a crash handler installed with SA_ONSTACK still runs when the thread has
// overflowed its own stack. Each thread needs its own: the crash handler gives
// one only to the thread that installs it. Created when a thread starts and
// destroyed on the same thread before it ends. Does nothing on Windows, whose
// crash filter does not run on the faulting stack.
#pragma once

#include <cstddef>

class AlternateSignalStack {
public:
    // Enough for the crash handler's report, backtrace and message.
    static constexpr std::size_t kSize = 128 * 1024;

    // Installs a stack unless the thread has one already.
    AlternateSignalStack();
    // Removes and frees the stack this object installed.
    ~AlternateSignalStack();

    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

    bool installed() const { return memory_ != nullptr; }

private:
    void* memory_ = nullptr;
};
