// Counts one level of a nesting depth for as long as it lives: marks a device
// operation of the GUI thread while it runs, so that what the event
// processing inside it starts can tell.
#pragma once

class ScopedDepth {
public:
    explicit ScopedDepth(int& depth) : depth_(depth) { ++depth_; }
    ~ScopedDepth() { --depth_; }
    ScopedDepth(const ScopedDepth&) = delete;
    ScopedDepth& operator=(const ScopedDepth&) = delete;

private:
    int& depth_;
};
