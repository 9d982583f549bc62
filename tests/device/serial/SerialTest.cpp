// serial::Serial against a pseudo-terminal that plays the device.
#include "LineSpeedProbe.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "Serial.h"
#include "SerialImpl.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using serial::FlowControl;
using serial::Parity;
using serial::StopBits;

// Short total time-outs keep the cases where the device falls silent quick.
const serial::Timeout kShortTimeouts(serial::Timeout::kNoLimit, 150, 0, 150, 0);

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int64_t threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool waitUntilAvailable(serial::Serial& port, size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (port.available() < count) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SerialOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.open());
        port = std::make_unique<serial::Serial>(device.portPath(), 115200, kShortTimeouts);
        ASSERT_TRUE(port->isOpen());
    }

    // Device sends bytes; returns once the port has them queued.
    void queue(const std::string& bytes) {
        const size_t before = port->available();
        ASSERT_TRUE(device.send(bytes));
        ASSERT_TRUE(waitUntilAvailable(*port, before + bytes.size()));
    }

    std::string readAll() {
        std::string out;
        port->read(out, 256);
        return out;
    }

    PtyPair device;
    std::unique_ptr<serial::Serial> port;
};

// ---- line reading --------------------------------------------------------------------

struct ReadlineCase {
    const char* name;
    std::string input;   // what the device has sent before the call
    size_t size;
    std::string eol;
    std::string prefix;  // the line's contents before the call
    std::string read;    // the bytes readline takes
};

