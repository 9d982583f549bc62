// The termios back end. It gives the facade the behaviour the Windows back end
// has: port time-outs enforced with poll() deadlines, waitForData() that
// sleeps until enough bytes are queued, and a hung-up line reported as a
// failure rather than as a time-out.
#include "SerialImpl.h"

#include "TerminalSettings.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// Most bytes the back end holds beyond what the kernel queues. A wait for
// more than this can never be met and fails at once, so that no reply header
// that announces a huge size can make the buffer grow.
constexpr size_t kInputLimit = 64 * 1024;
// The input buffer's first size and its steps of growth.
constexpr size_t kInputChunk = 4096;
// What open() gives the port: total read and write time-outs of 2 s.
constexpr uint32_t kOpenTotalTimeoutMs = 2000;
// Caps waits computed from multipliers so deadline arithmetic cannot overflow.
constexpr uint64_t kLongestWaitMs = 1000ull * 60 * 60 * 24 * 365;
constexpr short kFailureEvents = POLLERR | POLLHUP | POLLNVAL;

int dataBits(int32_t bytesize) {
    return (bytesize >= 5 && bytesize <= 7) ? bytesize : 8;
}

bool hasParity(Parity parity) {
    const auto value = static_cast<int32_t>(parity);
    return value >= 1 && value <= 4;
}

int stopCount(StopBits stopbits) {
    return (stopbits == StopBits::Two || stopbits == StopBits::OnePointFive) ? 2 : 1;
}

uint32_t msPerByte(uint32_t baud, uint32_t frameBits) {
    if (baud == 0) {
        return 1;
    }
    return static_cast<uint32_t>((uint64_t{frameBits} * 1000 + baud - 1) / baud);
}

// Whole milliseconds per byte times the truncated bit time: the value the
// scan time stamps are built on (8680 ns at 115200 8N1).
uint32_t byteTimeNs(uint32_t baud, uint32_t frameBits) {
    const uint64_t bitTime = baud == 0 ? 0 : 1000000000u / baud;
    const uint64_t ns = bitTime * msPerByte(baud, frameBits);
    return static_cast<uint32_t>(std::min<uint64_t>(ns, UINT32_MAX));
}

uint64_t totalMs(uint32_t constant, uint32_t multiplier, size_t size) {
    const uint64_t limit = kLongestWaitMs;
    if (multiplier != 0 && size > limit / multiplier) {
        return limit;
    }
    return std::min<uint64_t>(limit, constant + uint64_t{multiplier} * size);
}

Clock::time_point after(uint64_t ms) {
    return Clock::now() + std::chrono::milliseconds(std::min(ms, kLongestWaitMs));
}

