#include "KalmeroDriver.h"

#include "Clock.h"
#include "Serial.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kalmero {

std::atomic<KalmeroDriver*> KalmeroDriver::instance{nullptr};
std::atomic<int> KalmeroDriver::emergencyPort{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

namespace {

constexpr uint8_t kFrameStart = 0xA5;
constexpr uint8_t kReplyStart2 = 0x5A;
constexpr uint8_t kPayloadFlag = 0x80;
constexpr size_t kHeaderSize = 7;
constexpr uint32_t kSizeMask = 0x3FFFFFFF;
constexpr uint32_t kNoInterByteLimit = 0xFFFFFFFF;
constexpr auto kMotorSettle = std::chrono::milliseconds(500);
constexpr auto kStopPause = std::chrono::milliseconds(10);
// Most bytes dropped as stale in one go, so that a device that keeps sending
// cannot hold the caller.
constexpr size_t kStaleDropLimit = 4096;
// Far more than any reply of the device carries (20 bytes at most): a header
// that announces more is broken, and waiting for its bytes would only let a
// device that keeps sending hold the caller.
constexpr uint32_t kLargestReply = 4096;

namespace cmd {
constexpr uint8_t kStop = 0x00;
constexpr uint8_t kClockwise = 0x06;
constexpr uint8_t kCounterClockwise = 0x07;
constexpr uint8_t kGetDirection = 0x08;
constexpr uint8_t kRaiseFine = 0x09;
constexpr uint8_t kLowerFine = 0x0A;
constexpr uint8_t kRaise1Hz = 0x0B;
constexpr uint8_t kLower1Hz = 0x0C;
constexpr uint8_t kGetFrequency = 0x0D;
constexpr uint8_t kReset = 0x80;
constexpr uint8_t kGetInfo = 0x90;
constexpr uint8_t kGetHealth = 0x92;
constexpr uint8_t kCycleRate = 0xD0;
constexpr uint8_t kGetRate = 0xD1;
constexpr uint8_t kToggleHeartbeat = 0xD9;
}  // namespace cmd

}  // namespace

void KalmeroDriver::createInstance() {
    instance.store(new KalmeroDriver());
}

void KalmeroDriver::destroyInstance(bool disconnectFirst) {
    KalmeroDriver* driver = instance.exchange(nullptr);
    if (!driver) {
        return;
    }
    // Shutting down goes on whatever a receiver or the link throws.
    try {
        driver->eventSignal.detachAll();
        if (disconnectFirst) {
            driver->disconnect();
        }
    } catch (...) {
    }
    delete driver;
}

KalmeroDriver::KalmeroDriver() {
    scanThread.owner = this;
    scanThread.startRoutine = &Thread::threadEntry;
}

KalmeroDriver::~KalmeroDriver() {
    stopScanThread();
    {
        std::unique_lock<std::shared_mutex> portGuard(portLock);
        std::lock_guard<std::mutex> guard(serialLock);
        withdrawPort();
        if (serial && serial->isOpen()) serial->close();
        serial.reset();
    }
    clearScanErrorCallback();
}

// ---------------------------------------------------------------- link

serial::OpenError KalmeroDriver::portOpenError() const {
    return static_cast<serial::OpenError>(portOpenError_.load());
}

int KalmeroDriver::connect(const char* port, uint32_t baud, bool evenParity) {
    baudRate = baud;
    {
        std::unique_lock<std::shared_mutex> portGuard(portLock);
        std::lock_guard<std::mutex> guard(serialLock);
        if (!serial) {
            serial.reset(new serial::Serial(port ? port : "", baud,
                                            serial::Timeout(kNoInterByteLimit, kDefaultTimeoutMs, 0,
                                                            kDefaultTimeoutMs, 0),
                                            8, serial::Parity::None, serial::StopBits::One,
                                            serial::FlowControl::None));
        }
    }
    CommandGuard command(commandLock);
    if (!command.owns()) return -2;
    {
        std::unique_lock<std::shared_mutex> portGuard(portLock);
        std::lock_guard<std::mutex> guard(serialLock);
        const bool opened = serial->open();
        portOpenError_ = static_cast<int32_t>(opened ? serial::OpenError::None : serial->lastOpenError());
        if (!opened) return -2;
        publishPort();
    }
    isConnected = true;
    lowerDtr();
    if (!evenParity) return 0;

    std::unique_lock<std::shared_mutex> portGuard(portLock);
    std::lock_guard<std::mutex> guard(serialLock);
    if (serial->setParity(serial::Parity::Even)) return 0;
    // A link without the bootloader's framing is of no use to the caller.
    withdrawPort();
    serial->close();
    isConnected = false;
    return -2;
}

void KalmeroDriver::disconnect() {
    if (!isConnected) return;
    if (commandLock.heldByCurrentThread()) return;
    stop();
    {
        std::unique_lock<std::shared_mutex> portGuard(portLock);
        std::lock_guard<std::mutex> guard(serialLock);
        withdrawPort();
        if (serial && serial->isOpen()) serial->close();
    }
    isConnected = false;
}

serial::LinkState KalmeroDriver::checkLink() {
    if (!isConnected) return serial::LinkState::Closed;
    std::shared_lock<std::shared_mutex> portGuard(portLock);
    return serial ? serial->checkLink() : serial::LinkState::Closed;
}

bool KalmeroDriver::dropBrokenLink() {
    const serial::LinkState state = checkLink();
    if (state == serial::LinkState::Working || state == serial::LinkState::Closed) return false;
    if (commandLock.heldByCurrentThread()) return false;
    stopScanThread();
    {
        std::unique_lock<std::shared_mutex> portGuard(portLock);
        std::lock_guard<std::mutex> guard(serialLock);
        withdrawPort();
        if (serial && serial->isOpen()) serial->close();
    }
    isConnected = false;
    return true;
}

void KalmeroDriver::releasePort() {
    if (!dropBrokenLink()) disconnect();
}

void KalmeroDriver::publishPort() {
    if (serial) {
        const int fd = serial->nativeHandle();
        if (fd >= 0) emergencyPort.store(fd);
    }
}

// Only this object's descriptor: another object may have published since.
void KalmeroDriver::withdrawPort() {
    if (!serial) return;
    int fd = serial->nativeHandle();
    if (fd >= 0) emergencyPort.compare_exchange_strong(fd, -1);
}

#ifdef _WIN32
namespace {
// How long the stop frame may take to go out before it is given up.
constexpr DWORD kEmergencyWriteMs = 500;
}  // namespace

// The handle is overlapped: the write needs a record of its own, which is
// not given back before the system is done with it.
void KalmeroDriver::emergencyStop() {
    const int value = emergencyPort.load();
    if (value < 0) return;
    const HANDLE port = reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
    const uint8_t frame[2] = {kFrameStart, cmd::kStop};
    OVERLAPPED record{};
    record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent != nullptr) {
        DWORD written = 0;
        if (!WriteFile(port, frame, sizeof frame, &written, &record) &&
            GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(record.hEvent, kEmergencyWriteMs) != WAIT_OBJECT_0) {
                CancelIoEx(port, &record);
            }
            GetOverlappedResult(port, &record, &written, TRUE);
        }
        CloseHandle(record.hEvent);
    }
    EscapeCommFunction(port, CLRDTR);
}
#else
void KalmeroDriver::emergencyStop() {
    const int fd = emergencyPort.load();
    if (fd < 0) return;
    const uint8_t frame[2] = {kFrameStart, cmd::kStop};
    (void)::write(fd, frame, sizeof frame);
    int line = TIOCM_DTR;
    (void)::ioctl(fd, TIOCMBIC, &line);
}
#endif

