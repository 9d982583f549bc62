#include "TerminalSpeed.h"

#if defined(__linux__)

// Only the kernel's own termios definitions here; see TerminalSpeed.h.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {
namespace detail {

bool setTerminalSpeed(int fd, uint32_t baud) {
    if (baud == 0) {
        return false;
    }
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_ospeed = baud;
    // An input speed of 0 would mean "same as output"; say it explicitly.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = baud;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace detail
}  // namespace serial

#else

#include <termios.h>

namespace serial {
namespace detail {

namespace {

struct RateCode {
    uint32_t rate;
    speed_t code;
};

constexpr RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

// BSD and macOS use the rate itself as its speed code and accept any value.
constexpr bool kNumericCodes = (B9600 == 9600 && B38400 == 38400);

bool speedCode(uint32_t baud, speed_t* code) {
    for (const RateCode& r : kRates) {
        if (r.rate == baud) {
            *code = r.code;
            return true;
        }
    }
    if (kNumericCodes) {
        *code = static_cast<speed_t>(baud);
        return true;
    }
    return false;
}

}  // namespace

bool setTerminalSpeed(int fd, uint32_t baud) {
    speed_t code = 0;
    if (baud == 0 || !speedCode(baud, &code)) {
        return false;
    }
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        return false;
    }
    if (::cfsetispeed(&tio, code) != 0 || ::cfsetospeed(&tio, code) != 0) {
        return false;
    }
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace detail
}  // namespace serial

#endif