// poll() for events until deadline. Returns the events seen, 0 once the
// deadline has passed, -1 when poll() fails.
int waitFd(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto now = Clock::now();
        int64_t remainingMs = 0;
        if (deadline > now) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
            remainingMs = (ns + 999999) / 1000000;
        }
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(remainingMs, INT_MAX)));
        if (r > 0) {
            return p.revents;
        }
        if (r == 0) {
            if (Clock::now() >= deadline) {
                return 0;
            }
            continue;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

using detail::TerminalSettings;

unsigned long sizeFlag(int32_t bytesize) {
    switch (dataBits(bytesize)) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

void makeRaw(TerminalSettings& tio) {
    tio.iflag &= ~static_cast<unsigned long>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                             IXON | IXOFF | IXANY | INPCK | IGNPAR);
    tio.oflag &= ~static_cast<unsigned long>(OPOST);
    tio.lflag &= ~static_cast<unsigned long>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    tio.cflag |= CLOCAL | CREAD;
    tio.vmin = 0;
    tio.vtime = 0;
}

void applySize(TerminalSettings& tio, int32_t bytesize) {
    tio.cflag = (tio.cflag & ~static_cast<unsigned long>(CSIZE)) | sizeFlag(bytesize);
}

// False when this system cannot express the parity (mark or space without CMSPAR).
bool applyParity(TerminalSettings& tio, Parity parity) {
    tio.cflag &= ~static_cast<unsigned long>(PARENB | PARODD);
#ifdef CMSPAR
    tio.cflag &= ~static_cast<unsigned long>(CMSPAR);
#endif
    tio.iflag &= ~static_cast<unsigned long>(INPCK);
    unsigned long flags = 0;
    switch (parity) {
    case Parity::Odd: flags = PARENB | PARODD; break;
    case Parity::Even: flags = PARENB; break;
#ifdef CMSPAR
    case Parity::Mark: flags = PARENB | CMSPAR | PARODD; break;
    case Parity::Space: flags = PARENB | CMSPAR; break;
#else
    case Parity::Mark:
    case Parity::Space: return false;
#endif
    default: return true;  // None, or a value outside the enumeration
    }
    tio.cflag |= flags;
    tio.iflag |= INPCK;
    return true;
}

void applyStopbits(TerminalSettings& tio, StopBits stopbits) {
    if (stopCount(stopbits) == 2) {
        tio.cflag |= CSTOPB;
    } else {
        tio.cflag &= ~static_cast<unsigned long>(CSTOPB);
    }
}

void applyFlowcontrol(TerminalSettings& tio, FlowControl flowcontrol) {
    tio.iflag &= ~static_cast<unsigned long>(IXON | IXOFF | IXANY);
#ifdef CRTSCTS
    tio.cflag &= ~static_cast<unsigned long>(CRTSCTS);
#endif
    if (flowcontrol == FlowControl::Software) {
        tio.iflag |= IXON | IXOFF;
    }
#ifdef CRTSCTS
    if (flowcontrol == FlowControl::Hardware) {
        tio.cflag |= CRTSCTS;
    }
#endif
}

// What the errno of a failed open(2) says about the port.
OpenError openErrorFor(int error) {
    switch (error) {
    case EBUSY:  // another program holds the line exclusively (TIOCEXCL)
        return OpenError::Busy;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return OpenError::Missing;
    case EISDIR:
        return OpenError::NotSerial;
    case EACCES:
    case EPERM:
        return OpenError::Denied;
    default:
        return OpenError::Other;
    }
}

// A serial line is a terminal device; a plain file or a pipe opens as well
// but is none.
bool isTerminalDevice(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && ::isatty(fd) == 1;
}

void sleepMs(uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kLongestWaitMs)));
}

}  // namespace

Serial::SerialImpl::SerialImpl(const std::string& port, uint32_t baudrate, int32_t bytesize,
                               Parity parity, StopBits stopbits, FlowControl flowcontrol)
    : port_(port),
      baudrate_(baudrate),
      bytesize_(bytesize),
      parity_(parity),
      stopbits_(stopbits),
      flowcontrol_(flowcontrol) {
    if (!port_.empty()) {
        open();
    }
}

Serial::SerialImpl::~SerialImpl() {
    close();
}

std::string Serial::SerialImpl::devicePath(const std::string& port) {
    if (port.empty() || port[0] == '/') {
        return port;
    }
    return "/dev/" + port;
}

// ---- opening and closing ---------------------------------------------------

bool Serial::SerialImpl::open() {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (port_.empty()) {
        openError_ = OpenError::Other;
        return false;
    }
    if (isOpen_) {
        return true;
    }
    const std::string path = devicePath(port_);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        openError_ = openErrorFor(errno);
        return false;
    }
    if (!isTerminalDevice(fd)) {
        ::close(fd);
        openError_ = OpenError::NotSerial;
        return false;
    }
    // Another program of ours (or anyone who locks the line) has it: refused
    // before anything touches the line, whose framing, queues and DTR belong
    // to that program's stream. The lock holds for root too, which TIOCEXCL
    // does not stop; it goes with the descriptor. A system without locks
    // here leaves only TIOCEXCL.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        openError_ = OpenError::Busy;
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    if (!configureLocked(fd)) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        openError_ = OpenError::Other;
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    clearInput();
    openError_ = OpenError::None;
    isOpen_ = true;
    return true;
}

OpenError Serial::SerialImpl::lastOpenError() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return openError_;
}