void PrintTo(const ReadlineCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialReadline : public SerialOnPty, public ::testing::WithParamInterface<ReadlineCase> {};

TEST_P(SerialReadline, PausesThenReadsUpToEolOrLimit) {
    const ReadlineCase& c = GetParam();
    queue(c.input);

    std::string line = c.prefix;
    const auto start = Clock::now();
    const size_t n = port->readline(line, c.size, c.eol);
    const int64_t elapsed = msSince(start);

    EXPECT_EQ(n, c.read.size());
    EXPECT_EQ(line, c.prefix + c.read);
    EXPECT_GE(elapsed, 400) << "every line read starts with a 400 ms pause";
    EXPECT_LT(elapsed, 3000) << "the pause and the 150 ms time-outs take at most 700 ms";
    EXPECT_EQ(readAll(), c.input.substr(c.read.size())) << "bytes behind the line stay queued";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialReadline,
    ::testing::Values(
        ReadlineCase{"StopsBehindEol", "ab\nxxxx", 65536, "\n", "old:", "ab\n"},
        ReadlineCase{"DeviceStopsMidLine", "abc", 65536, "\n", "", "abc"},
        ReadlineCase{"Silence", "", 65536, "\n", "", ""},
        ReadlineCase{"EmptyEolTakesOneByte", "xyz", 65536, "", "", "x"},
        ReadlineCase{"SizeLimit", "abcdef", 4, "\n", "", "abcd"},
        ReadlineCase{"SizeZeroReadsNothing", "abc", 0, "\n", "keep", ""},
        ReadlineCase{"MultiByteEol", "a\rb\r\nc", 65536, "\r\n", "", "a\rb\r\n"}),
    [](const ::testing::TestParamInfo<ReadlineCase>& info) { return std::string(info.param.name); });

struct ReadlinesCase {
    const char* name;
    std::string input;
    size_t size;
    std::string eol;
    std::vector<std::string> lines;
    std::string left;  // bytes still queued afterwards
};

void PrintTo(const ReadlinesCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialReadlines : public SerialOnPty, public ::testing::WithParamInterface<ReadlinesCase> {};

TEST_P(SerialReadlines, SplitsAtEol) {
    const ReadlinesCase& c = GetParam();
    queue(c.input);
    const auto start = Clock::now();
    EXPECT_EQ(port->readlines(c.size, c.eol), c.lines);
    EXPECT_LT(msSince(start), 2500) << "no pause, and the 150 ms time-outs take at most 300 ms";
    EXPECT_EQ(readAll(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialReadlines,
    ::testing::Values(
        ReadlinesCase{"LastLineWithoutEol", "p\nq\nr", 65536, "\n", {"p\n", "q\n", "r"}, ""},
        ReadlinesCase{"SizeZeroReadsNothing", "abc", 0, "\n", {}, "abc"},
        ReadlinesCase{"SizeLimitEndsUnfinishedLine", "ab\ncd", 4, "\n", {"ab\n", "c"}, "d"},
        ReadlinesCase{"EmptyEolOneBytePerLine", "xyz", 65536, "", {"x", "y", "z"}, ""},
        ReadlinesCase{"Silence", "", 65536, "\n", {}, ""}),
    [](const ::testing::TestParamInfo<ReadlinesCase>& info) { return std::string(info.param.name); });

// ---- waiting for data ------------------------------------------------------------

using SerialWaitForData = SerialOnPty;

TEST_F(SerialWaitForData, QueuedBytesAnswerAtOnce) {
    queue("0123456789");
    size_t queued = 0;
    const auto start = Clock::now();
    EXPECT_EQ(port->waitForData(10, 10000, &queued), 0);
    EXPECT_LT(msSince(start), 3000) << "not the 10 s time-out";
    EXPECT_EQ(queued, 10u);
    EXPECT_EQ(readAll(), "0123456789");
}

TEST_F(SerialWaitForData, SilenceTimesOutAfterMs) {
    size_t queued = 99;
    const auto start = Clock::now();
    EXPECT_EQ(port->waitForData(1, 200, &queued), -1);
    const int64_t elapsed = msSince(start);
    EXPECT_EQ(queued, 0u);
    EXPECT_GE(elapsed, 195);
    EXPECT_LT(elapsed, 2500);
}

// One deadline for the whole call: a device that sends a byte now and then,
// each well within ms of the one before, must not hold the caller longer.
// The trickle goes on for 6 s unless the wait ends first; a wait that each
// byte prolongs lasted all of it.
TEST_F(SerialWaitForData, TrickleDoesNotProlongTheWait) {
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 100 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            device.send(std::string(1, static_cast<char>('0' + i % 10)));
        }
    });
    size_t queued = 99;
    const auto start = Clock::now();
    const int result = port->waitForData(1000, 250, &queued);
    const int64_t elapsed = msSince(start);
    stop = true;
    trickle.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(queued, 0u);
    EXPECT_GE(elapsed, 245);
    EXPECT_LT(elapsed, 3000) << "ms bounds the whole call";
    // What came meanwhile is kept for the next read.
    EXPECT_FALSE(readAll().empty());
}

// The input buffer has a fixed bound; a wait for more than it holds can never
// be met and must neither wait nor grow the buffer toward the count.
TEST_F(SerialWaitForData, MoreThanTheBufferHoldsFailsAtOnce) {
    queue("abc");
    size_t queued = 99;
    const auto start = Clock::now();
    EXPECT_EQ(port->waitForData(size_t{0x3FFFFFFF}, 10000, &queued), -2);
    EXPECT_LT(msSince(start), 3000) << "not the 10 s time-out";
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(readAll(), "abc");
}

// The scan thread's pattern: wait for a piece, read exactly it, with pieces
// of all sizes while the device streams in chunks of other sizes; waits for
// more than the kernel holds, up to all the back end's buffer holds, included.
// Every byte must come out once and in order.
TEST_F(SerialWaitForData, StreamedPiecesComeOutWhole) {
    port->setTimeout(serial::Timeout(serial::Timeout::kNoLimit, 2000, 0, 2000, 0));
    std::string sent;
    for (size_t i = 0; i < 300000; ++i) {
        sent.push_back(static_cast<char>(i * 7 % 251));
    }
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        const size_t chunks[] = {1, 90, 4096, 333, 10, 8000, 2};
        for (size_t pos = 0, k = 0; pos < sent.size() && !stop; ++k) {
            const size_t n = std::min(chunks[k % 7], sent.size() - pos);
            if (!device.writeAll(reinterpret_cast<const uint8_t*>(sent.data() + pos), n, stop)) {
                return;
            }
            pos += n;
        }
    });
    const size_t pieces[] = {10, 80, 1, 5000, 60000, 3, 4095, 4097, 65536, 12};
    std::string received;
    for (size_t k = 0; received.size() < sent.size(); ++k) {
        const size_t want = std::min(pieces[k % 10], sent.size() - received.size());
        size_t queued = 0;
        ASSERT_EQ(port->waitForData(want, 2000, &queued), 0) << "after " << received.size() << " bytes";
        ASSERT_GE(queued, want);
        std::vector<uint8_t> piece(want);
        ASSERT_EQ(port->read(piece.data(), want), want);
        received.append(piece.begin(), piece.end());
        ASSERT_EQ(received.compare(received.size() - want, want, sent, received.size() - want, want), 0)
            << "bytes " << received.size() - want << " to " << received.size();
    }
    stop = true;
    streamer.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_EQ(port->available(), 0u);
}

