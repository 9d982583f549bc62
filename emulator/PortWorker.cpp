#include "PortWorker.h"

#include "LineSettingsReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace emulator {

namespace {

// Upper bound of one poll() so that a missed wake-up can never hang stop().
constexpr int kMaxPollMs = 100;
// Taken when the line's rate cannot be read or reads 0.
constexpr uint32_t kDefaultBaudRate = 115200;

// One byte on the line as the program configured it: start bit, data bits,
// parity bit, stop bits.
double byteTimeNs(int masterFd) {
    LineSettings settings;
    if (!readLineSettings(masterFd, &settings) || settings.baudRate == 0) {
        settings = LineSettings();
        settings.baudRate = kDefaultBaudRate;
    }
    const int bits = 1 + settings.dataBits + (settings.parityEnabled ? 1 : 0) + (settings.twoStopBits ? 2 : 1);
    return bits * 1e9 / settings.baudRate;
}

}  // namespace

PortWorker::PortWorker(PseudoTerminal& pty, ProtocolHandler& handler)
    : pty_(pty), handler_(handler) {}

PortWorker::~PortWorker() {
    stop();
}

bool PortWorker::start(std::string* error) {
    const int masterFd = pty_.masterFd();
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (thread_.joinable()) {
        if (error) {
            *error = "already running";
        }
        return false;
    }
    if (masterFd < 0) {
        if (error) {
            *error = "the pseudo-terminal is not open";
        }
        return false;
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        if (error) {
            *error = std::string("eventfd: ") + std::strerror(errno);
        }
        return false;
    }
    stopRequested_ = false;
    hangUpRequested_ = false;
    hungUp_ = false;
    outQueue_.clear();
    threadActive_ = true;
    thread_ = std::thread(&PortWorker::run, this, masterFd);
    return true;
}

void PortWorker::stop() {
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        if (!thread_.joinable()) {
            return;
        }
        stopRequested_ = true;
        wake();
    }
    thread_.join();
    std::lock_guard<std::mutex> lock(controlMutex_);
    ::close(wakeFd_);
    wakeFd_ = -1;
    outQueue_.clear();
}

void PortWorker::send(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (!threadActive_) {
        return;
    }
    outQueue_.insert(outQueue_.end(), bytes.begin(), bytes.end());
    wake();
}

void PortWorker::hangUp() {
    std::unique_lock<std::mutex> lock(controlMutex_);
    if (!threadActive_) {
        lock.unlock();
        pty_.closeDescriptors();
        return;
    }
    hangUpRequested_ = true;
    wake();
    controlCv_.wait(lock, [this] { return !threadActive_; });
}

void PortWorker::wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) {
        // A full counter still wakes the thread, so the result does not matter.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void PortWorker::run(int masterFd) {
    while (step(masterFd)) {
    }
    std::lock_guard<std::mutex> lock(controlMutex_);
    threadActive_ = false;
    controlCv_.notify_all();
}

bool PortWorker::step(int masterFd) {
    int wakeFd = -1;
    bool wantWrite = false;
    LineStatus line;
    line.byteTimeNs = byteTimeNs(masterFd);
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        if (stopRequested_ || hungUp_) {
            return false;
        }
        if (hangUpRequested_) {
            hangUpNow(masterFd);
            return false;
        }
        wakeFd = wakeFd_;
        wantWrite = !outQueue_.empty();
        line.backlog = outQueue_.size();
    }
    handler_.setLineStatus(line);
    pollfd fds[2] = {{masterFd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                     {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, pollTimeoutMs());
    if (ready < 0 && errno != EINTR) {
        return false;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        uint64_t counter = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &counter, sizeof counter);
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (!readAvailable(masterFd)) {
            return false;
        }
    }
    LinkOutput output;
    handler_.onTick(Clock::now(), &output);
    return apply(output, masterFd);
}

bool PortWorker::readAvailable(int masterFd) {
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (n <= 0) {
            return false;  // the line is gone; nothing more to do on it
        }
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(logMutex_);
            for (ssize_t i = 0; i < n; ++i) {
                log_.push_back(ReceivedByte{buffer[i], now});
            }
        }
        logCv_.notify_all();
        LinkOutput output;
        handler_.onReceived(buffer, static_cast<size_t>(n), now, &output);
        if (!apply(output, masterFd)) {
            return false;
        }
    }
}

bool PortWorker::apply(const LinkOutput& output, int masterFd) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (hungUp_) {
        return false;
    }
    outQueue_.insert(outQueue_.end(), output.bytes.begin(), output.bytes.end());
    if (output.hangUp) {
        hangUpNow(masterFd);
        return false;
    }
    return flushLocked(masterFd);
}

bool PortWorker::flushLocked(int masterFd) {
    if (hungUp_) {
        return false;
    }
    while (!outQueue_.empty()) {
        const ssize_t n = ::write(masterFd, outQueue_.data(), outQueue_.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;  // the program is not reading; poll for room
        }
        if (n <= 0) {
            outQueue_.clear();
            return false;
        }
        outQueue_.erase(outQueue_.begin(), outQueue_.begin() + n);
    }
    return true;
}

void PortWorker::hangUpNow(int masterFd) {
    flushLocked(masterFd);  // what was queued before the hang-up still goes out, if it fits
    outQueue_.clear();
    pty_.closeDescriptors();
    hungUp_ = true;
}

int PortWorker::pollTimeoutMs() const {
    const auto deadline = handler_.nextDeadline();
    if (!deadline) {
        return kMaxPollMs;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - Clock::now() + std::chrono::microseconds(999));
    return static_cast<int>(std::clamp<int64_t>(wait.count(), 0, kMaxPollMs));
}

std::vector<ReceivedByte> PortWorker::receivedLog() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

std::vector<uint8_t> PortWorker::received() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<uint8_t> bytes;
    bytes.reserve(log_.size());
    for (const ReceivedByte& entry : log_) {
        bytes.push_back(entry.value);
    }
    return bytes;
}

void PortWorker::clearReceived() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
}

bool PortWorker::waitForReceived(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(logMutex_);
    return logCv_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

}  // namespace emulator