// Raw mode with the stored framing and speed; then the byte time and the port
// time-outs that follow from them. Nothing is read back: a pty accepts parity
// and silently drops it, which must not fail the open. 0 baud is refused, as
// it means "hang up" to a terminal.
bool Serial::SerialImpl::configureLocked(int fd) {
    TerminalSettings tio;
    if (baudrate_ == 0 || !detail::readTerminal(fd, &tio)) {
        return false;
    }
    makeRaw(tio);
    applySize(tio, bytesize_);
    if (!applyParity(tio, parity_)) {
        return false;
    }
    applyStopbits(tio, stopbits_);
    applyFlowcontrol(tio, flowcontrol_);
    if (!detail::writeTerminal(fd, tio, baudrate_)) {
        return false;
    }
    const uint32_t frameBits = 1 + dataBits(bytesize_) + (hasParity(parity_) ? 1 : 0) + stopCount(stopbits_);
    const uint32_t perByte = msPerByte(baudrate_, frameBits);
    portTimeouts_.readInterval = perByte;
    portTimeouts_.readMultiplier = 0;
    portTimeouts_.readConstant = kOpenTotalTimeoutMs;
    portTimeouts_.writeMultiplier = perByte;
    portTimeouts_.writeConstant = kOpenTotalTimeoutMs;
    byteTime_ = byteTimeNs(baudrate_, frameBits);
    return true;
}

void Serial::SerialImpl::close() {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (!isOpen_) {
        return;
    }
    // Without this a later open of the same line would be refused.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    isOpen_ = false;
    clearInput();
}

// The name must still lead to the very device the descriptor holds: a
// replugged adapter or another pseudo-terminal behind the same link is a new
// device, and the old descriptor will never carry its bytes.
LinkState Serial::SerialImpl::checkLink() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (!isOpen_) {
        return LinkState::Closed;
    }
    struct stat held {};
    if (::fstat(fd_, &held) != 0) {
        return LinkState::Failing;
    }
    struct stat named {};
    if (::stat(devicePath(port_).c_str(), &named) != 0 || !S_ISCHR(named.st_mode) ||
        named.st_rdev != held.st_rdev) {
        return LinkState::Gone;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) {
        return LinkState::Failing;
    }
    if (p.revents & POLLHUP) {
        return LinkState::HungUp;
    }
    if (p.revents & (POLLERR | POLLNVAL)) {
        return LinkState::Failing;
    }
    return LinkState::Working;
}

int Serial::SerialImpl::nativeHandle() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return isOpen_ ? fd_ : -1;
}

bool Serial::SerialImpl::isOpen() const {
    return isOpen_;
}

// ---- the input buffer --------------------------------------------------------

size_t Serial::SerialImpl::bufferedLocked() const {
    return inputTail_ - inputHead_;
}

size_t Serial::SerialImpl::takeBufferedLocked(uint8_t* out, size_t size) {
    const size_t n = std::min(size, bufferedLocked());
    if (n > 0) {
        std::memcpy(out, input_.data() + inputHead_, n);
        inputHead_ += n;
    }
    if (inputHead_ == inputTail_) {
        clearInputLocked();
    }
    return n;
}

// The storage is kept; only the read and write positions start over.
void Serial::SerialImpl::clearInputLocked() {
    inputHead_ = 0;
    inputTail_ = 0;
}

// Room behind the buffered bytes for at least one more chunk (or up to
// limit): the unread bytes move to the front only when the end is reached.
void Serial::SerialImpl::makeRoomLocked(size_t limit) {
    if (inputTail_ < input_.size()) {
        return;
    }
    if (inputHead_ > 0) {
        std::memmove(input_.data(), input_.data() + inputHead_, bufferedLocked());
        inputTail_ -= inputHead_;
        inputHead_ = 0;
        if (inputTail_ < input_.size()) {
            return;
        }
    }
    input_.resize(std::min(std::max(input_.size() * 2, kInputChunk), std::max(limit, input_.size() + 1)));
}

