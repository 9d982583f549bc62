/*
 * Claims the first free COM number from 20 to 199 by locking a file per number in the Wine prefix,
 * so concurrent claims on one prefix differ. The open descriptor holds the claim until
 * destruction.
 */
#include "ComPortClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr int kFirst = 20;
constexpr int kLast = 199;
// Never mapped by a test: opening it must fail.
constexpr int kUnmapped = 250;
}  // namespace

ComPortClaim::ComPortClaim(const std::string& winePrefix) : prefix_(winePrefix) {
    for (int n = kFirst; n <= kLast; ++n) {
        const std::string lock = prefix_ + "/orvilune-com" + std::to_string(n) + ".lock";
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
        // Does not wait: a number locked elsewhere is skipped and the next one tried.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            number_ = n;
            fd_ = fd;
            return;
        }
        close(fd);
    }
}

ComPortClaim::~ComPortClaim() {
    // Closing releases the lock; the lock file itself stays.
    if (fd_ >= 0) close(fd_);
}

std::string ComPortClaim::name() const {
    return "COM" + std::to_string(number_);
}

std::string ComPortClaim::linkPath() const {
    return prefix_ + "/dosdevices/com" + std::to_string(number_);
}

std::string ComPortClaim::unmappedName() const {
    return "COM" + std::to_string(kUnmapped);
}
