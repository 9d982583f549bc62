// No <termios.h> here: it clashes with the kernel's <asm/termbits.h>.
#include "ExactBaudRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace emulator_test {

// Starting from the line's current settings keeps the flags that are not named below.
bool setExactLine(int fd, const ExactLine& line) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    // CBAUD must be cleared first: leftover rate bits would mix with BOTHER, which tells the
    // kernel to take the rate from the speed fields.
    tio.c_cflag &= ~(CBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= BOTHER | CS8 | CLOCAL | CREAD;
    if (line.twoStopBits) {
        tio.c_cflag |= CSTOPB;
    }
    if (line.hardwareFlow) {
        tio.c_cflag |= CRTSCTS;
    }
    tio.c_ispeed = line.baudRate;
    tio.c_ospeed = line.baudRate;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace emulator_test
