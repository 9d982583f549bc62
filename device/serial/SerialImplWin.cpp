// The Windows back end: overlapped I/O on the port handle, so that reading,
// writing and waiting for received bytes each have their own completion
// record. Every operation that starts a transfer also ends it before it
// returns: a record (and the buffer or word it points at) is never left to the
// system, and the next operation finds it idle.
#include "SerialImpl.h"

#include <algorithm>
#include <climits>

namespace serial {

namespace {

constexpr DWORD kInputQueue = 16384;
constexpr DWORD kOutputQueue = 128;
// What open() gives the port: total read and write time-outs of 2 s.
constexpr DWORD kOpenTotalTimeoutMs = 2000;
constexpr DWORD kReceiveEvents = EV_RXCHAR | EV_ERR;
constexpr DWORD kModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// Time a transfer is given beyond the port's own total time-out before it is
// cancelled: the port's time-out normally ends it first.
constexpr ULONGLONG kTransferGraceMs = 1000;
// Some serial drivers, wine's among them, complete a receive wait at once
// while any byte is queued, not only when a new one comes. A wait that brought
// no new byte is followed by this pause, so that waiting for the rest of a
// reply does not turn into a busy loop.
constexpr DWORD kNoNewBytePauseMs = 10;
const std::wstring kDevicePrefix = L"\\\\.\\";

// One wide character per byte; a byte above 0x7F is sign-extended, so that
// the low byte of each character gives the name back.
std::wstring widen(const std::string& narrow) {
    std::wstring wide;
    wide.reserve(narrow.size());
    for (const char c : narrow) {
        wide.push_back(static_cast<wchar_t>(static_cast<signed char>(c)));
    }
    return wide;
}

std::wstring deviceName(const std::string& port) {
    const std::wstring wide = widen(port);
    if (wide.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) {
        return wide;
    }
    return kDevicePrefix + wide;
}

BYTE byteSize(int32_t bytesize) {
    return static_cast<BYTE>((bytesize >= 5 && bytesize <= 7) ? bytesize : 8);
}

void applyParity(DCB& dcb, Parity parity) {
    switch (parity) {
    case Parity::Odd: dcb.Parity = ODDPARITY; break;
    case Parity::Even: dcb.Parity = EVENPARITY; break;
    case Parity::Mark: dcb.Parity = MARKPARITY; break;
    case Parity::Space: dcb.Parity = SPACEPARITY; break;
    default: dcb.Parity = NOPARITY; break;  // None, or a value outside the enumeration
    }
    dcb.fParity = dcb.Parity == NOPARITY ? 0 : 1;
}

void applyStopbits(DCB& dcb, StopBits stopbits) {
    switch (stopbits) {
    case StopBits::Two: dcb.StopBits = TWOSTOPBITS; break;
    case StopBits::OnePointFive: dcb.StopBits = ONE5STOPBITS; break;
    default: dcb.StopBits = ONESTOPBIT; break;
    }
}

// Only the flow-control parts; the RTS line stays in the mode it was put in
// unless handshaking took it over.
void applyFlowcontrol(DCB& dcb, FlowControl flowcontrol) {
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fOutxCtsFlow = 0;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
    }
    if (flowcontrol == FlowControl::Software) {
        dcb.fOutX = 1;
        dcb.fInX = 1;
    } else if (flowcontrol == FlowControl::Hardware) {
        dcb.fOutxCtsFlow = 1;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
}

// What the error of a failed CreateFileW says about the port. A port is
// opened without sharing: one that another program has open is refused with
// access denied or a sharing violation.
OpenError openErrorFor(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return OpenError::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
        return OpenError::Missing;
    default:
        return OpenError::Other;
    }
}

bool readDcb(HANDLE handle, DCB* dcb) {
    *dcb = DCB{};
    dcb->DCBlength = sizeof(DCB);
    return GetCommState(handle, dcb) != FALSE;
}

uint32_t frameBits(const DCB& dcb) {
    const uint32_t parityBits = dcb.Parity == NOPARITY ? 0 : 1;
    const uint32_t stopBits = dcb.StopBits == ONESTOPBIT ? 1 : 2;
    return 1 + dcb.ByteSize + parityBits + stopBits;
}

uint32_t msPerByte(uint32_t baud, uint32_t bits) {
    if (baud == 0) {
        return 1;
    }
    return static_cast<uint32_t>((uint64_t{bits} * 1000 + baud - 1) / baud);
}

// Whole milliseconds per byte times the truncated bit time: the value the
// scan time stamps are built on (8680 ns at 115200 8N1).
uint32_t byteTimeNs(uint32_t baud, uint32_t bits) {
    const uint64_t bitTime = baud == 0 ? 0 : 1000000000u / baud;
    return static_cast<uint32_t>(std::min<uint64_t>(bitTime * msPerByte(baud, bits), UINT32_MAX));
}

DWORD clampSize(size_t size) {
    return static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
}

// How long a transfer of size bytes may take before it is cancelled; INFINITE
// when the port has no total time-out (then the caller asked to wait).
DWORD transferBound(uint32_t constant, uint32_t multiplier, DWORD size) {
    const ULONGLONG total = ULONGLONG{constant} + ULONGLONG{multiplier} * size;
    if (total == 0) {
        return INFINITE;
    }
    return static_cast<DWORD>(std::min<ULONGLONG>(total + kTransferGraceMs, INFINITE - 1));
}

DWORD remainingMs(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

// Clears everything but the event, for the next transfer.
void rearm(OVERLAPPED& record) {
    const HANDLE event = record.hEvent;
    record = OVERLAPPED{};
    record.hEvent = event;
    ResetEvent(event);
}

HANDLE newEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void closeEvent(OVERLAPPED& record) {
    if (record.hEvent != nullptr) {
        CloseHandle(record.hEvent);
        record.hEvent = nullptr;
    }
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
    for (OVERLAPPED* record : {&writeWait_, &readWait_, &receiveEvent_, &readRecord_, &writeRecord_}) {
        *record = OVERLAPPED{};
        record->hEvent = newEvent();
    }
    if (!port_.empty()) {
        open();
    }
}

Serial::SerialImpl::~SerialImpl() {
    close();
    for (OVERLAPPED* record : {&writeWait_, &readWait_, &receiveEvent_, &readRecord_, &writeRecord_}) {
        closeEvent(*record);
    }
}

std::string Serial::SerialImpl::devicePath(const std::string& port) {
    if (port.empty() || port.compare(0, 4, "\\\\.\\") == 0) {
        return port;
    }
    return "\\\\.\\" + port;
}

// ---- opening and closing ---------------------------------------------------

OpenError Serial::SerialImpl::lastOpenError() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return openError_;
}

bool Serial::SerialImpl::open() {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (port_.empty()) {
        openError_ = OpenError::Other;
        return false;
    }
    if (isOpen_) {
        return true;
    }
    eventMask_ = kReceiveEvents;
    const HANDLE handle = CreateFileW(deviceName(port_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        openError_ = openErrorFor(GetLastError());
        return false;
    }
    DCB current;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !readDcb(handle, &current)) {
        CloseHandle(handle);
        openError_ = OpenError::NotSerial;
        return false;
    }
    if (!configureLocked(handle)) {
        CloseHandle(handle);
        openError_ = OpenError::Other;
        return false;
    }
    handle_ = handle;
    openError_ = OpenError::None;
    isOpen_ = true;
    return true;
}

// The stored framing and speed; the byte time and the port time-outs follow
// from what was written. Parts of the port's configuration that the program
// does not choose (DSR handling, XON/XOFF limits and characters) stay.
bool Serial::SerialImpl::configureLocked(HANDLE handle) {
    DCB dcb;
    if (!SetupComm(handle, kInputQueue, kOutputQueue) || !readDcb(handle, &dcb)) {
        return false;
    }
    dcb.fBinary = 1;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
    }
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.BaudRate = baudrate_;
    dcb.ByteSize = byteSize(bytesize_);
    applyParity(dcb, parity_);
    applyStopbits(dcb, stopbits_);
    applyFlowcontrol(dcb, flowcontrol_);
    if (!SetCommState(handle, &dcb)) {
        return false;
    }
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(handle, &timeouts)) {
        return false;
    }
    const uint32_t bits = frameBits(dcb);
    const uint32_t perByte = msPerByte(dcb.BaudRate, bits);
    timeouts.ReadIntervalTimeout = perByte;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kOpenTotalTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = perByte;
    timeouts.WriteTotalTimeoutConstant = kOpenTotalTimeoutMs;
    if (!SetCommTimeouts(handle, &timeouts)) {
        return false;
    }
    portTimeouts_ = PortTimeouts{perByte, 0, kOpenTotalTimeoutMs, perByte, kOpenTotalTimeoutMs};
    byteTime_ = byteTimeNs(dcb.BaudRate, bits);
    return SetCommMask(handle, eventMask_) && PurgeComm(handle, kPurgeAll);
}

