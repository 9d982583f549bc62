/*
 * Maps memory for a signal stack and registers it for the calling thread; memory_ stays null
 * unless both steps succeed, so the destructor undoes only what this object installed.
 */
#include "AlternateSignalStack.h"

#ifdef _WIN32

AlternateSignalStack::AlternateSignalStack() = default;
AlternateSignalStack::~AlternateSignalStack() = default;

#else

#include <signal.h>
#include <sys/mman.h>

AlternateSignalStack::AlternateSignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kSize);
        return;
    }
    memory_ = memory;
}

AlternateSignalStack::~AlternateSignalStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Disabled before the unmapping, or a later signal could run on unmapped memory.
    sigaltstack(&off, nullptr);
    munmap(memory_, kSize);
}

#endif
