/*
 * Creates a pseudo-terminal, puts its slave side into raw mode and publishes it through a symlink
 * in a fresh temporary folder, then moves bytes over the non-blocking master. open() has to
 * succeed before any transfer. The writers try first and wait in poll() when the line is full,
 * while read() polls before it reads and receive() is built on it. hangUp() closes only the
 * master; slaveFd_ stays open until destruction.
 */
#include "PtyPair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Bounds how long writeAll() waits on a full line before it looks at stop again.
constexpr int kPollSliceMs = 10;

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

// Clamped at 0 because poll() takes a negative timeout as waiting without end.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// The link goes before the folder, since rmdir() removes only an empty one. Each step checks its
// own member, so a pair whose open() failed halfway is cleaned up too.
PtyPair::~PtyPair() {
    if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    hangUp();
    if (slaveFd_ >= 0) ::close(slaveFd_);
}

bool PtyPair::open(std::string* error) {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128] = {};
    if (masterFd_ < 0 || ::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0 ||
        ::ptsname_r(masterFd_, name, sizeof name) != 0) {
        return fail(error, "creating the pseudo-terminal");
    }
    slavePath_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slaveFd_ < 0 || ::tcgetattr(slaveFd_, &tio) != 0) {
        return fail(error, "opening " + slavePath_);
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(slaveFd_, TCSANOW, &tio) != 0) {
        return fail(error, "raw mode on " + slavePath_);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvilune-pty-XXXXXX";
    // mkdtemp() replaces the X's in place, so folder holds the real name afterwards.
    if (::mkdtemp(folder.data()) == nullptr) {
        return fail(error, "making a folder for the link in " + folder);
    }
    folder_ = folder;
    if (::symlink(slavePath_.c_str(), (folder_ + "/port").c_str()) != 0) {
        return fail(error, "linking " + slavePath_);
    }
    linkPath_ = folder_ + "/port";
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
        // An interrupted write is retried at once; EAGAIN means the line is full and goes on to
        // the poll below.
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
    // A timeout, a poll error and a hang-up without data all give 0.
    if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return 0;
    const ssize_t n = ::read(masterFd_, buffer, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool PtyPair::send(const std::string& bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::write(masterFd_, data + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{masterFd_, POLLOUT, 0};
        // The deadline covers the whole call: after 400 ms of waiting, the next poll gets at most
        // 600 ms.
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    }
    return true;
}

std::string PtyPair::receive(size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.size() < count) {
        uint8_t buf[4096];
        // Asks only for what is still missing, so later bytes stay in the line for the next call:
        // with count 5000, a full first read of 4096 leaves 904 to ask for.
        const size_t n = read(buf, std::min(sizeof buf, count - out.size()), remainingMs(deadline));
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), n);
    }
    return out;
}

void PtyPair::hangUp() {
    if (masterFd_ < 0) return;
    ::close(masterFd_);
    // Makes a second call, such as the destructor's, return early instead of closing a descriptor
    // number that may be in use again.
    masterFd_ = -1;
}

size_t PtyPair::queuedForProgram() const {
    int queued = 0;
    if (slaveFd_ < 0 || ::ioctl(slaveFd_, FIONREAD, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<size_t>(queued);
}