bool Serial::SerialImpl::drainLocked(size_t limit, bool* limited) {
    *limited = false;
    while (bufferedLocked() < limit) {
        makeRoomLocked(limit);
        const size_t want = std::min(input_.size() - inputTail_, limit - bufferedLocked());
        const ssize_t r = ::read(fd_, input_.data() + inputTail_, want);
        if (r > 0) {
            inputTail_ += static_cast<size_t>(r);
            if (static_cast<size_t>(r) < want) {
                return true;  // the kernel had no more just now
            }
            continue;
        }
        if (r == 0) {
            return true;  // nothing queued (a hang-up shows in FIONREAD and poll())
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    *limited = true;
    return true;
}

size_t Serial::SerialImpl::takeInput(uint8_t* out, size_t size, bool* failed) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    size_t n = takeBufferedLocked(out, size);
    while (n < size) {
        const ssize_t r = ::read(fd_, out + n, size - n);
        if (r > 0) {
            n += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *failed = true;
        }
        break;
    }
    return n;
}

bool Serial::SerialImpl::takeIfBuffered(uint8_t* out, size_t size) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    if (bufferedLocked() < size) {
        return false;
    }
    takeBufferedLocked(out, size);
    return true;
}

size_t Serial::SerialImpl::bufferedInput() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    return bufferedLocked();
}

// Only a drain cut short by the limit can leave bytes in the kernel's queue
// worth counting; otherwise it has just been emptied.
size_t Serial::SerialImpl::fillInput(size_t limit, bool* failed) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    bool limited = false;
    if (!drainLocked(limit, &limited)) {
        *failed = true;
    }
    if (!limited) {
        return bufferedLocked();
    }
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0) {
        *failed = true;  // EIO once the line has hung up
        queued = 0;
    }
    return bufferedLocked() + static_cast<size_t>(std::max(queued, 0));
}

void Serial::SerialImpl::clearInput() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    clearInputLocked();
}

// ---- waiting -------------------------------------------------------------------

size_t Serial::SerialImpl::available() {
    if (!isOpen_) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(inputMutex_);
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0) {
        queued = 0;
    }
    return bufferedLocked() + static_cast<size_t>(std::max(queued, 0));
}

bool Serial::SerialImpl::pollReadable(uint32_t ms) {
    if (!isOpen_) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        if (bufferedLocked() > 0) {
            return true;
        }
    }
    const int events = waitFd(fd_, POLLIN, after(ms));
    if (events <= 0) {
        return false;
    }
    if (events & kFailureEvents) {
        bool failed = false;
        return fillInput(kInputLimit, &failed) > 0;
    }
    return (events & POLLIN) != 0;
}

void Serial::SerialImpl::waitByteTimes(size_t count) {
    const uint64_t ns = uint64_t{getByteTime()} * count;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(ns, kLongestWaitMs * 1000000)));
}

// Nothing on this back end completes a pending wait, so on an open port the
// wait lasts the full ms: readline() relies on that pause.
int Serial::SerialImpl::waitReadable(uint32_t ms, uint32_t* transferred) {
    if (!isOpen_) {
        return -2;
    }
    sleepMs(ms);
    if (transferred != nullptr) {
        *transferred = 0;
    }
    return -1;
}

int Serial::SerialImpl::waitWritable(uint32_t ms, uint32_t* transferred) {
    return waitReadable(ms, transferred);
}

// poll() on a terminal reports input as long as any byte is queued, so a loop
// that only polls would spin while fewer than count bytes wait. The bytes are
// therefore moved into input_ after every poll(): the next poll() then sleeps
// until new bytes come. Enough buffered bytes answer without a system call;
// *available then counts only those. ms bounds the whole call: bytes that
// trickle in do not prolong it.
int Serial::SerialImpl::waitForData(size_t count, uint32_t ms, size_t* available) {
    size_t local = 0;
    size_t& result = available != nullptr ? *available : local;
    result = 0;
    if (!isOpen_ || count > kInputLimit) {
        return -2;
    }
    const size_t buffered = bufferedInput();
    if (buffered >= count) {
        result = buffered;
        return 0;
    }
    const auto deadline = after(ms);
    for (;;) {
        const int events = waitFd(fd_, POLLIN, deadline);
        if (events == 0) {
            return -1;
        }
        bool failed = false;
        const size_t queued = fillInput(kInputLimit, &failed);
        if (events < 0 || (events & kFailureEvents)) {
            // Bytes that came before the hang-up still count.
            result = queued;
            return queued >= count ? 0 : -2;
        }
        if (queued >= count) {
            result = queued;
            return 0;
        }
        if (failed) {
            result = queued;
            return -2;
        }
    }
}

