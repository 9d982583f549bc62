// The pty pair the emulator lives on: the master for the emulator, the slave
// for the program, published under a symlink: the one named, or one in a
// private folder made for this pair. A /dev/pts number is given again as soon
// as both ends are closed, so a program that kept that number would reach
// whichever pty got it next; a link of its own vanishes with the pair. The
// emulator keeps a slave descriptor of its own open, in raw mode, so the line
// survives the program closing and reopening the port and nothing is echoed
// back.
#pragma once

#include "ScannerEmulator.h"

#include <mutex>
#include <string>

namespace emulator {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair (non-blocking master) and the link: linkPath, or
    // "port" in a private folder when it is empty.
    bool open(const std::string& linkPath, std::string* error);
    // Closes both descriptors, each once; the program sees a hang-up.
    void closeDescriptors();
    // closeDescriptors, removes the link if it still points at this slave and
    // the private folder with it.
    void close();

    // The port vanishes from the system and comes back: the link is removed
    // and made again (the pty itself stays). false when there is no link or
    // it cannot be made again.
    bool unpublish();
    bool republish(std::string* error);

    int masterFd() const;
    std::string slavePath() const;
    // Where the port is published; kept after it was taken away or closed.
    std::string portPath() const;

    // The line as the program configured it; zero baud rate once closed.
    LineSettings lineSettings() const;

private:
    bool createLink(const std::string& linkPath, std::string* error);
    void removeLink();
    void closeDescriptorsLocked();
    bool makePrivateFolder(std::string* error);
    void removePrivateFolder();

    mutable std::mutex mutex_;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
    std::string linkPath_;
    std::string hiddenLinkPath_;  // the link while it is taken away
    std::string publishedPath_;
    std::string privateFolder_;   // made by open() when no link was named
};

}  // namespace emulator