struct TimedWait {
    int result = 0;
    size_t queued = 99;
    int64_t wallMs = 0;
    int64_t cpuMs = 0;
};

// poll() on a terminal reports input while any byte is queued; a wait for more
// bytes than are queued must still sleep. The wait runs on its own thread so
// that a spinning one, which never times out, is ended by a hang-up.
TEST_F(SerialWaitForData, PartialDataWaitsWithoutSpinning) {
    queue("abc");
    std::promise<TimedWait> done;
    auto finished = done.get_future();
    std::thread waiter([&] {
        TimedWait w;
        const int64_t cpuBefore = threadCpuMs();
        const auto start = Clock::now();
        w.result = port->waitForData(10, 1000, &w.queued);
        w.wallMs = msSince(start);
        w.cpuMs = threadCpuMs() - cpuBefore;
        done.set_value(w);
    });
    const bool inTime = finished.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!inTime) {
        device.hangUp();
    }
    waiter.join();
    ASSERT_TRUE(inTime) << "waitForData did not time out";
    const TimedWait w = finished.get();
    EXPECT_EQ(w.result, -1);
    EXPECT_EQ(w.queued, 0u);
    EXPECT_GE(w.wallMs, 990);
    EXPECT_LT(w.cpuMs, 100) << "waited " << w.wallMs << " ms";
    EXPECT_EQ(port->available(), 3u);
    EXPECT_EQ(readAll(), "abc");
}

TEST_F(SerialWaitForData, HangUpFailsPromptlyAndKeepsEarlierBytes) {
    queue("abc");
    std::thread hangUp([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        device.hangUp();
    });
    size_t queued = 0;
    const int64_t cpuBefore = threadCpuMs();
    const auto start = Clock::now();
    const int result = port->waitForData(10, 10000, &queued);
    const int64_t elapsed = msSince(start);
    const int64_t cpu = threadCpuMs() - cpuBefore;
    hangUp.join();
    EXPECT_EQ(result, -2);
    EXPECT_LT(elapsed, 4000) << "a hang-up is a failure, not a 10 s time-out";
    EXPECT_LT(cpu, 100);

    uint8_t buf[10] = {};
    EXPECT_EQ(port->read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "abc");
    EXPECT_EQ(port->waitForData(1, 5000, &queued), -2);
}

TEST_F(SerialWaitForData, ReadAndWriteAfterHangUpReturnPromptly) {
    port->setTimeout(serial::Timeout(serial::Timeout::kNoLimit, 10000, 0, 10000, 0));
    device.hangUp();
    uint8_t buf[10] = {};
    const auto start = Clock::now();
    EXPECT_EQ(port->read(buf, sizeof buf), 0u);
    EXPECT_EQ(port->write(std::string("ping")), 0u);
    EXPECT_LT(msSince(start), 4000) << "not the 10 s time-outs";
}

// ---- line speed and byte time ------------------------------------------------------

struct SpeedCase {
    uint32_t baud;
    int32_t bytesize;
    Parity parity;
    StopBits stopbits;
    uint32_t byteTimeNs;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.baud << " baud, " << c.bytesize << " bits, parity " << static_cast<int>(c.parity) << ", stop "
        << static_cast<int>(c.stopbits);
}

class SerialLineSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SerialLineSpeed, RateAppliedExactlyAndByteTimeComputed) {
    const SpeedCase& c = GetParam();
    PtyPair device;
    ASSERT_TRUE(device.open());
    serial::Serial port(device.portPath(), c.baud, kShortTimeouts, c.bytesize, c.parity, c.stopbits);
    ASSERT_TRUE(port.isOpen());

    uint32_t in = 0;
    uint32_t out = 0;
    ASSERT_TRUE(serialtest::readLineSpeed(device.masterFd(), &in, &out));
    EXPECT_EQ(out, c.baud);
    EXPECT_EQ(in, c.baud);
    EXPECT_EQ(port.getByteTime(), c.byteTimeNs);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SerialLineSpeed,
    ::testing::Values(
        SpeedCase{115200, 8, Parity::None, StopBits::One, 8680},
        SpeedCase{128000, 8, Parity::None, StopBits::One, 7812},
        SpeedCase{153600, 8, Parity::None, StopBits::One, 6510},
        SpeedCase{230400, 8, Parity::None, StopBits::One, 4340},
        SpeedCase{9600, 8, Parity::None, StopBits::One, 208332},
        // 833333 ns bits: whole milliseconds per frame of 10, 7 and 12 bits.
        SpeedCase{1200, 8, Parity::None, StopBits::One, 833333u * 9},
        SpeedCase{1200, 5, Parity::None, StopBits::One, 833333u * 6},
        SpeedCase{1200, 8, Parity::Even, StopBits::Two, 833333u * 10},
        SpeedCase{1200, 8, Parity::Odd, StopBits::OnePointFive, 833333u * 10},
        // Values outside the enumerations frame as 8N1.
        SpeedCase{1200, 9, static_cast<Parity>(7), static_cast<StopBits>(9), 833333u * 9}));

TEST(SerialLineSpeedChange, FramingSettersKeepTheRateAndTheByteTime) {
    PtyPair device;
    ASSERT_TRUE(device.open());
    serial::Serial port(device.portPath(), 153600, kShortTimeouts);
    ASSERT_TRUE(port.isOpen());
    uint32_t in = 0;
    uint32_t out = 0;

    EXPECT_TRUE(port.setParity(Parity::Even));
    ASSERT_TRUE(serialtest::readLineSpeed(device.masterFd(), &in, &out));
    EXPECT_EQ(out, 153600u);

    EXPECT_TRUE(port.setBaudrate(128000));
    ASSERT_TRUE(serialtest::readLineSpeed(device.masterFd(), &in, &out));
    EXPECT_EQ(out, 128000u);
    EXPECT_EQ(in, 128000u);
    EXPECT_EQ(port.getBaudrate(), 128000u);
    EXPECT_EQ(port.getByteTime(), 6510u) << "the byte time is that of the last open";
}

// ---- opening, names and settings ------------------------------------------------------

TEST(SerialOpen, EmptyNameOpensNothing) {
    serial::Serial port;
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialOpen, MissingDeviceFailsAndCanBeRetried) {
    PtyPair device;
    ASSERT_TRUE(device.open());
    serial::Serial port("/nonexistent/ttyX", 115200);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.open());
    port.setPort(device.portPath());
    EXPECT_FALSE(port.isOpen()) << "setPort on a closed port does not open it";
    EXPECT_TRUE(port.open());
}

TEST_F(SerialOnPty, OpenOnOpenPortKeepsItAndReopenWorks) {
    queue("q");
    EXPECT_TRUE(port->open());
    EXPECT_EQ(port->available(), 1u) << "a second open must not reopen (and flush) the port";
    port->close();
    EXPECT_FALSE(port->isOpen());
    port->close();
    EXPECT_TRUE(port->open()) << "closing must release the exclusive lock";
    EXPECT_EQ(port->write(std::string("hi")), 2u);
    EXPECT_EQ(device.receive(2, 1000), "hi");
}