// ---- reading and writing -----------------------------------------------------

PortTimeouts Serial::SerialImpl::currentPortTimeouts() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return portTimeouts_;
}

// Returns once size bytes are read, the total time-out has passed, or - after
// the first byte - the read interval passed without another byte.
size_t Serial::SerialImpl::read(uint8_t* buffer, size_t size) {
    if (!isOpen_ || buffer == nullptr || size == 0) {
        return 0;
    }
    // What waitForData() has buffered is taken without clocks or system calls.
    if (takeIfBuffered(buffer, size)) {
        return size;
    }
    const PortTimeouts t = currentPortTimeouts();
    const auto totalDeadline = after(totalMs(t.readConstant, t.readMultiplier, size));
    auto lastByte = Clock::now();
    size_t got = 0;
    for (;;) {
        bool failed = false;
        const size_t n = takeInput(buffer + got, size - got, &failed);
        if (n > 0) {
            got += n;
            lastByte = Clock::now();
        }
        if (got == size || failed) {
            return got;
        }
        auto deadline = totalDeadline;
        if (got > 0 && t.readInterval != 0) {
            deadline = std::min(deadline, lastByte + std::chrono::milliseconds(t.readInterval));
        }
        if (Clock::now() >= deadline) {
            return got;
        }
        const int events = waitFd(fd_, POLLIN, deadline);
        if (events < 0) {
            return got;
        }
        if (events & kFailureEvents) {
            return got + takeInput(buffer + got, size - got, &failed);
        }
    }
}

size_t Serial::SerialImpl::write(const uint8_t* data, size_t size) {
    if (!isOpen_ || data == nullptr || size == 0) {
        return 0;
    }
    const PortTimeouts t = currentPortTimeouts();
    const auto deadline = after(totalMs(t.writeConstant, t.writeMultiplier, size));
    size_t done = 0;
    for (;;) {
        const ssize_t r = ::write(fd_, data + done, size - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
            if (done == size) {
                return done;
            }
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return done;  // EIO after a hang-up
        }
        const int events = waitFd(fd_, POLLOUT, deadline);
        if (events <= 0 || !(events & POLLOUT)) {
            return done;
        }
    }
}

// ---- settings ------------------------------------------------------------------

void Serial::SerialImpl::setPort(const std::string& port) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    port_ = port;
}

std::string Serial::SerialImpl::getPort() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return port_;
}

void Serial::SerialImpl::setTimeout(const Timeout& timeout) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    timeout_ = timeout;
    if (!isOpen_) {
        return;
    }
    portTimeouts_.readMultiplier = timeout.read_timeout_multiplier;
    portTimeouts_.readConstant = timeout.read_timeout_constant;
    portTimeouts_.writeConstant = timeout.write_timeout_constant;
}

Timeout Serial::SerialImpl::getTimeout() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return timeout_;
}

// The framing setters change one field of the live configuration. They keep
// the byte time and the port time-outs of the last open().

bool Serial::SerialImpl::changeFraming(const std::function<bool(TerminalSettings&)>& change,
                                       uint32_t baud) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    TerminalSettings tio;
    if (!isOpen_ || !detail::readTerminal(fd_, &tio)) {
        return false;
    }
    if (!change(tio)) {
        return false;
    }
    // Not read back: see configureLocked().
    const bool ok = detail::writeTerminal(fd_, tio, baud);
    reapplyDtrLocked();
    return ok;
}

bool Serial::SerialImpl::setBaudrate(uint32_t baudrate) {
    return changeFraming(
        [&](TerminalSettings&) {
            baudrate_ = baudrate;
            // 0 baud would hang the line up rather than set a speed.
            return baudrate != 0;
        },
        baudrate);
}

