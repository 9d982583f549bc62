// Setting a terminal's line speed to an exact rate. Kept apart from the back
// end because Linux's arbitrary-rate interface (<asm/termbits.h>) cannot share
// a translation unit with <termios.h>.
#pragma once

#include <cstdint>

namespace serial {
namespace detail {

// Sets input and output speed of the open terminal fd to baud, leaving every
// other setting as it is. Linux takes any rate (128000, 153600, ...); other
// systems take the rates their termios knows. Rate 0 is refused: on a terminal
// it means "hang up", never a speed.
bool setTerminalSpeed(int fd, uint32_t baud);

}  // namespace detail
}  // namespace serial