// Every operation has ended its own transfers before it returned; cancelling
// all of the handle's I/O here only covers a caller that broke that rule.
void Serial::SerialImpl::close() {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    ResetEvent(receiveEvent_.hEvent);
    if (!isOpen_) {
        return;
    }
    CancelIoEx(handle_, nullptr);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    isOpen_ = false;
}

bool Serial::SerialImpl::isOpen() const {
    return isOpen_;
}

// A port whose device was removed fails every call with one of these.
static bool meansRemoved(DWORD error) {
    return error == ERROR_DEVICE_REMOVED || error == ERROR_DEV_NOT_EXIST || error == ERROR_FILE_NOT_FOUND;
}

// Windows has no hang-up of a serial line: a port whose device was removed
// fails the status query. Whether its name still leads to it is not asked:
// the system's list of device names is not the same under every layer that
// provides COM ports (wine lists none of its mapped ones).
LinkState Serial::SerialImpl::checkLink() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (!isOpen_) {
        return LinkState::Closed;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) {
        return meansRemoved(GetLastError()) ? LinkState::Gone : LinkState::Failing;
    }
    return LinkState::Working;
}

// Kernel handles carry 32 significant bits (32- and 64-bit processes share
// them), so an int holds one.
int Serial::SerialImpl::nativeHandle() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return isOpen_ ? static_cast<int>(reinterpret_cast<intptr_t>(handle_)) : -1;
}