uint32_t Serial::SerialImpl::getBaudrate() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return baudrate_;
}

bool Serial::SerialImpl::setBytesize(int32_t bytesize) {
    return changeFraming(
        [&](TerminalSettings& tio) {
            bytesize_ = bytesize;
            applySize(tio, bytesize);
            return true;
        },
        0);
}

int32_t Serial::SerialImpl::getBytesize() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return bytesize_;
}

bool Serial::SerialImpl::setParity(Parity parity) {
    return changeFraming(
        [&](TerminalSettings& tio) {
            parity_ = parity;
            return applyParity(tio, parity);
        },
        0);
}

Parity Serial::SerialImpl::getParity() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return parity_;
}

bool Serial::SerialImpl::setStopbits(StopBits stopbits) {
    return changeFraming(
        [&](TerminalSettings& tio) {
            stopbits_ = stopbits;
            applyStopbits(tio, stopbits);
            return true;
        },
        0);
}

StopBits Serial::SerialImpl::getStopbits() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return stopbits_;
}

bool Serial::SerialImpl::setFlowcontrol(FlowControl flowcontrol) {
    return changeFraming(
        [&](TerminalSettings& tio) {
            flowcontrol_ = flowcontrol;
            applyFlowcontrol(tio, flowcontrol);
            return true;
        },
        0);
}

FlowControl Serial::SerialImpl::getFlowcontrol() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return flowcontrol_;
}

uint32_t Serial::SerialImpl::getByteTime() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return byteTime_;
}

// ---- queues ----------------------------------------------------------------------

void Serial::SerialImpl::flush() {
    if (!isOpen_) {
        return;
    }
    std::lock_guard<std::mutex> lock(inputMutex_);
    ::tcflush(fd_, TCIOFLUSH);
    clearInputLocked();
}

// Callers rely on these two leaving the queues alone.
void Serial::SerialImpl::flushInput() {}

void Serial::SerialImpl::flushOutput() {}

// ---- line control -----------------------------------------------------------------

bool Serial::SerialImpl::setBreak(bool level) {
    if (!isOpen_) {
        return false;
    }
    return ::ioctl(fd_, level ? TIOCSBRK : TIOCCBRK) == 0;
}

bool Serial::SerialImpl::sendBreak(int ms) {
    if (!setBreak(true)) {
        return false;
    }
    sleepMs(static_cast<uint64_t>(std::max(ms, 0)));
    return setBreak(false);
}

bool Serial::SerialImpl::modemLine(int line, bool level) {
    if (!isOpen_) {
        return false;
    }
    return ::ioctl(fd_, level ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool Serial::SerialImpl::setRTS(bool level) {
    return modemLine(TIOCM_RTS, level);
}

bool Serial::SerialImpl::setDTR(bool level) {
    if (!modemLine(TIOCM_DTR, level)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(settingsMutex_);
    dtrLevel_ = level ? 1 : 0;
    return true;
}

// The kernel raises DTR when a line leaves 0 baud; keep it where it was asked to be.
void Serial::SerialImpl::reapplyDtrLocked() {
    if (dtrLevel_ < 0) {
        return;
    }
    int line = TIOCM_DTR;
    ::ioctl(fd_, dtrLevel_ ? TIOCMBIS : TIOCMBIC, &line);
}

bool Serial::SerialImpl::waitForChange() {
    if (!isOpen_) {
        return false;
    }
#ifdef TIOCMIWAIT
    return ::ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD) == 0;
#else
    return false;
#endif
}

bool Serial::SerialImpl::modemStatus(int line) {
    if (!isOpen_) {
        return false;
    }
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) {
        return false;
    }
    return (status & line) != 0;
}

bool Serial::SerialImpl::getCTS() {
    return modemStatus(TIOCM_CTS);
}

bool Serial::SerialImpl::getDSR() {
    return modemStatus(TIOCM_DSR);
}

bool Serial::SerialImpl::getRI() {
    return modemStatus(TIOCM_RNG);
}

bool Serial::SerialImpl::getCD() {
    return modemStatus(TIOCM_CD);
}

}  // namespace serial
