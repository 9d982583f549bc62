// Reads a tty's line configuration with TCGETS2, which gives exact rates set
// with BOTHER (128000, 153600). Kept apart because <asm/termbits.h>, which
// declares termios2, clashes with <termios.h>.
#pragma once

#include "ScannerEmulator.h"

namespace emulator {

// Fills settings from fd (either side of a pty); false if the ioctl fails.
bool readLineSettings(int fd, LineSettings* settings);

}  // namespace emulator
