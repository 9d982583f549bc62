// A pseudo-terminal pair standing in for the scanner's serial line: the code
// under test opens the slave by portPath(), a link in a private folder of the
// pair's own that goes with it (a /dev/pts number is given again once both
// ends are closed, and code that kept it would reach another test's line); a
// test plays the device on the master. The slave is put into raw mode and one slave descriptor is kept
// open, so no byte is echoed or translated and the master never reads EIO
// between the program's opens. The master is non-blocking, so a writer can
// notice that it should stop while the line is full.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // False (with a reason when error is given) on failure.
    bool open(std::string* error = nullptr);
    // The path to hand to the code under test.
    const std::string& portPath() const { return linkPath_; }
    // The pty's own name, /dev/pts/N: only for what concerns that name itself.
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return masterFd_; }

    // Writes all bytes unless stop is set first; false on stop or failure.
    bool writeAll(const uint8_t* data, size_t size, const std::atomic<bool>& stop);
    // Waits until every byte is in the line; false on failure.
    bool writeAll(const uint8_t* data, size_t size);
    // Reads what the program sent, waiting at most ms; 0 when nothing came.
    size_t read(uint8_t* buffer, size_t size, int ms);

    // Device to program; false when not all bytes went out within a second.
    bool send(const std::string& bytes);
    // Program to device: up to count bytes, waiting at most timeoutMs in all.
    std::string receive(size_t count, int timeoutMs);
    // Bytes that reached the program's side and wait there unread. A byte
    // written on the master gets there a little later, not at once.
    size_t queuedForProgram() const;
    // Closes the master: the program's side sees a hang-up.
    void hangUp();

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
    std::string folder_;
    std::string linkPath_;
};