int KalmeroDriver::stop() {
    if (commandLock.heldByCurrentThread()) return -2;
    stopScanThread();
    std::this_thread::sleep_for(kStopPause);
    int sent = sendUnanswered(cmd::kStop);
    stopMotor();
    // The packets that were under way when the device stopped are no answer
    // to anything that follows; a text command would read them as its line.
    if (sent == 0) dropStaleInput();
    return sent == -2 ? -2 : 0;
}

// Whatever is queued before a command goes out cannot answer it: a late ACK
// of a bootloader exchange that already timed out, or the tail of a scan
// stream, would otherwise be taken for the answer to the next command.
void KalmeroDriver::dropStaleInput() {
    std::lock_guard<std::mutex> guard(serialLock);
    if (!serial) return;
    uint8_t scratch[256];
    size_t dropped = 0;
    while (dropped < kStaleDropLimit) {
        const size_t queued = std::min(serial->available(), sizeof scratch);
        if (queued == 0) return;
        const size_t got = serial->read(scratch, queued);
        if (got == 0) return;
        dropped += got;
    }
}

int KalmeroDriver::sendUnanswered(uint8_t command) {
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    return sendCommand(command);
}

int KalmeroDriver::startMotor() {
    return motorSwitch(true);
}

int KalmeroDriver::stopMotor() {
    return motorSwitch(false);
}

