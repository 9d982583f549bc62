#include "PortWorker.h"

#include "LineSettingsReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace emulator {

namespace {

// Upper bound of one poll() so that a missed wake-up can never hang stop().
constexpr std::chrono::milliseconds kMaxPoll{100};
// A paced line moves its bytes in pieces of about this much line time (the
// last byte of a run exactly when it is due), not one wake-up per byte.
constexpr std::chrono::microseconds kPacedPiece{1000};
// Taken when the line's rate cannot be read or reads 0.
constexpr uint32_t kDefaultBaudRate = 115200;

// One byte on the line as the program configured it: start bit, data bits,
// parity bit, stop bits. The pty never shows parity, so a side that frames
// with it (the bootloaders' 8E1) says so.
double byteTimeNs(int masterFd, bool withParity) {
    LineSettings settings;
    if (!readLineSettings(masterFd, &settings) || settings.baudRate == 0) {
        settings = LineSettings();
        settings.baudRate = kDefaultBaudRate;
    }
    const bool parity = settings.parityEnabled || withParity;
    const int bits = 1 + settings.dataBits + (parity ? 1 : 0) + (settings.twoStopBits ? 2 : 1);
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
    bytesSent_ = 0;
    paced_ = false;
    sendBlocked_ = false;
    receivePacer_ = LinePacer();
    sendPacer_ = LinePacer();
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
        pty_.close();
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
    line.byteTimeNs = byteTimeNs(masterFd, false);
    const bool paced = handler_.pacesLine();
    if (paced) {
        const double pacedByteNs = byteTimeNs(masterFd, true);
        receivePacer_.setByteTime(pacedByteNs);
        sendPacer_.setByteTime(pacedByteNs);
    }
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        if (stopRequested_ || hungUp_) {
            return false;
        }
        if (hangUpRequested_) {
            hangUpNow(masterFd);
            return false;
        }
        if (paced != paced_) {
            paced_ = paced;
            receivePacer_.drained();
            sendPacer_.drained();
        }
        wakeFd = wakeFd_;
        wantWrite = !outQueue_.empty() && (!paced_ || sendBlocked_);
        line.backlog = outQueue_.size();
    }
    handler_.setLineStatus(line);
    // A paced line that is carrying bytes is read when they are due, not when they are there.
    const bool wantRead = !paced || !receivePacer_.busy();
    pollfd fds[2] = {{masterFd, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0},
                     {wakeFd, POLLIN, 0}};
    const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(pollTimeout());
    const timespec wait{static_cast<time_t>(timeout.count() / 1000000000),
                        static_cast<long>(timeout.count() % 1000000000)};
    const int ready = ::ppoll(fds, 2, &wait, nullptr);
    if (ready < 0 && errno != EINTR) {
        return false;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        uint64_t counter = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &counter, sizeof counter);
    }
    const short lineEvents = ready > 0 ? fds[0].revents : 0;
    if (lineEvents & (POLLERR | POLLHUP)) {
        if (!readAvailable(masterFd)) {
            return false;
        }
    } else if (paced && (receivePacer_.busy() || (lineEvents & POLLIN))) {
        if (!readPaced(masterFd)) {
            return false;
        }
    } else if (lineEvents & POLLIN) {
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
        if (!takeIn(buffer, static_cast<size_t>(n), masterFd)) {
            return false;
        }
        // These bytes handed the line to a paced bootloader: what the program
        // sends from now on crosses the line at its pace, however quickly it
        // answers.
        if (handler_.pacesLine()) {
            return true;
        }
    }
}

bool PortWorker::readPaced(int masterFd) {
    uint8_t buffer[4096];
    const size_t due = std::min(receivePacer_.due(Clock::now()), sizeof buffer);
    if (due == 0) {
        return true;
    }
    ssize_t n = 0;
    do {
        n = ::read(masterFd, buffer, due);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
    }
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    receivePacer_.take(got);
    if (got < due) {
        receivePacer_.drained();  // the program has sent nothing more yet
    }
    return got == 0 || takeIn(buffer, got, masterFd);
}

bool PortWorker::takeIn(const uint8_t* bytes, size_t count, int masterFd) {
    const Clock::time_point now = Clock::now();
    LinkOutput output;
    handler_.onReceived(bytes, count, now, &output);
    // Logged once handled, so that whoever waits for the bytes also sees
    // the state they changed; still before any answer leaves.
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (size_t i = 0; i < count; ++i) {
            log_.push_back(ReceivedByte{bytes[i], now});
        }
    }
    logCv_.notify_all();
    return apply(output, masterFd);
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
        size_t count = outQueue_.size();
        if (paced_) {
            count = std::min(count, sendPacer_.due(Clock::now()));
            if (count == 0) {
                return true;  // the line is still carrying the bytes before
            }
        }
        const ssize_t n = ::write(masterFd, outQueue_.data(), count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            sendBlocked_ = true;
            return true;  // the program is not reading; poll for room
        }
        if (n <= 0) {
            outQueue_.clear();
            return false;
        }
        sendBlocked_ = false;
        sendPacer_.take(static_cast<size_t>(n));
        bytesSent_ += static_cast<uint64_t>(n);
        outQueue_.erase(outQueue_.begin(), outQueue_.begin() + n);
    }
    sendPacer_.drained();
    return true;
}

void PortWorker::hangUpNow(int masterFd) {
    flushLocked(masterFd);  // what was queued before the hang-up still goes out, if it fits
    outQueue_.clear();
    // The link goes too: it names the pty by its number, which is given again.
    pty_.close();
    hungUp_ = true;
}

size_t PortWorker::queuedInput() const {
    int queued = 0;
    return ::ioctl(pty_.masterFd(), FIONREAD, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}

std::chrono::nanoseconds PortWorker::pollTimeout() const {
    std::optional<Clock::time_point> deadline = handler_.nextDeadline();
    const auto consider = [&deadline](std::optional<Clock::time_point> due) {
        if (due && (!deadline || *due < *deadline)) {
            deadline = due;
        }
    };
    if (paced_) {
        const size_t piece = receivePacer_.bytesIn(kPacedPiece);
        consider(receivePacer_.dueAfter(std::min(queuedInput(), piece)));
        std::lock_guard<std::mutex> lock(controlMutex_);
        if (!outQueue_.empty() && !sendBlocked_) {
            consider(sendPacer_.dueAfter(std::min(outQueue_.size(), piece)));
        }
    }
    if (!deadline) {
        return kMaxPoll;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now());
    return std::clamp<std::chrono::nanoseconds>(wait, std::chrono::nanoseconds(0), kMaxPoll);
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

uint64_t PortWorker::bytesSent() const {
    std::lock_guard<std::mutex> lock(controlMutex_);
    return bytesSent_;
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
