/*
 * Moves a terminal's mode flags and its VMIN and VTIME values between a file descriptor and a
 * TerminalSettings, through the termios2 ioctls on Linux and through tcgetattr and tcsetattr
 * elsewhere. Both versions of writeTerminal read the live state first and lay the caller's fields
 * over it, so whatever copyIn does not set keeps its current value. The line speed is handled
 * apart from the flags: a baud of 0 keeps the one in force.
 */
#include "TerminalSettings.h"

#if defined(__linux__)
// Only the kernel's own termios definitions here; see TerminalSettings.h.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace serial {
namespace detail {
namespace {

// The same fields in the kernel's termios2 and in <termios.h>'s termios.
template <typename Termios>
void copyOut(const Termios& tio, TerminalSettings* settings) {
    settings->iflag = tio.c_iflag;
    settings->oflag = tio.c_oflag;
    settings->cflag = tio.c_cflag;
    settings->lflag = tio.c_lflag;
    settings->vmin = tio.c_cc[VMIN];
    settings->vtime = tio.c_cc[VTIME];
}

// Sets just these six fields, so tio must already hold the terminal's current state; the other
// control characters pass through unchanged.
template <typename Termios>
void copyIn(const TerminalSettings& settings, Termios* tio) {
    tio->c_iflag = static_cast<tcflag_t>(settings.iflag);
    tio->c_oflag = static_cast<tcflag_t>(settings.oflag);
    tio->c_cflag = static_cast<tcflag_t>(settings.cflag);
    tio->c_lflag = static_cast<tcflag_t>(settings.lflag);
    tio->c_cc[VMIN] = settings.vmin;
    tio->c_cc[VTIME] = settings.vtime;
}

}  // namespace
}  // namespace detail
}  // namespace serial

#if defined(__linux__)

namespace serial {
namespace detail {

namespace {

// The output speed code sits in the CBAUD bits and the input code in the same bits shifted up by
// IBSHIFT.
constexpr tcflag_t kSpeedBits = CBAUD | (CBAUD << IBSHIFT);

}  // namespace

bool readTerminal(int fd, TerminalSettings* settings) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    copyOut(tio, settings);
    return true;
}

bool writeTerminal(int fd, const TerminalSettings& settings, uint32_t baud) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    // The speed codes are part of c_cflag, so copyIn would bring in the speed held in
    // settings.cflag; they are saved before it and put back after.
    const tcflag_t speedBits = tio.c_cflag & kSpeedBits;
    copyIn(settings, &tio);
    tio.c_cflag = (tio.c_cflag & ~kSpeedBits) | speedBits;
    if (baud != 0) {
        // Input speed given explicitly; 0 there would mean "as output".
        tio.c_cflag = (tio.c_cflag & ~kSpeedBits) | BOTHER | (BOTHER << IBSHIFT);
        // BOTHER makes the kernel take the rates from these two fields as plain numbers, so 250000
        // works although it has no B constant.
        tio.c_ospeed = baud;
        tio.c_ispeed = baud;
    }
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace detail
}  // namespace serial

#else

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

// For a rate outside the table, such as 250000, the result is the number itself where codes are
// numeric; otherwise it is false and *code stays untouched.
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

bool readTerminal(int fd, TerminalSettings* settings) {
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        return false;
    }
    copyOut(tio, settings);
    return true;
}

bool writeTerminal(int fd, const TerminalSettings& settings, uint32_t baud) {
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        return false;
    }
    // Taken before copyIn, since c_cflag may hold the speed on some systems.
    const speed_t ispeed = ::cfgetispeed(&tio);
    const speed_t ospeed = ::cfgetospeed(&tio);
    copyIn(settings, &tio);
    speed_t in = ispeed;
    speed_t out = ospeed;
    // An unsupported rate returns before tcsetattr, leaving the terminal as it was.
    if (baud != 0 && !speedCode(baud, &out)) {
        return false;
    }
    if (baud != 0) {
        in = out;
    }
    if (::cfsetispeed(&tio, in) != 0 || ::cfsetospeed(&tio, out) != 0) {
        return false;
    }
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace detail
}  // namespace serial

#endif
