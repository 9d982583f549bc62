/*
 * Plays the device end of a serial line on a pseudo-terminal master. After start has made the
 * master non-blocking, send and receive try the transfer first and, when the kernel has no room or
 * no data, poll for what is left of one deadline fixed at entry. The destructor closes whatever is
 * still open, even after a start that failed halfway.
 */
#include "PtyDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace serialtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative time-out makes poll wait without limit. Fractions are cut off:
// 0.9 ms left gives 0, a poll that only looks.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyDevice::~PtyDevice() {
    hangUp();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

bool PtyDevice::start() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        return false;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        return false;
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        return false;
    }
    return ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) == 0;
}

bool PtyDevice::send(const std::string& bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) {
            return false;
        }
    }
    return true;
}

std::string PtyDevice::receive(size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.size() < count) {
        char buf[4096];
        // Asks for no more than is still missing, so surplus bytes stay queued for the next call.
        const size_t want = std::min(sizeof buf, count - out.size());
        const ssize_t r = ::read(master_, buf, want);
        if (r > 0) {
            out.append(buf, static_cast<size_t>(r));
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) {
            break;
        }
    }
    return out;
}

void PtyDevice::hangUp() {
    if (master_ >= 0) {
        ::close(master_);
        // Lets the destructor call hangUp again without closing a descriptor number that may have
        // been reused.
        master_ = -1;
    }
}

}  // namespace serialtest
