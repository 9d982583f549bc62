// No <termios.h> here: its struct termios and constants clash with the
// kernel's in <asm/termbits.h>.
#include "LineSettingsReader.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace emulator {

namespace {

uint32_t rateOfCode(tcflag_t code) {
    struct Entry {
        tcflag_t code;
        uint32_t rate;
    };
    static const Entry kRates[] = {
        {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
        {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
        {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
    };
    for (const Entry& entry : kRates) {
        if (entry.code == code) {
            return entry.rate;
        }
    }
    return 0;
}

int dataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

}  // namespace

bool readLineSettings(int fd, LineSettings* settings) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    const tcflag_t code = tio.c_cflag & CBAUD;
    // The kernel keeps c_ospeed up to date for every rate; the code table is a
    // fallback for drivers that leave it empty.
    settings->baudRate = tio.c_ospeed != 0 ? tio.c_ospeed : rateOfCode(code);
    settings->dataBits = dataBitsOf(tio.c_cflag);
    settings->parityEnabled = (tio.c_cflag & PARENB) != 0;
    settings->parityOdd = (tio.c_cflag & PARODD) != 0;
    settings->twoStopBits = (tio.c_cflag & CSTOPB) != 0;
    settings->hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    return true;
}

}  // namespace emulator
