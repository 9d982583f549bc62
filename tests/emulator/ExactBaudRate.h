// Sets a line's rate with termios2 and BOTHER, as a program does for rates
// like 128000 that have no Bxxx constant. Apart from <termios.h> users
// because <asm/termbits.h> clashes with it.
#pragma once

#include <cstdint>

namespace emulator_test {

struct ExactLine {
    uint32_t baudRate = 115200;
    bool twoStopBits = false;
    bool hardwareFlow = false;
};

// Raw 8-bit line with the given rate and options; false if an ioctl fails.
bool setExactLine(int fd, const ExactLine& line);

}  // namespace emulator_test