int KalmeroDriver::motorSwitch(bool on) {
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    setDtr(on);
    // The motor needs time to reach or leave its speed before the next command.
    std::this_thread::sleep_for(kMotorSettle);
    return 0;
}

void KalmeroDriver::raiseDtr() {
    setDtr(true);
}

void KalmeroDriver::lowerDtr() {
    setDtr(false);
}

void KalmeroDriver::setDtr(bool level) {
    if (!isConnected) return;
    std::lock_guard<std::mutex> guard(serialLock);
    if (serial) serial->setDTR(level);
}

void KalmeroDriver::stopScanThread() {
    scanning = false;
    std::lock_guard<std::mutex> guard(scanThreadLock);
    if (!scanThread.handle.joinable()) return;
    // The scan thread may end scanning itself; it must never join itself.
    if (scanThread.handle.get_id() == std::this_thread::get_id()) return;
    scanThread.handle.join();
}

int KalmeroDriver::setTimeout(uint32_t ms) {
    if (!isConnected) return -2;
    std::lock_guard<std::mutex> guard(serialLock);
    if (!serial) return -2;
    serial->setTimeout(serial::Timeout(kNoInterByteLimit, ms, 0, ms, 0));
    return 0;
}

// ---------------------------------------------------------------- bytes

int KalmeroDriver::writeBytes(const uint8_t* data, size_t size) {
    if (!isConnected || !data || size == 0) return -2;
    while (size > 0) {
        size_t written = 0;
        {
            std::lock_guard<std::mutex> guard(serialLock);
            if (!serial) return -2;
            written = serial->write(data, size);
        }
        if (written == 0) return -2;
        data += written;
        size -= written;
    }
    return 0;
}

int KalmeroDriver::readBytes(uint8_t* data, size_t size) {
    if (!isConnected) return -2;
    while (size > 0) {
        size_t got = 0;
        {
            std::lock_guard<std::mutex> guard(serialLock);
            if (!serial) return -2;
            got = serial->read(data, size);
        }
        if (got == 0) return -2;
        data += got;
        size -= got;
    }
    return 0;
}

// Not under serialLock: see portLock.
int KalmeroDriver::waitForData(size_t count, uint32_t timeout, size_t* available) {
    size_t local = 0;
    std::shared_lock<std::shared_mutex> portGuard(portLock);
    std::lock_guard<std::mutex> waiting(waitLock);
    if (!serial) return -2;
    const int result = serial->waitForData(count, timeout, available ? available : &local);
    if (result == -1) ++waitTimeOuts_;
    return result;
}

int KalmeroDriver::sendCommand(uint8_t command, const uint8_t* payload, size_t size) {
    if (!isConnected) return -2;
    if (!payload || size == 0) {
        const uint8_t frame[2] = {kFrameStart, command};
        return writeBytes(frame, sizeof frame);
    }
    const uint8_t head[2] = {kFrameStart, static_cast<uint8_t>(command | kPayloadFlag)};
    const uint8_t sizeByte = static_cast<uint8_t>(size);
    uint8_t check = head[0] ^ head[1] ^ sizeByte;
    for (size_t i = 0; i < size; ++i) check ^= payload[i];
    if (writeBytes(head, sizeof head) != 0) return -2;
    if (writeBytes(&sizeByte, 1) != 0) return -2;
    if (writeBytes(payload, size) != 0) return -2;
    return writeBytes(&check, 1);
}

