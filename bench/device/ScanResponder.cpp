/*
 * Runs the device side on one background thread: it searches the pty input for a start command,
 * sends the reply, then repeatedly takes a token, writes a revolution and publishes the new count.
 * mutex_ guards tokens_, written_ and flooding_, while stop_ and cpuNanos_ are atomics. One
 * condition variable serves both the thread waiting for tokens and callers in waitWritten, so
 * notifications wake all waiters.
 */
#include "ScanResponder.h"

#include <ctime>

namespace {

constexpr uint8_t kCommandStart = 0xA5;
constexpr uint8_t kStartScan = 0x60;
constexpr uint8_t kForceScan = 0x61;
constexpr int kReadSliceMs = 10;
constexpr auto kTokenSlice = std::chrono::milliseconds(10);

// Scan-start reply: header with size 5 (high bits 01 = answer follows as a
// stream) and type 0x81, then five payload bytes.
constexpr uint8_t kScanReply[] = {0xA5, 0x5A, 0x05, 0x00, 0x00, 0x40, 0x81, 0, 0, 0, 0, 0};

// Measures the calling thread, so the responder's figure has to be taken inside run().
int64_t threadCpuNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

ScanResponder::ScanResponder(PtyPair& pty, const RevolutionStream& stream)
    : pty_(pty), stream_(stream), thread_([this] { run(); }) {}

ScanResponder::~ScanResponder() {
    stop();
}

void ScanResponder::stop() {
    // Set without the mutex, so the notification can fall between takeToken's check and its wait;
    // the 10 ms slice there bounds the delay.
    stop_ = true;
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScanResponder::grant(size_t revolutions) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tokens_ += revolutions;
    }
    changed_.notify_all();
}

void ScanResponder::flood() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        flooding_ = true;
    }
    changed_.notify_all();
}

bool ScanResponder::waitWritten(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return written_ >= count; });
}

bool ScanResponder::waitForStartCommand() {
    uint8_t buffer[64];
    uint8_t previous = 0;
    while (!stop_) {
        const size_t n = pty_.read(buffer, sizeof buffer, kReadSliceMs);
        for (size_t i = 0; i < n; ++i) {
            // previous outlives a single read, so a command split across two reads is still
            // recognised.
            if (previous == kCommandStart && (buffer[i] == kStartScan || buffer[i] == kForceScan)) return true;
            previous = buffer[i];
        }
    }
    return false;
}

bool ScanResponder::takeToken() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (flooding_) return true;
        if (tokens_ > 0) {
            --tokens_;
            return true;
        }
        changed_.wait_for(lock, kTokenSlice);
    }
    return false;
}

void ScanResponder::run() {
    if (!waitForStartCommand()) return;
    if (!pty_.writeAll(kScanReply, sizeof kScanReply, stop_)) return;
    const std::vector<uint8_t>& revolution = stream_.bytes();
    while (takeToken()) {
        if (!pty_.writeAll(revolution.data(), revolution.size(), stop_)) return;
        // Stored before written_ grows, so a caller released by waitWritten sees CPU time that
        // includes the revolution it waited for.
        cpuNanos_ = threadCpuNanos();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++written_;
        }
        changed_.notify_all();
    }
}