// A second program that opens the same port is refused at once and must not
// touch the line: not its speed, not the bytes waiting for the first program.
// The lock holds for root too, which TIOCEXCL alone does not stop (tests run
// as root).
TEST_F(SerialOnPty, PortHeldByAnotherProgramIsRefusedAndLeftAlone) {
    queue("abc");
    const auto start = Clock::now();
    serial::Serial second(device.portPath(), 9600, kShortTimeouts);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.lastOpenError(), serial::OpenError::Busy);
    EXPECT_FALSE(second.open());
    EXPECT_EQ(second.lastOpenError(), serial::OpenError::Busy);
    EXPECT_LT(msSince(start), 2500) << "refused, not waited for";

    uint32_t input = 0;
    uint32_t output = 0;
    ASSERT_TRUE(serialtest::readLineSpeed(device.masterFd(), &input, &output));
    EXPECT_EQ(output, 115200u);
    EXPECT_EQ(readAll(), "abc");
    EXPECT_EQ(port->write(std::string("ok")), 2u);
    EXPECT_EQ(device.receive(2, 1000), "ok");

    port->close();
    EXPECT_TRUE(second.open()) << "closing releases the port";
    EXPECT_EQ(second.lastOpenError(), serial::OpenError::None);
}

// Another program that locks the line (as this one does) holds it as well.
TEST(SerialOpen, LockedPortIsBusyAndOtherFailuresAreNot) {
    PtyPair device;
    ASSERT_TRUE(device.open());
    {
        const int holder = ::open(device.portPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        serial::Serial port(device.portPath(), 115200);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.lastOpenError(), serial::OpenError::Busy);
        ::close(holder);
        EXPECT_TRUE(port.open());
    }
    serial::Serial missing("/nonexistent/ttyX", 115200);
    EXPECT_EQ(missing.lastOpenError(), serial::OpenError::Missing);
}

// A name that opens but is no serial line is refused, and so is one that is
// gone, each with its own reason: the user is told which it is. None of them
// keeps the open waiting.
TEST(SerialOpen, NamesThatAreNoPortSayWhy) {
    TempDirectory files;
    ASSERT_TRUE(files.ok());
    const std::string fifo = files.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link like the one an emulator or a udev rule leaves behind, whose
    // device is gone. (Not a real closed pty: another test running at the
    // same time may be given its number again.)
    const std::string vanished = files.file("scanner0");
    const std::string device = files.write("device", "");
    ASSERT_EQ(::symlink(device.c_str(), vanished.c_str()), 0);
    ASSERT_EQ(::unlink(device.c_str()), 0);
    struct Case {
        const char* label;
        std::string port;
        serial::OpenError error;
    };
    const Case cases[] = {
        {"no such path", files.file("missing/ttyX"), serial::OpenError::Missing},
        {"link to a port that went away", vanished, serial::OpenError::Missing},
        {"folder", files.path(), serial::OpenError::NotSerial},
        {"named pipe", fifo, serial::OpenError::NotSerial},
        {"plain file", files.write("plain", "x"), serial::OpenError::NotSerial},
        {"device that is no terminal", "/dev/null", serial::OpenError::NotSerial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto start = Clock::now();
        serial::Serial port(c.port, 115200, kShortTimeouts);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.lastOpenError(), c.error);
        EXPECT_LT(msSince(start), 1000);
    }
}

TEST(SerialPortName, GetPortReturnsTheNameByteForByte) {
    const std::vector<std::string> names = {"COM3", "/dev/ttyUSB0", "ttyS7",
                                            std::string("/tmp/\xC3\xA9\xFF\x80\x01 x")};
    for (const std::string& name : names) {
        serial::Serial port;
        port.setPort(name);
        EXPECT_EQ(port.getPort(), name);
        EXPECT_FALSE(port.isOpen());
    }
    const std::string odd("/nonexistent/\xFF\x80");
    EXPECT_EQ(serial::Serial(odd).getPort(), odd);
}