int KalmeroDriver::readReplyHeader(uint8_t header[7], uint32_t timeout) {
    const int64_t start = getHighResMillis();
    size_t collected = 0;
    uint8_t chunk[kHeaderSize];
    for (;;) {
        const int64_t elapsed = getHighResMillis() - start;
        if (elapsed > static_cast<int64_t>(timeout)) return -2;
        const size_t wanted = kHeaderSize - collected;
        int r = waitForData(wanted, static_cast<uint32_t>(timeout - elapsed), nullptr);
        if (r != 0) return r;
        if (readBytes(chunk, wanted) != 0) return -2;
        for (size_t i = 0; i < wanted; ++i) {
            const uint8_t byte = chunk[i];
            if (collected == 0) {
                if (byte == kFrameStart) header[collected++] = byte;
            } else if (collected == 1) {
                // A byte that breaks the header may itself be the real
                // header's start (a stray 0xA5 before a reply): only a byte
                // that cannot begin a header is dropped.
                if (byte == kReplyStart2) {
                    header[collected++] = byte;
                } else if (byte != kFrameStart) {
                    collected = 0;
                }
            } else {
                header[collected++] = byte;
                if (collected == kHeaderSize) return 0;
            }
        }
    }
}

uint32_t KalmeroDriver::replySize(const uint8_t header[7]) {
    const uint32_t raw = static_cast<uint32_t>(header[2]) | static_cast<uint32_t>(header[3]) << 8 |
                         static_cast<uint32_t>(header[4]) << 16 |
                         static_cast<uint32_t>(header[5]) << 24;
    return raw & kSizeMask;
}

// ---------------------------------------------------------------- queries

int KalmeroDriver::framedExchange(uint8_t command, uint8_t expectedType, SizeRule rule,
                                  void* buffer, size_t bytesToRead, uint32_t timeout) {
    if (!isConnected) return -2;
    if (commandLock.heldByCurrentThread()) return -2;
    stopScanThread();
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;

    // A late reply of an earlier query that gave up would pass for this
    // one's when it has the same type and size.
    dropStaleInput();
    int r = sendCommand(command);
    if (r != 0) return r;
    uint8_t header[kHeaderSize];
    r = readReplyHeader(header, timeout);
    if (r != 0) return r;

    const uint32_t size = replySize(header);
    const bool sizeOk = rule.exact ? size == rule.minSize : size >= rule.minSize;
    if (header[6] != expectedType || !sizeOk || size > kLargestReply) return -2;
    // Only the bytes that are read are waited for; a longer reply's rest is
    // dropped within the same time-out, so that it is not taken for the
    // start of the next reply.
    const int64_t start = getHighResMillis();
    if (waitForData(bytesToRead, timeout, nullptr) != 0) return -2;
    // A reply that does not fully arrive must not pass as a half-filled record.
    if (readBytes(static_cast<uint8_t*>(buffer), bytesToRead) != 0) return -2;
    const int64_t elapsed = getHighResMillis() - start;
    if (size > bytesToRead && elapsed < static_cast<int64_t>(timeout)) {
        dropReplyRest(size - bytesToRead, static_cast<uint32_t>(timeout - elapsed));
    }
    return 0;
}

// The record is complete already: whatever of the rest does not come in time
// is left to the next header search, which skips it.
void KalmeroDriver::dropReplyRest(size_t count, uint32_t timeout) {
    const int64_t start = getHighResMillis();
    uint8_t scratch[256];
    while (count > 0) {
        const int64_t elapsed = getHighResMillis() - start;
        if (elapsed >= static_cast<int64_t>(timeout)) return;
        size_t queued = 0;
        if (waitForData(1, static_cast<uint32_t>(timeout - elapsed), &queued) != 0) return;
        const size_t n = std::min({count, queued, sizeof scratch});
        if (n == 0 || readBytes(scratch, n) != 0) return;
        count -= n;
    }
}

int KalmeroDriver::getHealth(device_health* health, uint32_t timeout) {
    return framedExchange(cmd::kGetHealth, kReplyHealth, {sizeof(device_health), false}, health,
                          sizeof(device_health), timeout);
}

int KalmeroDriver::getDeviceInfo(device_info* info, uint32_t timeout) {
    // The whole record is read, so the reply must hold at least that much.
    device_info reply;
    int r = framedExchange(cmd::kGetInfo, kReplyValue, {sizeof(device_info), false}, &reply,
                           sizeof(device_info), timeout);
    if (r != 0) return r;
    *info = reply;
    modelCode = reply.model;
    return 0;
}

int KalmeroDriver::getScanFrequency(uint32_t* frequencyX100, uint32_t timeout) {
    return framedExchange(cmd::kGetFrequency, kReplyValue, {4, true}, frequencyX100, 4, timeout);
}