// ---- completion records ------------------------------------------------------

// CancelIoEx ends a pending read or write. A pending WaitCommEvent is ended
// by setting the event mask, which is also what some serial drivers (and
// wine) need, as they do not cancel it. Only then may the record go.
DWORD Serial::SerialImpl::reap(OVERLAPPED& record, bool endCommWait) {
    CancelIoEx(handle_, &record);
    if (endCommWait) {
        SetCommMask(handle_, eventMask_);
    }
    DWORD moved = 0;
    GetOverlappedResult(handle_, &record, &moved, TRUE);
    return moved;
}

bool Serial::SerialImpl::queued(DWORD* count, DWORD* errors) {
    COMSTAT status{};
    *errors = 0;
    if (!ClearCommError(handle_, errors, &status)) {
        *count = 0;
        return false;
    }
    *count = status.cbInQue;
    return true;
}

// ---- waiting -------------------------------------------------------------------

size_t Serial::SerialImpl::available() {
    if (!isOpen_) {
        return 0;
    }
    DWORD count = 0;
    DWORD errors = 0;
    if (!queued(&count, &errors)) {
        return 0;
    }
    if (errors != 0) {
        // Bytes around a line error cannot be trusted.
        PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
        return 0;
    }
    return count;
}

bool Serial::SerialImpl::pollReadable(uint32_t) {
    return false;
}

void Serial::SerialImpl::waitByteTimes(size_t) {}

// No transfer is ever started on the two wait records, so on an open port
// these wait the full ms: readline() relies on that pause.
int Serial::SerialImpl::waitReadable(uint32_t ms, uint32_t* transferred) {
    if (!isOpen_) {
        return -2;
    }
    const DWORD waited = WaitForSingleObject(readWait_.hEvent, ms);
    if (transferred != nullptr) {
        *transferred = 0;
    }
    return waited == WAIT_OBJECT_0 ? 0 : -1;
}

int Serial::SerialImpl::waitWritable(uint32_t ms, uint32_t* transferred) {
    if (!isOpen_) {
        return -2;
    }
    const DWORD waited = WaitForSingleObject(writeWait_.hEvent, ms);
    if (transferred != nullptr) {
        *transferred = 0;
    }
    return waited == WAIT_OBJECT_0 ? 0 : -1;
}

