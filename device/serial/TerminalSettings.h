// Reading and writing a terminal's line settings without <termios.h>'s
// tcsetattr on Linux: glibc's tcsetattr reads the settings back and reports
// EINVAL when the driver adjusted any of them (a pty drops parity and forces
// 8 data bits), and it cannot set rates like 128000 or 153600. Linux goes
// through the kernel's termios2 instead, which needs <asm/termbits.h> and so
// cannot share a translation unit with <termios.h>.
#pragma once

#include <cstdint>

namespace serial {
namespace detail {

// The parts of a terminal's settings the back end changes. The flag values
// are <termios.h>'s; the speed bits of cflag are handled by writeTerminal.
struct TerminalSettings {
    unsigned long iflag = 0;
    unsigned long oflag = 0;
    unsigned long cflag = 0;
    unsigned long lflag = 0;
    uint8_t vmin = 0;
    uint8_t vtime = 0;
};

bool readTerminal(int fd, TerminalSettings* settings);

// Writes the settings; everything else (special characters, line discipline)
// stays. With baud 0 the line keeps its speed, otherwise both directions run
// at baud: any rate on Linux, the rates termios knows elsewhere. Not read back.
bool writeTerminal(int fd, const TerminalSettings& settings, uint32_t baud);

}  // namespace detail
}  // namespace serial
