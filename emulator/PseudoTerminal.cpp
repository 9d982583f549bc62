/*
 * Creates a pseudo-terminal pair, puts it in raw mode and publishes the slave side under a
 * symbolic link that a program can open like a serial port. Opening goes from the master to the
 * slave, then to the link; a failed step undoes what the earlier ones set up. The link can be
 * taken away and put back while the descriptors stay open, and the descriptors can be closed while
 * the link stays. One non-recursive mutex guards the state, so the private helpers expect the
 * caller to hold it already.
 */
#include "PseudoTerminal.h"

#include "LineSettingsReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace emulator {

namespace {

// Reads errno, so it has to run before any cleanup call that could overwrite the value.
bool fail(std::string* error, const std::string& what) {
    if (error) {
        *error = what + ": " + std::strerror(errno);
    }
    return false;
}

bool setRawMode(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    // Raw mode turns off echo, line editing and newline translation, which would otherwise alter
    // binary data on its way through.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN 1 and VTIME 0, a blocking read waits for at least one byte and has no timeout.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::string readLink(const std::string& path) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) {
        return {};
    }
    // readlink adds no terminating zero, so the length comes from its return value.
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// Setting the descriptor to -1 makes a repeated call harmless, for example close() followed by the
// destructor.
void closeFd(int* fd) {
    if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
    }
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
    close();
}

bool PseudoTerminal::open(const std::string& linkPath, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (masterFd_ >= 0) {
        if (error) {
            *error = "the pseudo-terminal is already open";
        }
        return false;
    }
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) {
        return fail(error, "posix_openpt");
    }
    char name[128] = {};
    // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0 ||
        ::ptsname_r(masterFd_, name, sizeof name) != 0) {
        const bool result = fail(error, "preparing the pseudo-terminal");
        closeDescriptorsLocked();
        return result;
    }
    slavePath_ = name;
    // Held open for as long as the master: on Linux, reads on the master fail with EIO once no
    // slave descriptor is left, which would happen whenever the program closes the port.
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
        const bool result = fail(error, "opening " + slavePath_);
        closeDescriptorsLocked();
        return result;
    }
    // The existing flags are kept and O_NONBLOCK is added, so a write to a full pty returns at
    // once instead of blocking.
    const int flags = ::fcntl(masterFd_, F_GETFL);
    if (!setRawMode(slaveFd_) || flags < 0 || ::fcntl(masterFd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        const bool result = fail(error, "configuring the pseudo-terminal");
        closeDescriptorsLocked();
        return result;
    }
    std::string link = linkPath;
    if (link.empty()) {
        if (!makePrivateFolder(error)) {
            closeDescriptorsLocked();
            return false;
        }
        link = privateFolder_ + "/port";
    }
    if (!createLink(link, error)) {
        // Removing the folder does nothing when the caller named the link, because privateFolder_
        // is then empty.
        closeDescriptorsLocked();
        removePrivateFolder();
        return false;
    }
    publishedPath_ = link;
    return true;
}

// Below TMPDIR, or /tmp when that cannot take it.
bool PseudoTerminal::makePrivateFolder(std::string* error) {
    std::vector<std::string> parents;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
        parents.emplace_back(tmp);
    }
    parents.emplace_back("/tmp");
    for (const std::string& parent : parents) {
        // mkdtemp replaces the six X in place, so each parent needs a fresh template.
        std::string name = parent + "/orvilune-scanner-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr) {
            privateFolder_ = name;
            return true;
        }
    }
    return fail(error, "making a private folder for the port's link");
}

void PseudoTerminal::removePrivateFolder() {
    if (privateFolder_.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(privateFolder_, ignored);
    privateFolder_.clear();
}

bool PseudoTerminal::createLink(const std::string& linkPath, std::string* error) {
    struct stat info{};
    // lstat looks at the link itself, so a dangling link is found too; stat would miss it and
    // symlink would then fail with EEXIST.
    if (::lstat(linkPath.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            if (error) {
                *error = linkPath + " exists and is not a symbolic link; not replacing it";
            }
            return false;
        }
        // A link left behind by an emulator that did not stop cleanly.
        if (::unlink(linkPath.c_str()) != 0) {
            return fail(error, "removing the old link " + linkPath);
        }
    }
    if (::symlink(slavePath_.c_str(), linkPath.c_str()) != 0) {
        return fail(error, "creating the link " + linkPath);
    }
    linkPath_ = linkPath;
    return true;
}

void PseudoTerminal::removeLink() {
    if (linkPath_.empty()) {
        return;
    }
    // Leave a link alone that someone else has pointed elsewhere meanwhile.
    if (readLink(linkPath_) == slavePath_) {
        ::unlink(linkPath_.c_str());
    }
    linkPath_.clear();
}

bool PseudoTerminal::unpublish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (linkPath_.empty()) {
        return false;
    }
    // Saved first, because removeLink clears linkPath_.
    hiddenLinkPath_ = linkPath_;
    removeLink();
    return true;
}

bool PseudoTerminal::republish(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hiddenLinkPath_.empty()) {
        return false;
    }
    const std::string path = hiddenLinkPath_;
    hiddenLinkPath_.clear();
    return createLink(path, error);
}

// Leaves the link and slavePath_ as they are, so a later close() can still recognise the link as
// its own.
void PseudoTerminal::closeDescriptors() {
    std::lock_guard<std::mutex> lock(mutex_);
    closeDescriptorsLocked();
}

void PseudoTerminal::closeDescriptorsLocked() {
    closeFd(&slaveFd_);
    closeFd(&masterFd_);
}

void PseudoTerminal::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closeDescriptorsLocked();
    removeLink();
    hiddenLinkPath_.clear();
    removePrivateFolder();
}

int PseudoTerminal::masterFd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return masterFd_;
}

std::string PseudoTerminal::slavePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slavePath_;
}

// Still gives the path while unpublish has the link hidden.
std::string PseudoTerminal::portPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return publishedPath_;
}

// Returns default-constructed settings when the slave is closed.
LineSettings PseudoTerminal::lineSettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    LineSettings settings;
    if (slaveFd_ >= 0) {
        readLineSettings(slaveFd_, &settings);
    }
    return settings;
}

}  // namespace emulator