// Waits for receive events until count bytes are queued or ms have passed in
// all. The queue is read again after every event and right after each wait
// has been started, since bytes that came before the wait raise no event.
int Serial::SerialImpl::waitForData(size_t count, uint32_t ms, size_t* available) {
    size_t local = 0;
    size_t& result = available != nullptr ? *available : local;
    result = 0;
    if (!isOpen_) {
        return -2;
    }
    const ULONGLONG deadline = GetTickCount64() + ms;
    const size_t first = this->available();
    if (first >= count) {
        result = first;
        return 0;
    }
    DWORD inQueue = 0;
    DWORD errors = 0;
    DWORD seen = static_cast<DWORD>(first);
    for (;;) {
        if (!isOpen_) {
            return -2;
        }
        SetCommMask(handle_, eventMask_);
        rearm(receiveEvent_);
        receivedEvents_ = 0;
        bool completed = true;
        if (!WaitCommEvent(handle_, &receivedEvents_, &receiveEvent_)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                queued(&inQueue, &errors);
                result = inQueue;
                return -2;
            }
            const bool alive = queued(&inQueue, &errors);
            if (!alive || inQueue >= count) {
                reap(receiveEvent_, true);
                result = inQueue;
                return alive ? 0 : -2;
            }
            if (WaitForSingleObject(receiveEvent_.hEvent, remainingMs(deadline)) != WAIT_OBJECT_0) {
                reap(receiveEvent_, true);
                if (queued(&inQueue, &errors) && inQueue >= count) {
                    result = inQueue;
                    return 0;
                }
                return -1;
            }
            DWORD unused = 0;
            completed = GetOverlappedResult(handle_, &receiveEvent_, &unused, FALSE) != FALSE;
        }
        // Also clears a line error that EV_ERR reported; the input stays.
        if (!queued(&inQueue, &errors)) {
            return -2;
        }
        if (inQueue >= count) {
            result = inQueue;
            return 0;
        }
        if (!completed) {
            // A wait the port ended with an error: it has failed.
            result = inQueue;
            return -2;
        }
        if (remainingMs(deadline) == 0) {
            return -1;
        }
        if (inQueue <= seen) {
            Sleep(std::min(remainingMs(deadline), kNoNewBytePauseMs));
        }
        seen = inQueue;
    }
}

// ---- reading and writing -----------------------------------------------------

size_t Serial::SerialImpl::read(uint8_t* buffer, size_t size) {
    if (!isOpen_ || buffer == nullptr || size == 0) {
        return 0;
    }
    const DWORD wanted = clampSize(size);
    const PortTimeouts t = currentPortTimeouts();
    rearm(readRecord_);
    DWORD got = 0;
    if (ReadFile(handle_, buffer, wanted, &got, &readRecord_)) {
        return got;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return 0;
    }
    const DWORD bound = transferBound(t.readConstant, t.readMultiplier, wanted);
    if (WaitForSingleObject(readRecord_.hEvent, bound) != WAIT_OBJECT_0) {
        return reap(readRecord_, false);
    }
    // A read that ran into the port's time-out fails on some systems, yet
    // the bytes it took are in the buffer and count.
    GetOverlappedResult(handle_, &readRecord_, &got, FALSE);
    return got;
}

size_t Serial::SerialImpl::write(const uint8_t* data, size_t size) {
    if (!isOpen_ || data == nullptr || size == 0) {
        return 0;
    }
    // Only a fault of the sending side throws away what is still to be sent; a
    // receive error (framing, parity, overrun) leaves the output alone.
    DWORD errors = 0;
    if (ClearCommError(handle_, &errors, nullptr) && (errors & CE_TXFULL) != 0) {
        PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    const DWORD wanted = clampSize(size);
    const PortTimeouts t = currentPortTimeouts();
    rearm(writeRecord_);
    DWORD sent = 0;
    if (WriteFile(handle_, data, wanted, &sent, &writeRecord_)) {
        return sent;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return 0;
    }
    const DWORD bound = transferBound(t.writeConstant, t.writeMultiplier, wanted);
    if (WaitForSingleObject(writeRecord_.hEvent, bound) != WAIT_OBJECT_0) {
        return reap(writeRecord_, false);
    }
    GetOverlappedResult(handle_, &writeRecord_, &sent, FALSE);
    return sent;
}

PortTimeouts Serial::SerialImpl::currentPortTimeouts() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return portTimeouts_;
}

// ---- settings ------------------------------------------------------------------

void Serial::SerialImpl::setPort(const std::string& port) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    port_ = port;
}

// The name as stored: narrowing the widened name gives every byte back.
std::string Serial::SerialImpl::getPort() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return port_;
}

// The port keeps its read interval and write multiplier from open();
// inter_byte_timeout and write_timeout_multiplier are only stored.
void Serial::SerialImpl::setTimeout(const Timeout& timeout) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    timeout_ = timeout;
    COMMTIMEOUTS port{};
    if (!isOpen_ || !GetCommTimeouts(handle_, &port)) {
        return;
    }
    port.ReadTotalTimeoutMultiplier = timeout.read_timeout_multiplier;
    port.ReadTotalTimeoutConstant = timeout.read_timeout_constant;
    port.WriteTotalTimeoutConstant = timeout.write_timeout_constant;
    if (SetCommTimeouts(handle_, &port)) {
        portTimeouts_ = PortTimeouts{port.ReadIntervalTimeout, port.ReadTotalTimeoutMultiplier,
                                     port.ReadTotalTimeoutConstant, port.WriteTotalTimeoutMultiplier,
                                     port.WriteTotalTimeoutConstant};
    }
}

