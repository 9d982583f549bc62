// The kernel's termios2 view; cannot share a file with <termios.h>.
#include "LineSpeedProbe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serialtest {

bool readLineSpeed(int fd, uint32_t* input, uint32_t* output) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    *input = tio.c_ispeed;
    *output = tio.c_ospeed;
    return true;
}

}  // namespace serialtest
