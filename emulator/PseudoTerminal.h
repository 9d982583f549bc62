// The pty pair the emulator lives on: the master for the emulator, the slave
// for the program, optionally published under a symlink. The emulator keeps a
// slave descriptor of its own open, in raw mode, so the line survives the
// program closing and reopening the port and nothing is echoed back.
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

    // Creates the pair (non-blocking master) and the link, if one is named.
    bool open(const std::string& linkPath, std::string* error);
    // Closes both descriptors, each once; the program sees a hang-up.
    void closeDescriptors();
    // closeDescriptors and removes the link if it still points at this slave.
    void close();

    // The port vanishes from the system and comes back: the link is removed
    // and made again (the pty itself stays). false when there is no link or
    // it cannot be made again.
    bool unpublish();
    bool republish(std::string* error);

    int masterFd() const;
    std::string slavePath() const;
    std::string portPath() const;

    // The line as the program configured it; zero baud rate once closed.
    LineSettings lineSettings() const;

private:
    bool createLink(const std::string& linkPath, std::string* error);
    void removeLink();
    void closeDescriptorsLocked();

    mutable std::mutex mutex_;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
    std::string linkPath_;
    std::string hiddenLinkPath_;  // the link while it is taken away
};

}  // namespace emulator
