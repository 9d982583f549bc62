// The device layer's serial port: a thin facade over one platform back end
// (termios on POSIX, overlapped I/O on Windows). Reports by return values only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace serial {

// All fields in milliseconds.
struct Timeout {
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;

    uint32_t inter_byte_timeout = 0;
    uint32_t read_timeout_constant = 0;
    uint32_t read_timeout_multiplier = 0;
    uint32_t write_timeout_constant = 0;
    uint32_t write_timeout_multiplier = 0;

    Timeout() = default;
    Timeout(uint32_t interByte, uint32_t readConstant, uint32_t readMultiplier,
            uint32_t writeConstant, uint32_t writeMultiplier)
        : inter_byte_timeout(interByte),
          read_timeout_constant(readConstant),
          read_timeout_multiplier(readMultiplier),
          write_timeout_constant(writeConstant),
          write_timeout_multiplier(writeMultiplier) {}
};

// Framing values travel as 32-bit integers and are stored exactly as passed;
// values outside an enumeration configure its first (default) choice.
enum class Parity : int32_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : int32_t { One = 1, Two = 2, OnePointFive = 3 };
enum class FlowControl : int32_t { None = 0, Software = 1, Hardware = 2 };

// Why an open failed: another program holds the port; there is no such port
// (any more); the name is no serial device (a file, a folder, a pipe); the
// user may not open it; or anything else (a configuration the port refused).
enum class OpenError : int32_t { None = 0, Busy = 1, Other = 2, Missing = 3, NotSerial = 4, Denied = 5 };

// What an open port says about itself: it still works; it is gone (its name
// no longer names the device this object holds: the cable was pulled, or
// another device took the name); the line hung up; it fails for another
// reason; or it is not open at all.
enum class LinkState : int32_t { Working = 0, Gone = 1, HungUp = 2, Failing = 3, Closed = 4 };

class Serial {
public:
    class SerialImpl;

    // Opens the port at once when the name is not empty; a failed open leaves
    // isOpen() false and a later open() tries again.
    explicit Serial(const std::string& port = std::string(), uint32_t baudrate = 9600,
                    Timeout timeout = Timeout(), int32_t bytesize = 8,
                    Parity parity = Parity::None, StopBits stopbits = StopBits::One,
                    FlowControl flowcontrol = FlowControl::None);
    virtual ~Serial();

    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    // The port is ours alone while it is open: a port that another program
    // holds is refused at once (lastOpenError() Busy) and left untouched.
    bool open();
    void close();
    bool isOpen() const;
    // Why the last open (also the constructor's) failed; None after a success.
    OpenError lastOpenError() const;
    // Looks at the port and its name in the system without reading or
    // writing: after a failed exchange it tells a lost port from a silent
    // device (Working).
    LinkState checkLink() const;
    // The open port's file descriptor (POSIX) or handle value (Windows), -1
    // when it is closed. For a crash handler's last write; never closed by the caller.
    int nativeHandle() const;

    size_t available();
    bool pollReadable();
    void waitByteTimes(size_t count);
    int waitReadable(uint32_t ms, uint32_t* transferred);
    int waitWritable(uint32_t ms, uint32_t* transferred);
    // 0 once count bytes are queued, -1 when ms passed before they were (ms
    // bounds the whole call), -2 on failure, hang-up, a closed port or a count
    // larger than the input buffer can ever hold.
    int waitForData(size_t count, uint32_t ms, size_t* available);

    size_t read(uint8_t* buffer, size_t size);
    size_t read(std::string& out, size_t size = 1);
    std::string read(size_t size = 1);
    size_t read(std::vector<uint8_t>& out, size_t size = 1);
    size_t readUnlocked(uint8_t* buffer, size_t size);

    size_t readline(std::string& line, size_t size = 65536, const std::string& eol = "\n");
    std::string readline(size_t size = 65536, const std::string& eol = "\n");
    std::vector<std::string> readlines(size_t size = 65536, const std::string& eol = "\n");

    size_t write(const uint8_t* data, size_t size);
    size_t write(const std::string& data);
    size_t write(const std::vector<uint8_t>& data);
    size_t writeUnlocked(const uint8_t* data, size_t size);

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
    bool setBreak(bool level = true);
    bool setRTS(bool level = true);
    bool setDTR(bool level = true);
    bool waitForChange();
    bool getCTS();
    bool getDSR();
    bool getRI();
    bool getCD();

    // Nanoseconds per byte as computed by the last open().
    uint32_t getByteTime() const;

private:
    std::unique_ptr<SerialImpl> pimpl_;
};

}  // namespace serial