int KalmeroDriver::raiseScanFrequency1Hz(uint32_t* frequencyX100, uint32_t timeout) {
    return framedExchange(cmd::kRaise1Hz, kReplyValue, {4, true}, frequencyX100, 4, timeout);
}

int KalmeroDriver::lowerScanFrequency1Hz(uint32_t* frequencyX100, uint32_t timeout) {
    return framedExchange(cmd::kLower1Hz, kReplyValue, {4, true}, frequencyX100, 4, timeout);
}

int KalmeroDriver::raiseScanFrequencyFine(uint32_t* frequencyX100, uint32_t timeout) {
    return framedExchange(cmd::kRaiseFine, kReplyValue, {4, true}, frequencyX100, 4, timeout);
}

int KalmeroDriver::lowerScanFrequencyFine(uint32_t* frequencyX100, uint32_t timeout) {
    return framedExchange(cmd::kLowerFine, kReplyValue, {4, true}, frequencyX100, 4, timeout);
}

int KalmeroDriver::raiseScanFrequencyAsync(bool fine, uint32_t /*timeout*/) {
    if (!isConnected) return -2;
    return sendUnanswered(fine ? cmd::kRaiseFine : cmd::kRaise1Hz);
}

int KalmeroDriver::lowerScanFrequencyAsync(bool fine, uint32_t /*timeout*/) {
    if (!isConnected) return -2;
    return sendUnanswered(fine ? cmd::kLowerFine : cmd::kLower1Hz);
}

int KalmeroDriver::getSamplingRate(uint8_t* rateCode, uint32_t timeout) {
    return samplingRateExchange(cmd::kGetRate, rateCode, timeout);
}

int KalmeroDriver::cycleSamplingRate(uint8_t* rateCode, uint32_t timeout) {
    return samplingRateExchange(cmd::kCycleRate, rateCode, timeout);
}

// Both rate commands answer the device's current code, which startScan needs.
int KalmeroDriver::samplingRateExchange(uint8_t command, uint8_t* rateCode, uint32_t timeout) {
    uint8_t code = 0;
    int r = framedExchange(command, kReplyValue, {1, true}, &code, 1, timeout);
    if (r != 0) return r;
    *rateCode = code;
    samplingRateCode = code;
    return 0;
}

int KalmeroDriver::setClockwise(uint8_t* direction, uint32_t timeout) {
    return framedExchange(cmd::kClockwise, kReplyValue, {1, true}, direction, 1, timeout);
}

int KalmeroDriver::setCounterClockwise(uint8_t* direction, uint32_t timeout) {
    return framedExchange(cmd::kCounterClockwise, kReplyValue, {1, true}, direction, 1, timeout);
}

int KalmeroDriver::getMotorDirection(uint8_t* direction, uint32_t timeout) {
    return framedExchange(cmd::kGetDirection, kReplyValue, {1, true}, direction, 1, timeout);
}

int KalmeroDriver::toggleHeartbeat(uint8_t* state, uint32_t timeout) {
    return framedExchange(cmd::kToggleHeartbeat, kReplyValue, {1, true}, state, 1, timeout);
}

int KalmeroDriver::resetDevice(uint32_t /*timeout*/) {
    if (!isConnected) return -2;
    return sendUnanswered(cmd::kReset);
}

std::string KalmeroDriver::libraryVersion() {
    return "1.3.0";
}

// ---------------------------------------------------------------- flags

bool KalmeroDriver::isScanning() const {
    return scanning.load();
}

bool KalmeroDriver::isHeartbeatEnabled() const {
    return heartbeatEnabled.load();
}

bool KalmeroDriver::isAwaitingReply() const {
    return awaitingReply.load();
}

bool KalmeroDriver::setAwaitingReply(bool on) {
    return awaitingReply.exchange(on);
}

bool KalmeroDriver::setHeartbeatEnabled(bool on) {
    return heartbeatEnabled.exchange(on);
}

void KalmeroDriver::setScanErrorCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(callbackLock);
    scanErrorCallback = std::move(callback);
}

void KalmeroDriver::clearScanErrorCallback() {
    std::lock_guard<std::mutex> guard(callbackLock);
    scanErrorCallback = nullptr;
}

}  // namespace kalmero