TEST(SerialPortName, BareNamesLiveBelowDev) {
    using Impl = serial::Serial::SerialImpl;
    EXPECT_EQ(Impl::devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(Impl::devicePath("pts/3"), "/dev/pts/3");
    EXPECT_EQ(Impl::devicePath("/dev/ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(Impl::devicePath("/tmp/scanner"), "/tmp/scanner");
}

TEST(SerialPortName, BareNameOpensTheDeviceBelowDev) {
    PtyPair device;
    ASSERT_TRUE(device.open());
    const std::string path = device.slavePath();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u);
    const std::string bare = path.substr(5);
    serial::Serial port(bare, 115200);
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.getPort(), bare);
    EXPECT_EQ(port.write(std::string("ok")), 2u);
    EXPECT_EQ(device.receive(2, 1000), "ok");
}

TEST_F(SerialOnPty, TimeoutIsStoredAndBoundsReads) {
    const serial::Timeout t(serial::Timeout::kNoLimit, 100, 50, 300, 7);
    port->setTimeout(t);
    const serial::Timeout got = port->getTimeout();
    EXPECT_EQ(got.inter_byte_timeout, t.inter_byte_timeout);
    EXPECT_EQ(got.read_timeout_constant, 100u);
    EXPECT_EQ(got.read_timeout_multiplier, 50u);
    EXPECT_EQ(got.write_timeout_constant, 300u);
    EXPECT_EQ(got.write_timeout_multiplier, 7u);

    uint8_t buf[4] = {};
    auto start = Clock::now();
    EXPECT_EQ(port->read(buf, 4), 0u);
    int64_t elapsed = msSince(start);
    EXPECT_GE(elapsed, 300) << "100 ms plus 50 ms for each of 4 bytes";
    EXPECT_LT(elapsed, 2500);

    // After the first byte the read ends when the next does not follow soon,
    // not with the total time-out.
    port->setTimeout(serial::Timeout(serial::Timeout::kNoLimit, 10000, 0, 10000, 0));
    queue("xy");
    uint8_t more[16] = {};
    start = Clock::now();
    EXPECT_EQ(port->read(more, sizeof more), 2u);
    EXPECT_LT(msSince(start), 4000);
}

TEST(SerialClosedPort, ReportsFailureValuesAndKeepsSettings) {
    serial::Serial port("", 115200, serial::Timeout(), 8, Parity::None, StopBits::One, FlowControl::None);
    const std::vector<std::pair<const char*, std::function<bool()>>> setters = {
        {"baud", [&] { return port.setBaudrate(9600); }},
        {"bytesize", [&] { return port.setBytesize(7); }},
        {"parity", [&] { return port.setParity(Parity::Even); }},
        {"stopbits", [&] { return port.setStopbits(StopBits::Two); }},
        {"flow", [&] { return port.setFlowcontrol(FlowControl::Hardware); }},
        {"dtr", [&] { return port.setDTR(true); }},
        {"rts", [&] { return port.setRTS(true); }},
        {"break", [&] { return port.setBreak(true); }},
        {"sendBreak", [&] { return port.sendBreak(1); }},
        {"cts", [&] { return port.getCTS(); }},
        {"cd", [&] { return port.getCD(); }},
        {"change", [&] { return port.waitForChange(); }},
        {"pollReadable", [&] { return port.pollReadable(); }},
    };
    for (const auto& s : setters) {
        EXPECT_FALSE(s.second()) << s.first;
    }
    EXPECT_EQ(port.getBaudrate(), 115200u);
    EXPECT_EQ(port.getBytesize(), 8);
    EXPECT_EQ(port.getParity(), Parity::None);
    EXPECT_EQ(port.getStopbits(), StopBits::One);
    EXPECT_EQ(port.getFlowcontrol(), FlowControl::None);

    uint32_t transferred = 7;
    size_t queued = 7;
    uint8_t buf[4] = {};
    const auto start = Clock::now();
    EXPECT_EQ(port.waitWritable(5000, &transferred), -2);
    EXPECT_EQ(port.waitReadable(5000, &transferred), -2);
    EXPECT_EQ(port.waitForData(1, 5000, &queued), -2);
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
    EXPECT_EQ(port.write(buf, sizeof buf), 0u);
    EXPECT_EQ(port.available(), 0u);
    EXPECT_EQ(port.readline(), "");
    EXPECT_LT(msSince(start), 2500) << "a closed port answers at once, without the 5 s waits";
}

TEST_F(SerialOnPty, FramingSetterAfterCloseStoresNothing) {
    port->close();
    EXPECT_FALSE(port->setBaudrate(9600));
    EXPECT_FALSE(port->setParity(Parity::Odd));
    EXPECT_EQ(port->getBaudrate(), 115200u);
    EXPECT_EQ(port->getParity(), Parity::None);
}

// A pty accepts parity but drops it; that must not count as a failure.
TEST_F(SerialOnPty, FramingSettersSucceedOnOpenPort) {
    EXPECT_TRUE(port->setParity(Parity::Even));
    EXPECT_EQ(port->getParity(), Parity::Even);
    EXPECT_TRUE(port->setBytesize(7));
    EXPECT_EQ(port->getBytesize(), 7);
    EXPECT_TRUE(port->setStopbits(StopBits::Two));
    EXPECT_EQ(port->getStopbits(), StopBits::Two);
    EXPECT_TRUE(port->setFlowcontrol(FlowControl::Hardware));
    EXPECT_EQ(port->getFlowcontrol(), FlowControl::Hardware);
    EXPECT_TRUE(port->setFlowcontrol(FlowControl::None));

    EXPECT_EQ(port->write(std::string("even")), 4u);
    EXPECT_EQ(device.receive(4, 1000), "even");
}

TEST_F(SerialOnPty, ReopenWithEvenParityOnPtySucceeds) {
    port->close();
    serial::Serial even(device.portPath(), 115200, kShortTimeouts, 8, Parity::Even);
    EXPECT_TRUE(even.isOpen());
    EXPECT_EQ(even.getByteTime(), 8680u);
}

// A pty has no modem lines: the calls fail, and nothing else does.
TEST_F(SerialOnPty, ModemLinesFailCleanlyOnPty) {
    EXPECT_FALSE(port->setDTR(false));
    EXPECT_FALSE(port->setDTR(true));
    EXPECT_FALSE(port->setRTS(true));
    EXPECT_FALSE(port->getCTS());
    EXPECT_FALSE(port->getDSR());
    EXPECT_FALSE(port->getRI());
    EXPECT_FALSE(port->getCD());
    EXPECT_FALSE(port->waitForChange());
    EXPECT_TRUE(port->sendBreak(5));

    EXPECT_EQ(port->write(std::string("still")), 5u);
    EXPECT_EQ(device.receive(5, 1000), "still");
    queue("here");
    EXPECT_EQ(readAll(), "here");
}

TEST_F(SerialOnPty, FlushDiscardsButFlushInputAndOutputKeep) {
    queue("abc");
    size_t queued = 0;
    ASSERT_EQ(port->waitForData(3, 1000, &queued), 0);  // now in the port's own buffer
    queue("def");
    port->flushInput();
    port->flushOutput();
    EXPECT_EQ(port->available(), 6u);
    port->flush();
    EXPECT_EQ(port->available(), 0u);
    EXPECT_EQ(readAll(), "");
}

TEST_F(SerialOnPty, WriteAndReadRoundTrip) {
    const std::string out("hello\0\xff\n", 8);
    EXPECT_EQ(port->write(out), out.size());
    EXPECT_EQ(device.receive(out.size(), 1000), out);
    EXPECT_EQ(port->write(std::vector<uint8_t>{1, 2, 3}), 3u);
    EXPECT_EQ(device.receive(3, 1000), std::string("\x01\x02\x03"));
    EXPECT_EQ(port->write(nullptr, 3), 0u);

    queue(std::string("wo\0rld", 6));
    std::vector<uint8_t> bytes{9};
    EXPECT_EQ(port->read(bytes, 3), 3u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 'w', 'o', 0}));
    EXPECT_EQ(port->read(3), "rld");
    EXPECT_FALSE(port->pollReadable());
    queue("z");
    EXPECT_TRUE(port->pollReadable());
}

