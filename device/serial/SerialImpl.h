// The platform back end behind serial::Serial. One declaration for every
// platform; the fields that only one platform needs sit under its #ifdef, and
// each platform has its own SerialImpl<Platform>.cpp.
#pragma once

#include "Serial.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace serial {

namespace detail {
struct TerminalSettings;
}

// The time-outs the port itself runs with, in milliseconds (the Windows
// COMMTIMEOUTS fields). open() sets them from the line speed; setTimeout()
// changes the read constant, read multiplier and write constant.
struct PortTimeouts {
    uint32_t readInterval = 0;     // longest gap between two bytes of one read; 0 = none
    uint32_t readMultiplier = 0;   // total read time per requested byte
    uint32_t readConstant = 0;     // fixed part of the total read time
    uint32_t writeMultiplier = 0;  // total write time per byte
    uint32_t writeConstant = 0;    // fixed part of the total write time
};

class Serial::SerialImpl {
public:
    SerialImpl(const std::string& port, uint32_t baudrate, int32_t bytesize, Parity parity,
               StopBits stopbits, FlowControl flowcontrol);
    virtual ~SerialImpl();

    SerialImpl(const SerialImpl&) = delete;
    SerialImpl& operator=(const SerialImpl&) = delete;

    // The system path that opens the port of this name: on POSIX an absolute
    // path as given and a bare name (ttyUSB0) below /dev/; on Windows the
    // name in the device namespace (\\.\COM3).
    static std::string devicePath(const std::string& port);

    bool open();
    void close();
    bool isOpen() const;
    OpenError lastOpenError() const;
    LinkState checkLink() const;
    int nativeHandle() const;

    size_t available();
    bool pollReadable(uint32_t ms);
    void waitByteTimes(size_t count);
    int waitReadable(uint32_t ms, uint32_t* transferred);
    int waitWritable(uint32_t ms, uint32_t* transferred);
    int waitForData(size_t count, uint32_t ms, size_t* available);

    size_t read(uint8_t* buffer, size_t size);
    size_t write(const uint8_t* data, size_t size);

    void setPort(const std::string& port);
    std::string getPort() const;

    void setTimeout(const Timeout& timeout);
    Timeout getTimeout() const;

    bool setBaudrate(uint32_t baudrate);
    uint32_t getBaudrate() const;
    bool setBytesize(int32_t bytesize);
    int32_t getBytesize() const;
    bool setParity(Parity parity);
    Parity getParity() const;
    bool setStopbits(StopBits stopbits);
    StopBits getStopbits() const;
    bool setFlowcontrol(FlowControl flowcontrol);
    FlowControl getFlowcontrol() const;

    void flush();
    void flushInput();
    void flushOutput();

    bool sendBreak(int ms);
    bool setBreak(bool level);
    bool setRTS(bool level);
    bool setDTR(bool level);
    bool waitForChange();
    bool getCTS();
    bool getDSR();
    bool getRI();
    bool getCD();

    uint32_t getByteTime() const;

    // The same in both back ends: plain mutexes held for a whole operation.
    int readLock() {
        readMutex_.lock();
        return 0;
    }
    int readUnlock() {
        readMutex_.unlock();
        return 0;
    }
    int writeLock() {
        writeMutex_.lock();
        return 0;
    }
    int writeUnlock() {
        writeMutex_.unlock();
        return 0;
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // Completion records, each with its own manual-reset event. No transfer
    // is ever left pending on one when an operation returns.
    OVERLAPPED writeWait_{};
    OVERLAPPED readWait_{};
    OVERLAPPED receiveEvent_{};
    OVERLAPPED readRecord_{};
    OVERLAPPED writeRecord_{};
    DWORD eventMask_ = 0;
    DWORD receivedEvents_ = 0;  // written by WaitCommEvent through receiveEvent_

    bool configureLocked(HANDLE handle);
    bool changeDcb(const std::function<void(DCB&)>& change);
    // Ends a pending transfer on record and waits until the system is done
    // with record and its buffer; returns the bytes it moved.
    DWORD reap(OVERLAPPED& record, bool endCommWait);
    // The input queue's byte count; false when the port failed (hung up).
    bool queued(DWORD* count, DWORD* errors);
    bool escape(DWORD function);
    bool modemStatus(DWORD bit);
#else
    int fd_ = -1;

    // Bytes already taken from the kernel's queue but not yet read, at
    // input_[inputHead_, inputTail_). Waiting for "count bytes" has to empty
    // the kernel queue, or poll() would report the bytes already there over
    // and over; see waitForData().
    std::vector<uint8_t> input_;
    size_t inputHead_ = 0;
    size_t inputTail_ = 0;
    std::mutex inputMutex_;  // guards input_, its positions and every read from fd_

    // With inputMutex_ held.
    size_t bufferedLocked() const;
    size_t takeBufferedLocked(uint8_t* out, size_t size);
    void makeRoomLocked(size_t limit);
    // Reads what the kernel has queued into input_, up to limit bytes in all;
    // *limited when it stopped at the limit. Returns false when the port
    // failed or hung up.
    bool drainLocked(size_t limit, bool* limited);
    void clearInputLocked();
    // Takes buffered bytes, then whatever the kernel has queued, without
    // waiting. Sets *failed on a failed or hung-up port.
    size_t takeInput(uint8_t* out, size_t size, bool* failed);
    // Takes size bytes when that many are buffered, else nothing.
    bool takeIfBuffered(uint8_t* out, size_t size);
    size_t bufferedInput();
    // Drains the kernel queue and returns buffered plus still queued bytes.
    size_t fillInput(size_t limit, bool* failed);
    void clearInput();

    bool configureLocked(int fd);
    // Reads the live configuration, lets change() store the new value and
    // edit it (false refuses), writes it back with the given baud rate (0 =
    // keep) and puts DTR where it was.
    bool changeFraming(const std::function<bool(detail::TerminalSettings&)>& change, uint32_t baud);
    bool modemLine(int line, bool level);
    bool modemStatus(int line);
    void reapplyDtrLocked();
#endif

    // The configured settings and their guard; I/O never holds settingsMutex_
    // while it waits.
    mutable std::mutex settingsMutex_;
    std::string port_;
    Timeout timeout_;
    PortTimeouts portTimeouts_;
    uint32_t baudrate_ = 9600;
    uint32_t byteTime_ = 0;
    int32_t bytesize_ = 8;
    Parity parity_ = Parity::None;
    StopBits stopbits_ = StopBits::One;
    FlowControl flowcontrol_ = FlowControl::None;
    int dtrLevel_ = -1;  // last level asked of setDTR(); -1 = never asked
    OpenError openError_ = OpenError::None;

    std::atomic<bool> isOpen_{false};

    std::mutex readMutex_;
    std::mutex writeMutex_;

    PortTimeouts currentPortTimeouts() const;
};

}  // namespace serial
