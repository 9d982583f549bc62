/*
 * Creates the pseudo-terminal, sets its slave side to raw mode and writes bytes into the master,
 * keeping both descriptors open until destruction.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

PtyPair::~PtyPair() {
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (masterFd_ >= 0) ::close(masterFd_);
}

bool PtyPair::open(std::string* error) {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (masterFd_ < 0 || ::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0 ||
        ::ptsname_r(masterFd_, name, sizeof name) != 0) {
        *error = std::string("creating the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slavePath_ = name;
    // The slave can be opened only after grantpt and unlockpt have succeeded. On a later failure
    // the descriptors stay set, and the destructor closes them.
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

bool PtyPair::writeAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(masterFd_, data, size);
        // A signal may interrupt the write before any byte has gone out, so it is simply retried;
        // a short write continues with the remaining bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
