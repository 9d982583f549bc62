// Puts a variable back to the value it had when the guard was made, when the
// guard goes: a flag that an operation sets while it runs is clear again when
// it ends, however it ends (an early return, an exception).
#pragma once

template <typename T>
class ScopedRestore {
public:
    explicit ScopedRestore(T& variable) : variable_(variable), before_(variable) {}
    ~ScopedRestore() { variable_ = before_; }
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;

private:
    T& variable_;
    T before_;
};
