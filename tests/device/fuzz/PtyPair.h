// A pseudo-terminal pair standing in for a serial line: the driver opens the
// slave by its path, the harness writes the "device" bytes into the master.
// The slave is put into raw mode and one slave descriptor is kept open, so no
// byte is echoed or translated and the line survives the driver reopening it.
#pragma once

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
    // Blocks until every byte is in the line.
    bool writeAll(const uint8_t* data, size_t size);

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
};
