// The scanner-emulator program as a user starts it.
#include "ExactBaudRate.h"
#include "ProgramSide.h"
#include "StreamDecoder.h"
#include "ScannerEmulator.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Runs the scanner-emulator program as a child process and checks it from outside: command line
// in, port path from the first line of standard output, bytes over that port, then a signal and
// the exit status. The path must be read before the port is opened, as the line also tells that
// the port is ready. Tests close their port by leaving an inner scope before they signal the
// child. Exit status 0 follows a signal, 1 a start that failed and 2 a command line that was
// rejected.
extern char** environ;

namespace emulator_test {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Must stay above the 3000 ms delay that one test puts on a reply.
constexpr milliseconds kTimeout{5000};

// One run of scanner-emulator with its standard output on a pipe.
class EmulatorProcess {
public:
    // Failure is not thrown: pid_ stays or becomes -1, and started() tells the test.
    explicit EmulatorProcess(const std::vector<std::string>& arguments) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 makes as its
        // standard output does not carry the flag and stays open.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        output_ = fds[0];
        std::vector<std::string> all{SCANNER_EMULATOR_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // By reference, because argv keeps pointers into these strings; all must not change until
        // the child is spawned.
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // posix_spawn returns an error number instead of setting errno, and pid_ has no dependable
        // value after a failure, so it is set back to -1.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        // The parent then gives up its write end too. Otherwise the pipe would never reach its
        // end, and readLine would wait out its full time for a child that has already exited.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }

    // A test that stops at a failed ASSERT leaves its child running, so it is killed and reaped
    // here. After a successful waitForExit pid_ is -1 and nothing is signalled.
    ~EmulatorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    // Also false once waitForExit has collected the child.
    bool started() const { return pid_ > 0; }

    // The first line of the standard output, without its newline; "" if none
    // comes in time.
    std::string readLine(milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Reads one byte at a time so that nothing behind the newline is taken from the pipe. The
        // deadline covers the whole line, and a part of a line that has come by then is dropped.
        while (line.empty() || line.back() != '\n') {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{output_, POLLIN, 0};
            // The time left is checked before poll, because a negative timeout would make poll
            // wait without end.
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char c = 0;
            // A read of 0 bytes means that the child has closed its output, usually by exiting.
            if (::read(output_, &c, 1) != 1) {
                return "";
            }
            line += c;
        }
        line.pop_back();
        return line;
    }

    // The exit status, or -1 if the process does not end in time.
    int waitForExit(milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The number may be given to another process once the child is reaped, so the
                // destructor must not use it any more.
                pid_ = -1;
                // Death by a signal is kept apart from a normal exit: an unhandled SIGTERM, number
                // 15, gives 143 and not 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return -1;
    }

    // Call it only between a successful start and waitForExit: with pid_ at -1, kill would address
    // every process the user may signal.
    void signal(int number) { ::kill(pid_, number); }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// Uses lstat, so a link that was left behind counts even when its pty is gone.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(EmulatorProgram, AnswersAsTheGivenModelAndCleansUpOnSigterm) {
    TempDirectory dir;
    const std::string link = dir.file("scanner0");
    EmulatorProcess process({"--model", "R5", "--link", link, "--firmware", "0x0142", "--hardware", "7",
                             "--serial", "1234567890123456"});
    ASSERT_TRUE(process.started());
    ASSERT_EQ(process.readLine(kTimeout), link);
    EXPECT_TRUE(pathExists(link));

    {
        ProgramSide port(link);
        ASSERT_TRUE(port.isOpen());
        ASSERT_TRUE(port.write({0xA5, 0x90}));
        // 0x14 is 20 payload bytes: the model code 1, firmware 0x0142 with its low byte first,
        // hardware 7, and the 16 serial digits as values from 0 to 9, not as characters.
        const Bytes expected{0xA5, 0x5A, 0x14, 0x00, 0x00, 0x00, 0x04, 0x01, 0x42, 0x01, 0x07,
                             1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6};
        EXPECT_EQ(port.readExactly(expected.size(), kTimeout), expected);
    }

    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
    EXPECT_FALSE(pathExists(link));
}

TEST(EmulatorProgram, SigintEndsItToo) {
    EmulatorProcess process({"--model", "M7"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    // Without --link the port is a link of the emulator's own to its pty,
    // never the pty's number, which is given again once the emulator is gone.
    char target[256] = {};
    // readlink adds no terminating zero; the zeroed buffer with one byte held back supplies it.
    ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0) << path;
    // rfind from position 0 can match only at the start, so this asks whether the target begins
    // with the prefix.
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
    process.signal(SIGINT);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
    struct stat info {};
    EXPECT_NE(::lstat(path.c_str(), &info), 0) << "the link goes with the emulator";
}

TEST(EmulatorProgram, IntensityOptionGivesThreeByteSamples) {
    EmulatorProcess process({"--intensity", "--model", "K3"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        ASSERT_TRUE(port.write({0xA5, 0x60}));
        // Start reply, then the first revolution's type-1 packet: one sample at
        // 0 degrees of intensity, then distance.
        const Bytes bytes = port.readExactly(12 + 13, kTimeout);
        ASSERT_EQ(bytes.size(), 25u);
        const Bytes packetHead(bytes.begin() + 12, bytes.begin() + 16);
        EXPECT_EQ(packetHead, (Bytes{0xAA, 0x55, 0x01, 0x01}));
        // The packet begins at byte 12 and its sample ten bytes later: intensity at 22, then the
        // distance at 23 and 24 with its low byte first.
        EXPECT_EQ(bytes[22], emulator::sceneIntensity(0));
        EXPECT_EQ(bytes[23] | bytes[24] << 8, emulator::sceneDistance(0));
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A file that cannot be opened gives no bytes, so a comparison with the expected content fails.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmulatorProgram, FlashFilesAreLoadedAtStartAndWrittenBackAtExit) {
    TempDirectory dir;
    const std::string moduleFile = dir.file("module.bin");
    const std::string baseFile = dir.file("base.bin");  // not there yet: starts erased
    {
        // The scope closes the file, so its four bytes are written out before the child loads it.
        std::ofstream out(moduleFile, std::ios::binary);
        out << "ABCD";
    }
    EmulatorProcess process({"--flash-file", moduleFile, "--base-flash-file", baseFile, "--bootloader-baud",
                             "230400"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        ASSERT_TRUE(port.write({0xA5, 0xF0}));
        EXPECT_EQ(port.readExactly(24, kTimeout), text("[Platform]:config mode\r\n"));
        ASSERT_TRUE(port.write({0xA5, 0x13}));
        EXPECT_EQ(port.readExactly(33, kTimeout), text("[Platform]:Boot BaudRate=230400\r\n"));
        // The first processor's bootloader: wake-up, READ 4 bytes, WRITE 4 bytes.
        const std::vector<std::pair<Bytes, Bytes>> steps{
            {{0x7F}, {0x79}},
            {{0x11, 0xEE}, {0x79}},
            {{0x08, 0x00, 0x00, 0x00, 0x08}, {0x79}},
            {{0x03, 0xFC}, {0x79, 'A', 'B', 'C', 'D'}},
            {{0x31, 0xCE}, {0x79}},
            {{0x08, 0x00, 0x00, 0x04, 0x0C}, {0x79}},
            {{0x03, 1, 2, 3, 4, 0x03 ^ 1 ^ 2 ^ 3 ^ 4}, {0x79}},
        };
        // Commands go out with their complement, as 0x11 with 0xEE. An address ends in the XOR of
        // its bytes: 08 00 00 04 gives 0C. Lengths are sent less one, so 0x03 stands for four
        // bytes. Each reply is awaited before the next step is sent.
        for (const auto& [sent, reply] : steps) {
            ASSERT_TRUE(port.write(sent));
            EXPECT_EQ(port.readExactly(reply.size(), kTimeout), reply);
        }
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);

    // The files are looked at only after the exit, which is when they are written. The module file
    // has grown from 4 bytes to the full 128 KiB: the loaded text, the four bytes written right
    // behind it at offset 4, and 0xFF for the rest.
    Bytes expected(128 * 1024, 0xFF);
    const Bytes written{'A', 'B', 'C', 'D', 1, 2, 3, 4};
    std::copy(written.begin(), written.end(), expected.begin());
    EXPECT_EQ(readFile(moduleFile), expected);
    EXPECT_EQ(readFile(baseFile), Bytes(32 * 1024, 0xFF));
}

TEST(EmulatorProgram, FlashFileLargerThanTheFlashEndsTheStart) {
    TempDirectory dir;
    {
        std::ofstream out(dir.file("big.bin"), std::ios::binary);
        // One byte more than the 32 KiB that the base flash holds.
        out << std::string(32 * 1024 + 1, 'x');
    }
    EmulatorProcess process({"--base-flash-file", dir.file("big.bin")});
    ASSERT_TRUE(process.started());
    EXPECT_EQ(process.waitForExit(kTimeout), 1);
    // What a child has printed stays readable in the pipe after its exit, so an empty result shows
    // that no port was announced.
    EXPECT_EQ(process.readLine(milliseconds(100)), "");
}

TEST(EmulatorProgram, ModeReplyOptionChangesTheAnswerToTheModeSwitch) {
    EmulatorProcess process({"--mode-reply", "text"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        ASSERT_TRUE(port.write({0xA5, 0x11}));
        EXPECT_EQ(port.readExactly(25, kTimeout), text("[Master]:config mode on\r\n"));
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

// Faults given on the command line, as a user replays a field fault.
TEST(EmulatorProgram, ReplyFaultsFromTheCommandLine) {
    // Both rules match the same command and each is good for one use, so they act in the order
    // given: the first request gets silence, the second a late reply, and the third meets no
    // fault.
    EmulatorProcess process({"--model", "R5", "--reply-fault", "command=0x90,count=1,silent", "--reply-fault",
                             "command=0x90,count=1,delay=3000"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        const Bytes request{0xA5, 0x90};
        const size_t replySize = 27;  // header and the device information
        // First: nothing at all.
        ASSERT_TRUE(port.write(request));
        EXPECT_TRUE(port.readFor(milliseconds(400)).empty());
        // Second: the reply, late.
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(port.write(request));
        EXPECT_EQ(port.readExactly(replySize, kTimeout).size(), replySize);
        // 50 ms of slack below the 3000 ms delay.
        EXPECT_GE(std::chrono::steady_clock::now() - asked, milliseconds(2950));
        // Then as always, not 3 s late.
        ASSERT_TRUE(port.write(request));
        // The wait is shorter than the delay, so a reply that was still held back would fail the
        // size check.
        const Bytes reply = port.readExactly(replySize, milliseconds(2000));
        ASSERT_EQ(reply.size(), replySize);
        EXPECT_EQ(reply[7], 1);  // model code of R5
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

TEST(EmulatorProgram, StreamFaultsFromTheCommandLine) {
    EmulatorProcess process({"--bad-check-every", "2"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        ASSERT_TRUE(port.write({0xA5, 0x60}));
        // Taken off the port first, so that the decoder begins with the first packet.
        ASSERT_EQ(port.readExactly(12, kTimeout).size(), 12u);  // the start reply
        StreamDecoder decoder(false);
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (decoder.packetCount() < 12 && std::chrono::steady_clock::now() < deadline) {
            decoder.feed(port.readFor(milliseconds(20)));
        }
        ASSERT_GE(decoder.packetCount(), 12u);
        for (size_t i = 0; i < 12; ++i) {
            const StreamItem& item = decoder.items()[i];
            ASSERT_EQ(item.kind, StreamItem::Kind::Packet) << i;
            // Packets count from 1: i = 0 is packet 1 and good, i = 1 is packet 2 and bad. A
            // packet with a wrong check must still be decoded as a packet.
            EXPECT_EQ(item.checkOk, (i + 1) % 2 != 0) << "packet " << i + 1;
        }
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

TEST(EmulatorProgram, BootloaderFaultsFromTheCommandLine) {
    EmulatorProcess process({"--bootloader-fault", "command=0x00,count=1"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        ASSERT_TRUE(port.write({0xA5, 0xF0}));
        EXPECT_EQ(port.readExactly(24, kTimeout), text("[Platform]:config mode\r\n"));
        ASSERT_TRUE(port.write({0xA5, 0x13}));
        EXPECT_EQ(port.readExactly(33, kTimeout), text("[Platform]:Boot BaudRate=115200\r\n"));
        ASSERT_TRUE(port.write({0x7F}));
        EXPECT_EQ(port.readExactly(1, kTimeout), Bytes{0x79});
        // The first GET is refused, the next one answered.
        ASSERT_TRUE(port.write({0x00, 0xFF}));
        EXPECT_EQ(port.readExactly(1, kTimeout), Bytes{0x1F});
        // The refusal has to be a single byte, with no part of the normal answer behind it.
        EXPECT_TRUE(port.readFor(milliseconds(100)).empty());
        ASSERT_TRUE(port.write({0x00, 0xFF}));
        const Bytes get = port.readExactly(3, kTimeout);
        ASSERT_EQ(get.size(), 3u);
        EXPECT_EQ(get[0], 0x79);
        EXPECT_EQ(get[2], 0x22);  // the bootloader version
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

TEST(EmulatorProgram, VoltageOptionsShapeTheReadings) {
    EmulatorProcess process({"--standby-mv", "3312", "--load-mv", "2999", "--voltage-error", "load"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        // The order matters, since 0xA5 0x39 reads the voltage of the state chosen before it. The
        // error is set for load only, so standby still gives 3312 mV, while the error text comes
        // in place of the 2999 mV reading.
        const std::vector<std::pair<Bytes, Bytes>> steps{
            {{0xA5, 0xF0}, text("[Platform]:config mode\r\n")},
            {{0xA5, 0x02}, {0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01}},
            {{0xA5, 0x39}, text("[Platform]:3312mv\r\n")},
            {{0xA5, 0x03}, {0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, 0x02}},
            {{0xA5, 0x39}, text("[Platform]:Zandor_Cmd Error\r\n")},
        };
        for (const auto& [sent, reply] : steps) {
            ASSERT_TRUE(port.write(sent));
            EXPECT_EQ(port.readExactly(reply.size(), kTimeout), reply);
        }
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

// The option reaches the bootloaders: a wake-up and a 64-byte READ at 9600
// baud take at least the line time of all their bytes at 8E1.
TEST(EmulatorProgram, PacedBootloadersOptionGivesFlashExchangesTheirWireTime) {
    EmulatorProcess process({"--paced-bootloaders"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        ASSERT_TRUE(setExactLine(port.fd(), ExactLine{9600}));
        ASSERT_TRUE(port.write({0xA5, 0xF0}));
        EXPECT_EQ(port.readExactly(24, kTimeout), text("[Platform]:config mode\r\n"));
        ASSERT_TRUE(port.write({0xA5, 0xAA}));
        EXPECT_EQ(port.readExactly(24, kTimeout), text("[Platform]:module boot\r\n"));
        const std::vector<std::pair<Bytes, size_t>> steps{
            {{0x7F}, 1}, {{0x11, 0xEE}, 1}, {{0x08, 0x00, 0x00, 0x00, 0x08}, 1}, {{0x3F, 0xC0}, 65}};
        size_t bytes = 0;
        // Started after the two text replies, so that only bootloader bytes are measured.
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [sent, replySize] : steps) {
            ASSERT_TRUE(port.write(sent));
            EXPECT_EQ(port.readExactly(replySize, kTimeout).size(), replySize);
            bytes += sent.size() + replySize;
        }
        // A byte at 8E1 takes 11 bits: start, eight data, parity and stop. The steps move 2 + 3 +
        // 6 + 67 = 78 bytes in both directions, so 858 bits, or about 89.4 ms at 9600 baud.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::nanoseconds(bytes * 11 * 1000000000ull / 9600));
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

TEST(EmulatorProgram, RateCodeOptionSetsTheStartingSamplingRate) {
    EmulatorProcess process({"--model", "M7", "--rate-code", "2"});
    ASSERT_TRUE(process.started());
    const std::string path = process.readLine(kTimeout);
    {
        ProgramSide port(path);
        ASSERT_TRUE(port.write({0xA5, 0xD1}));
        const Bytes reply = port.readExactly(8, kTimeout);
        ASSERT_EQ(reply.size(), 8u);
        // The single payload byte behind the seven header bytes is the rate code.
        EXPECT_EQ(reply[7], 2);
    }
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(kTimeout), 0);
}

TEST(EmulatorProgram, RejectsBadCommandLines) {
    const std::vector<std::vector<std::string>> bad{
        {"--model", "Z9"},         {"--serial", "123"},      {"--firmware", "0x10000"}, {"--model"},
        {"--speed", "1"},          {"--mode-reply", "loud"}, {"--module-id", "0x999"},  {"--base-id", "x"},
        {"--bootloader-baud", "0"}, {"--standby-mv", "-1"},   {"--load-mv", "3.1"},      {"--voltage-error", "x"}};
    // A fresh process for each entry. Among them are a firmware number one above 16 bits, a serial
    // number that is too short and an option without its value.
    for (const auto& arguments : bad) {
        EmulatorProcess process(arguments);
        ASSERT_TRUE(process.started());
        EXPECT_EQ(process.waitForExit(kTimeout), 2) << arguments[0];
        EXPECT_EQ(process.readLine(milliseconds(100)), "") << arguments[0];
    }
}

}  // namespace
}  // namespace emulator_test
