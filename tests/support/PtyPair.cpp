#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int kPollSliceMs = 10;
}

PtyPair::~PtyPair() {
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (masterFd_ >= 0) ::close(masterFd_);
}

bool PtyPair::open(std::string* error) {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128] = {};
    if (masterFd_ < 0 || ::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0 ||
        ::ptsname_r(masterFd_, name, sizeof name) != 0) {
        *error = std::string("creating the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slavePath_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slaveFd_ < 0 || ::tcgetattr(slaveFd_, &tio) != 0) {
        *error = "opening " + slavePath_ + ": " + std::strerror(errno);
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(slaveFd_, TCSANOW, &tio) != 0) {
        *error = "raw mode on " + slavePath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool PtyPair::writeAll(const uint8_t* data, size_t size, const std::atomic<bool>& stop) {
    while (size > 0) {
        if (stop) return false;
        const ssize_t n = ::write(masterFd_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{masterFd_, POLLOUT, 0};
        ::poll(&p, 1, kPollSliceMs);
    }
    return true;
}

bool PtyPair::writeAll(const uint8_t* data, size_t size) {
    const std::atomic<bool> never{false};
    return writeAll(data, size, never);
}

size_t PtyPair::read(uint8_t* buffer, size_t size, int ms) {
    pollfd p{masterFd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return 0;
    const ssize_t n = ::read(masterFd_, buffer, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
}