// A reader and a writer on two threads at once, with the device echoing.
TEST_F(SerialOnPty, ConcurrentReadAndWrite) {
    port->setTimeout(serial::Timeout(serial::Timeout::kNoLimit, 1000, 0, 1000, 0));
    constexpr size_t kTotal = 8192;
    std::string sent;
    for (size_t i = 0; i < kTotal; ++i) {
        sent.push_back(static_cast<char>('a' + i % 26));
    }
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        while (!stop) {
            const std::string got = device.receive(512, 20);
            if (!got.empty()) {
                device.send(got);
            }
        }
    });
    std::thread writer([&] {
        for (size_t i = 0; i < kTotal; i += 256) {
            port->write(reinterpret_cast<const uint8_t*>(sent.data() + i), 256);
        }
    });
    std::string received;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (received.size() < kTotal && Clock::now() < deadline) {
        size_t queued = 0;
        if (port->waitForData(1, 200, &queued) == 0) {
            port->read(received, std::min<size_t>(queued, kTotal - received.size()));
        }
    }
    writer.join();
    stop = true;
    echo.join();
    EXPECT_EQ(received, sent);
}

// What an open port says about itself, for the program to tell a lost port
// from a silent device: the port is opened by a name (a link of the test's
// own), and then the name or the line changes under it.
struct LinkCase {
    const char* name;
    // Changes the port under the open object; other is a second line.
    std::function<void(PtyPair& line, PtyPair& other, const std::string& link, serial::Serial& port)> change;
    serial::LinkState expected;
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c) {
    return os << c.name;
}