Timeout Serial::SerialImpl::getTimeout() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return timeout_;
}

// The framing setters change one part of the live configuration and keep the
// byte time and the time-outs of the last open(). Nothing is stored when the
// configuration cannot be read (a closed port).
bool Serial::SerialImpl::changeDcb(const std::function<void(DCB&)>& change) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    DCB dcb;
    if (!isOpen_ || !readDcb(handle_, &dcb)) {
        return false;
    }
    change(dcb);
    return SetCommState(handle_, &dcb) != FALSE;
}

bool Serial::SerialImpl::setBaudrate(uint32_t baudrate) {
    return changeDcb([&](DCB& dcb) {
        baudrate_ = baudrate;
        dcb.BaudRate = baudrate;
    });
}

uint32_t Serial::SerialImpl::getBaudrate() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return baudrate_;
}

bool Serial::SerialImpl::setBytesize(int32_t bytesize) {
    return changeDcb([&](DCB& dcb) {
        bytesize_ = bytesize;
        dcb.ByteSize = byteSize(bytesize);
    });
}

int32_t Serial::SerialImpl::getBytesize() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return bytesize_;
}

bool Serial::SerialImpl::setParity(Parity parity) {
    return changeDcb([&](DCB& dcb) {
        parity_ = parity;
        applyParity(dcb, parity);
    });
}

Parity Serial::SerialImpl::getParity() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return parity_;
}

bool Serial::SerialImpl::setStopbits(StopBits stopbits) {
    return changeDcb([&](DCB& dcb) {
        stopbits_ = stopbits;
        applyStopbits(dcb, stopbits);
    });
}

StopBits Serial::SerialImpl::getStopbits() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return stopbits_;
}

bool Serial::SerialImpl::setFlowcontrol(FlowControl flowcontrol) {
    return changeDcb([&](DCB& dcb) {
        flowcontrol_ = flowcontrol;
        applyFlowcontrol(dcb, flowcontrol);
    });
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
    if (isOpen_) {
        PurgeComm(handle_, kPurgeAll);
    }
}

// Callers rely on these two leaving the queues alone.
void Serial::SerialImpl::flushInput() {}

void Serial::SerialImpl::flushOutput() {}

// ---- line control -----------------------------------------------------------------

bool Serial::SerialImpl::setBreak(bool level) {
    if (!isOpen_) {
        return false;
    }
    return (level ? SetCommBreak(handle_) : ClearCommBreak(handle_)) != FALSE;
}

bool Serial::SerialImpl::sendBreak(int ms) {
    if (!setBreak(true)) {
        return false;
    }
    Sleep(static_cast<DWORD>(std::max(ms, 0)));
    return setBreak(false);
}

bool Serial::SerialImpl::escape(DWORD function) {
    return isOpen_ && EscapeCommFunction(handle_, function) != FALSE;
}

bool Serial::SerialImpl::setRTS(bool level) {
    return escape(level ? SETRTS : CLRRTS);
}

// The DCB follows the line, so that a later framing change keeps it there.
bool Serial::SerialImpl::setDTR(bool level) {
    if (!escape(level ? SETDTR : CLRDTR)) {
        return false;
    }
    return changeDcb([&](DCB& dcb) {
        dtrLevel_ = level ? 1 : 0;
        dcb.fDtrControl = level ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    });
}

// Waits without limit, as asked; the receive mask is set again by the next
// waitForData().
bool Serial::SerialImpl::waitForChange() {
    if (!isOpen_ || !SetCommMask(handle_, kModemEvents)) {
        return false;
    }
    rearm(receiveEvent_);
    receivedEvents_ = 0;
    if (!WaitCommEvent(handle_, &receivedEvents_, &receiveEvent_)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        DWORD unused = 0;
        if (!GetOverlappedResult(handle_, &receiveEvent_, &unused, TRUE)) {
            return false;
        }
    }
    return (receivedEvents_ & kModemEvents) != 0;
}

bool Serial::SerialImpl::modemStatus(DWORD bit) {
    DWORD status = 0;
    if (!isOpen_ || !GetCommModemStatus(handle_, &status)) {
        return false;
    }
    return (status & bit) != 0;
}

bool Serial::SerialImpl::getCTS() {
    return modemStatus(MS_CTS_ON);
}

bool Serial::SerialImpl::getDSR() {
    return modemStatus(MS_DSR_ON);
}

bool Serial::SerialImpl::getRI() {
    return modemStatus(MS_RING_ON);
}

bool Serial::SerialImpl::getCD() {
    return modemStatus(MS_RLSD_ON);
}

}  // namespace serial
