/*
 * Passes serial port calls on to the platform back end and adds locking and line splitting. Plain
 * reads hold the read lock and plain writes the write lock for the whole call, while changing the
 * port name and flushing both directions hold both. The unlocked variants, the waits, the other
 * settings and the control lines take no lock at this level. Text and vector reads collect bytes
 * in a scratch buffer first, then append only what arrived.
 */
#include "Serial.h"

#include "SerialImpl.h"

#include <cstring>

namespace serial {

namespace {

using Impl = Serial::SerialImpl;

// Every line read starts with this pause; callers time their devices on it.
constexpr uint32_t kLinePauseMs = 400;

// Releases the lock on every way out of a scope, including a std::bad_alloc from scratch().
// Methods that call a locking overload must not add a guard of their own.
class ReadGuard {
public:
    explicit ReadGuard(Impl& impl) : impl_(impl) { impl_.readLock(); }
    ~ReadGuard() { impl_.readUnlock(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    Impl& impl_;
};

// write() takes this one without the read guard, so it does not ask for the lock that a waiting
// read() holds.
class WriteGuard {
public:
    explicit WriteGuard(Impl& impl) : impl_(impl) { impl_.writeLock(); }
    ~WriteGuard() { impl_.writeUnlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    Impl& impl_;
};

// Uninitialised scratch space; std::bad_alloc when it cannot be had.
std::unique_ptr<uint8_t[]> scratch(size_t size) {
    // std::make_unique would zero the whole buffer first, 65536 bytes for a default line read.
    return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
}

// True when the bytes [begin, end) of buf hold at least eol and end with it.
// An empty eol matches after any byte.
bool endsWithEol(const uint8_t* buf, size_t begin, size_t end, const std::string& eol) {
    // Must come before the comparison, which would otherwise reach back before begin. With a
    // two-byte eol, begin 5 and end 6, only one byte is there and the answer is false.
    if (end - begin < eol.size()) {
        return false;
    }
    return std::memcmp(buf + end - eol.size(), eol.data(), eol.size()) == 0;
}

// Built from a length, so zero bytes in the data are kept.
std::string text(const uint8_t* buf, size_t begin, size_t end) {
    return std::string(reinterpret_cast<const char*>(buf + begin), end - begin);
}

}  // namespace

Serial::Serial(const std::string& port, uint32_t baudrate, Timeout timeout, int32_t bytesize,
               Parity parity, StopBits stopbits, FlowControl flowcontrol)
    : pimpl_(std::make_unique<SerialImpl>(port, baudrate, bytesize, parity, stopbits, flowcontrol)) {
    // The back end's constructor takes no timeout, so it is set as a separate step, after a named
    // port has had its first open attempt.
    pimpl_->setTimeout(timeout);
}

// Defined here because destroying the unique_ptr needs the complete SerialImpl, which the header
// only declares.
Serial::~Serial() = default;

bool Serial::open() {
    return pimpl_->open();
}

void Serial::close() {
    pimpl_->close();
}

bool Serial::isOpen() const {
    return pimpl_->isOpen();
}

OpenError Serial::lastOpenError() const {
    return pimpl_->lastOpenError();
}

LinkState Serial::checkLink() const {
    return pimpl_->checkLink();
}

int Serial::nativeHandle() const {
    return pimpl_->nativeHandle();
}

size_t Serial::available() {
    return pimpl_->available();
}

bool Serial::pollReadable() {
    // Only the constant part of the read timeout is used; the multiplier plays no role here.
    return pimpl_->pollReadable(pimpl_->getTimeout().read_timeout_constant);
}

void Serial::waitByteTimes(size_t count) {
    pimpl_->waitByteTimes(count);
}

int Serial::waitReadable(uint32_t ms, uint32_t* transferred) {
    return pimpl_->waitReadable(ms, transferred);
}

int Serial::waitWritable(uint32_t ms, uint32_t* transferred) {
    return pimpl_->waitWritable(ms, transferred);
}

int Serial::waitForData(size_t count, uint32_t ms, size_t* available) {
    return pimpl_->waitForData(count, ms, available);
}

// ---- reading ----------------------------------------------------------------------

size_t Serial::read(uint8_t* buffer, size_t size) {
    ReadGuard guard(*pimpl_);
    return pimpl_->read(buffer, size);
}

size_t Serial::read(std::string& out, size_t size) {
    ReadGuard guard(*pimpl_);
    const auto buf = scratch(size);
    const size_t n = pimpl_->read(buf.get(), size);
    // Appends, so earlier contents of out stay, and a short read adds just the n bytes received.
    out.append(reinterpret_cast<const char*>(buf.get()), n);
    return n;
}

std::string Serial::read(size_t size) {
    std::string out;
    // The overload called here takes the read lock.
    read(out, size);
    return out;
}

size_t Serial::read(std::vector<uint8_t>& out, size_t size) {
    ReadGuard guard(*pimpl_);
    const auto buf = scratch(size);
    const size_t n = pimpl_->read(buf.get(), size);
    out.insert(out.end(), buf.get(), buf.get() + n);
    return n;
}

// Takes no read lock, so the caller must keep other readers away or they may take part of the same
// data.
size_t Serial::readUnlocked(uint8_t* buffer, size_t size) {
    return pimpl_->read(buffer, size);
}

size_t Serial::readline(std::string& line, size_t size, const std::string& eol) {
    ReadGuard guard(*pimpl_);
    uint32_t transferred = 0;
    // The pause runs under the read lock, so other locked reads wait through it too.
    pimpl_->waitWritable(kLinePauseMs, &transferred);  // result deliberately unused
    const auto buf = scratch(size);
    size_t n = 0;
    // Reading single bytes leaves everything after the line end for the next call. With eol "\r\n"
    // and input "OK\r\nX" the loop stops at n = 4 and X is not consumed. It also ends when size is
    // reached or a read brings no byte.
    while (n < size && pimpl_->read(buf.get() + n, 1) == 1) {
        ++n;
        if (endsWithEol(buf.get(), 0, n, eol)) {
            break;
        }
    }
    // The line keeps its eol. A line cut short by the size or by a failed read is appended too, so
    // callers must check the ending to tell the two apart.
    line.append(reinterpret_cast<const char*>(buf.get()), n);
    return n;
}

std::string Serial::readline(size_t size, const std::string& eol) {
    std::string line;
    readline(line, size, eol);
    return line;
}

std::vector<std::string> Serial::readlines(size_t size, const std::string& eol) {
    ReadGuard guard(*pimpl_);
    std::vector<std::string> lines;
    // Returns before any buffer is allocated or the port is read.
    if (size == 0) {
        return lines;
    }
    const auto buf = scratch(size);
    size_t start = 0;  // where the current line begins
    size_t n = 0;
    // size limits the bytes of all lines together, not of each one. Complete lines do not end the
    // loop; only the limit or a read without a byte does.
    while (n < size && pimpl_->read(buf.get() + n, 1) == 1) {
        ++n;
        // Passing start keeps a match within the current line, so bytes of the previous eol cannot
        // count again.
        if (endsWithEol(buf.get(), start, n, eol)) {
            lines.push_back(text(buf.get(), start, n));
            start = n;
        }
    }
    // Keeps an unfinished last line: "a\nb\nc" with size 5 gives "a\n", "b\n" and "c".
    if (n > start) {
        lines.push_back(text(buf.get(), start, n));
    }
    return lines;
}

// ---- writing ----------------------------------------------------------------------

size_t Serial::write(const uint8_t* data, size_t size) {
    WriteGuard guard(*pimpl_);
    return pimpl_->write(data, size);
}

size_t Serial::write(const std::string& data) {
    WriteGuard guard(*pimpl_);
    return pimpl_->write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

size_t Serial::write(const std::vector<uint8_t>& data) {
    WriteGuard guard(*pimpl_);
    return pimpl_->write(data.data(), data.size());
}

// Counterpart of readUnlocked(): the caller must keep other writers out, or the bytes of two
// messages may mix.
size_t Serial::writeUnlocked(const uint8_t* data, size_t size) {
    return pimpl_->write(data, size);
}

// ---- settings -----------------------------------------------------------------------

void Serial::setPort(const std::string& port) {
    // Both locks are held so that no locked read or write meets the port half changed. flush()
    // takes them in the same order; reversing it in one place could deadlock two threads.
    ReadGuard readGuard(*pimpl_);
    WriteGuard writeGuard(*pimpl_);
    const bool wasOpen = pimpl_->isOpen();
    // The old port is closed before the name changes, and a port that was closed stays closed.
    if (wasOpen) {
        pimpl_->close();
    }
    pimpl_->setPort(port);
    if (wasOpen) {
        // The result is dropped here, so callers learn of a failed reopen from isOpen() or
        // lastOpenError().
        pimpl_->open();
    }
}

std::string Serial::getPort() const {
    return pimpl_->getPort();
}

void Serial::setTimeout(const Timeout& timeout) {
    pimpl_->setTimeout(timeout);
}

Timeout Serial::getTimeout() const {
    return pimpl_->getTimeout();
}

// Unlike setPort(), this and the framing setters below take no guard and hand back the back end's
// result.
bool Serial::setBaudrate(uint32_t baudrate) {
    return pimpl_->setBaudrate(baudrate);
}

uint32_t Serial::getBaudrate() const {
    return pimpl_->getBaudrate();
}

bool Serial::setBytesize(int32_t bytesize) {
    return pimpl_->setBytesize(bytesize);
}

int32_t Serial::getBytesize() const {
    return pimpl_->getBytesize();
}

bool Serial::setParity(Parity parity) {
    return pimpl_->setParity(parity);
}

Parity Serial::getParity() const {
    return pimpl_->getParity();
}

bool Serial::setStopbits(StopBits stopbits) {
    return pimpl_->setStopbits(stopbits);
}

StopBits Serial::getStopbits() const {
    return pimpl_->getStopbits();
}

bool Serial::setFlowcontrol(FlowControl flowcontrol) {
    return pimpl_->setFlowcontrol(flowcontrol);
}

FlowControl Serial::getFlowcontrol() const {
    return pimpl_->getFlowcontrol();
}

// ---- queues and lines -------------------------------------------------------------

void Serial::flush() {
    // Same lock order as setPort(). A read() in progress delays the flush until it returns.
    ReadGuard readGuard(*pimpl_);
    WriteGuard writeGuard(*pimpl_);
    pimpl_->flush();
}

void Serial::flushInput() {
    ReadGuard guard(*pimpl_);
    pimpl_->flushInput();
}

void Serial::flushOutput() {
    // Output alone needs only the write lock, so a waiting read() does not hold this up.
    WriteGuard guard(*pimpl_);
    pimpl_->flushOutput();
}

// Break and control line calls take no guard, so they need not wait for a read() or write() to
// finish.
bool Serial::sendBreak(int ms) {
    return pimpl_->sendBreak(ms);
}

bool Serial::setBreak(bool level) {
    return pimpl_->setBreak(level);
}

bool Serial::setRTS(bool level) {
    return pimpl_->setRTS(level);
}

bool Serial::setDTR(bool level) {
    return pimpl_->setDTR(level);
}

// Holds no guard, so locked reads and writes in other threads are not shut out meanwhile.
bool Serial::waitForChange() {
    return pimpl_->waitForChange();
}

bool Serial::getCTS() {
    return pimpl_->getCTS();
}

bool Serial::getDSR() {
    return pimpl_->getDSR();
}

bool Serial::getRI() {
    return pimpl_->getRI();
}

bool Serial::getCD() {
    return pimpl_->getCD();
}

uint32_t Serial::getByteTime() const {
    return pimpl_->getByteTime();
}

}  // namespace serial
