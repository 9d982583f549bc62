// Plays a scanning device on the master side of a pty: waits for the
// start-scan command (0x60 or 0x61), answers with the scan-start reply and
// then sends one revolution per token the benchmark grants, or revolutions
// without pause once flooding. Records its own CPU time, so that a benchmark
// can tell the driver's share of the process's CPU time.
#pragma once

#include "PtyPair.h"
#include "RevolutionStream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ScanResponder {
public:
    ScanResponder(PtyPair& pty, const RevolutionStream& stream);
    ~ScanResponder();  // stops and joins
    ScanResponder(const ScanResponder&) = delete;
    ScanResponder& operator=(const ScanResponder&) = delete;

    void grant(size_t revolutions);
    // Sends revolutions without waiting for tokens (lets a reader finish quickly).
    void flood();
    // Bounded wait until count revolutions have been written in total.
    bool waitWritten(size_t count, std::chrono::milliseconds timeout);
    // CPU time of the responder's thread as of its last completed revolution.
    int64_t cpuNanos() const { return cpuNanos_; }
    void stop();

private:
    void run();
    bool waitForStartCommand();
    bool takeToken();

    PtyPair& pty_;
    const RevolutionStream& stream_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> cpuNanos_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t tokens_ = 0;
    size_t written_ = 0;
    bool flooding_ = false;
    std::thread thread_;
};
