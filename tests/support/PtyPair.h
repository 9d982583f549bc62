// A pseudo-terminal pair standing in for the scanner's serial line: the driver
// opens the slave by its path, a harness plays the device on the master.
// The slave is put into raw mode and one slave descriptor is kept open, so no
// byte is echoed or translated. The master is non-blocking, so a writer can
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

    // False with a reason on failure.
    bool open(std::string* error);
    const std::string& slavePath() const { return slavePath_; }

    // Writes all bytes unless stop is set first; false on stop or failure.
    bool writeAll(const uint8_t* data, size_t size, const std::atomic<bool>& stop);
    // Waits until every byte is in the line; false on failure.
    bool writeAll(const uint8_t* data, size_t size);
    // Reads what the program sent, waiting at most ms; 0 when nothing came.
    size_t read(uint8_t* buffer, size_t size, int ms);

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
};