void relink(const std::string& link, const std::string& target) {
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
}

const LinkCase kLinkCases[] = {
    {"Untouched", [](PtyPair&, PtyPair&, const std::string&, serial::Serial&) {}, serial::LinkState::Working},
    {"DataWaiting",
     [](PtyPair& line, PtyPair&, const std::string&, serial::Serial&) { ASSERT_TRUE(line.send("xyz")); },
     serial::LinkState::Working},
    {"NameRemoved", [](PtyPair&, PtyPair&, const std::string& link, serial::Serial&) { ::unlink(link.c_str()); },
     serial::LinkState::Gone},
    // A replugged scanner that came back under the same name is another
    // device: the old descriptor will never carry its bytes.
    {"NameNowLeadsToAnotherLine",
     [](PtyPair&, PtyPair& other, const std::string& link, serial::Serial&) { relink(link, other.slavePath()); },
     serial::LinkState::Gone},
    {"NameNowAFile",
     [](PtyPair&, PtyPair&, const std::string& link, serial::Serial&) {
         ::unlink(link.c_str());
         FILE* file = std::fopen(link.c_str(), "w");
         ASSERT_NE(file, nullptr);
         std::fclose(file);
     },
     serial::LinkState::Gone},
    // A pty's own name goes with its master, as a USB adapter's with its plug.
    {"MasterClosed", [](PtyPair& line, PtyPair&, const std::string&, serial::Serial&) { line.hangUp(); },
     serial::LinkState::Gone},
    // The line hangs up while its name stays. Only root may hang up a line
    // that another descriptor holds exclusively.
    {"LineHungUp",
     [](PtyPair& line, PtyPair&, const std::string&, serial::Serial&) {
         const int fd = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (fd < 0) GTEST_SKIP() << "the line cannot be opened a second time here";
         const int hungUp = ::ioctl(fd, TIOCVHANGUP);
         ::close(fd);
         if (hungUp != 0) GTEST_SKIP() << "no permission to hang the line up";
     },
     serial::LinkState::HungUp},
    {"PortClosed", [](PtyPair&, PtyPair&, const std::string&, serial::Serial& port) { port.close(); },
     serial::LinkState::Closed},
};

class SerialLinkState : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SerialLinkState, TellsWhatBecameOfThePort) {
    TempDirectory dir;
    PtyPair line;
    PtyPair other;
    ASSERT_TRUE(line.open());
    ASSERT_TRUE(other.open());
    const std::string link = dir.file("scanner");
    ASSERT_EQ(::symlink(line.slavePath().c_str(), link.c_str()), 0);
    serial::Serial port(link, 115200, kShortTimeouts);
    ASSERT_TRUE(port.isOpen());
    ASSERT_EQ(port.checkLink(), serial::LinkState::Working);

    GetParam().change(line, other, link, port);
    if (IsSkipped()) return;
    EXPECT_EQ(port.checkLink(), GetParam().expected);
    if (std::string(GetParam().name) == "DataWaiting") {
        // Looking took nothing away.
        std::string got;
        port.read(got, 3);
        EXPECT_EQ(got, "xyz");
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SerialLinkState, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

}  // namespace
