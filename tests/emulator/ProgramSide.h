// The program's end of the emulated port, driven with plain POSIX calls so
// that the tests depend on nothing but the emulator.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace emulator_test {

class ProgramSide {
public:
    // Opens path; with raw set, also configures the line in raw mode the way
    // a serial program does.
    explicit ProgramSide(const std::string& path, bool raw = true);
    ~ProgramSide();

    ProgramSide(const ProgramSide&) = delete;
    ProgramSide& operator=(const ProgramSide&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

    // Writes all bytes; false on a failed or short write.
    bool write(const std::vector<uint8_t>& bytes);
    // Reads until count bytes have come or the time-out has passed.
    std::vector<uint8_t> readExactly(size_t count, std::chrono::milliseconds timeout);
    // Everything that arrives within the given time.
    std::vector<uint8_t> readFor(std::chrono::milliseconds duration);
    // poll() events on the port within the time-out (0 if none).
    short waitForEvents(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

}  // namespace emulator_test
