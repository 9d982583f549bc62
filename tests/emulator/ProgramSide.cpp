/*
 * Opens a port without blocking and does its waiting in poll(), so a silent port costs a test no
 * more than the time it allowed. The two readers turn their time-out into a deadline and gather
 * chunks until it passes, or until the port fails or hangs up. They return what came by then, so a
 * short result is how a caller sees a time-out.
 */
#include "ProgramSide.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace emulator_test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative time-out as waiting for ever. Fractions are cut
// off: 0.9 ms left gives 0, which only looks at what is there.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ProgramSide::ProgramSide(const std::string& path, bool raw) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || !raw) {
        return;
    }
    termios tio{};
    if (tcgetattr(fd_, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(fd_, TCSANOW, &tio);
    }
}

ProgramSide::~ProgramSide() {
    close();
}

// Can be called again, as the destructor does: -1 marks the port closed, so a number the system
// has since given to another file is not closed by mistake.
void ProgramSide::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool ProgramSide::write(const std::vector<uint8_t>& bytes) {
    if (fd_ < 0) {
        return false;
    }
    // One attempt only: with O_NONBLOCK a full port takes part of the bytes or none, and both give
    // false.
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<uint8_t> ProgramSide::readExactly(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> bytes;
    const Clock::time_point deadline = Clock::now() + timeout;
    while (fd_ >= 0 && bytes.size() < count) {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, remainingMs(deadline)) <= 0 || !(pfd.revents & POLLIN)) {
            break;
        }
        uint8_t buffer[256];
        // Bytes beyond count stay in the port for the next call. For 300 bytes, the reads ask for
        // at most 256 and then the rest.
        const size_t want = std::min(sizeof buffer, count - bytes.size());
        const ssize_t n = ::read(fd_, buffer, want);
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

std::vector<uint8_t> ProgramSide::readFor(std::chrono::milliseconds duration) {
    std::vector<uint8_t> bytes;
    const Clock::time_point deadline = Clock::now() + duration;
    while (fd_ >= 0) {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, remainingMs(deadline)) <= 0 || !(pfd.revents & POLLIN)) {
            break;
        }
        uint8_t buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// Hang-up and error events come back too, since poll() reports them unasked. On a closed port it
// ignores the negative descriptor, so this waits out the time and returns 0.
short ProgramSide::waitForEvents(std::chrono::milliseconds timeout) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) {
        return 0;
    }
    return pfd.revents;
}

}  // namespace emulator_test
