// The far end of a serial line for tests: a pseudo-terminal whose slave side
// the code under test opens as its port, while the test plays the device on
// the master side.
#pragma once

#include <cstddef>
#include <string>

namespace serialtest {

class PtyDevice {
public:
    PtyDevice() = default;
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Creates the pair, puts the slave in raw mode and keeps one slave
    // descriptor open so the master never reads EIO between opens.
    bool start();

    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Device to program. False when not all bytes went out within a second.
    bool send(const std::string& bytes);
    // Program to device: up to count bytes, waiting at most timeoutMs.
    std::string receive(size_t count, int timeoutMs);
    // Closes the master: the program's side sees a hang-up.
    void hangUp();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace serialtest
