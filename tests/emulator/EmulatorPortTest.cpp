// The pty itself: what a program sees when it opens, configures, closes and
// reopens the port, and what the emulator records of it.
#include "EmulatorFixture.h"
#include "ExactBaudRate.h"
#include "TempDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <thread>

namespace emulator_test {
namespace {

// Each test drives an emulator living in its own process from both sides. Command bytes go in
// through a ProgramSide opened on the port path and replies come back the same way, while the
// emulator object is asked what it received, which line settings it sees and where its link leads.
// Tests about the line use the fixture's emulator and port, and those about links build local
// emulators so that they can choose options and lifetimes. An emulator has to be started before
// its port path is opened, and the path opened again after a stop.
const Bytes kGetFrequency{0xA5, 0x0D};
// Seven header bytes, whose third gives the payload length of 4, then the value with its low byte
// first: E8 03 00 00 is 0x03E8, or 1000.
const Bytes kFrequencyReply{0xA5, 0x5A, 0x04, 0x00, 0x00, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00};

// readlink writes no terminating zero, so the string is built from the returned length. A missing
// path or one that is not a link gives "".
std::string linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// lstat looks at the link itself, so a link whose pty is already gone still counts as existing.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

class EmulatorPort : public EmulatorFixture {};

TEST_F(EmulatorPort, RecordsEveryByteWithItsTime) {
    // An ASSERT inside the helper leaves only the helper. Without this wrapper the test would go
    // on with a null port.
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->write({0x01, 0x02, 0xA5}));
    ASSERT_TRUE(scanner->waitForReceived(3, kReplyTimeout));
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(port->write({0x5A, 0xFF}));
    ASSERT_TRUE(scanner->waitForReceived(5, kReplyTimeout));

    EXPECT_EQ(scanner->received(), (Bytes{0x01, 0x02, 0xA5, 0x5A, 0xFF}));
    const std::vector<emulator::ReceivedByte> log = scanner->receivedLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_GE(log[0].time, before);
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_GE(log[i].time, log[i - 1].time) << i;
    }
    // The third byte was recorded before the sleep began and the fourth was sent after it, so the
    // whole pause must show between their times.
    EXPECT_GE(log[3].time - log[2].time, milliseconds(50));

    scanner->clearReceived();
    EXPECT_TRUE(scanner->received().empty());
    // The wait counts from the clearing on; had the five old bytes still counted, it would return
    // true at once.
    EXPECT_FALSE(scanner->waitForReceived(1, milliseconds(50)));
}

TEST_F(EmulatorPort, WorksBeforeTheProgramConfiguresTheLine) {
    // Started by hand, because startEmulator would open the port with ProgramSide's default
    // arguments before the plain opening below.
    scanner = std::make_unique<emulator::ScannerEmulator>();
    ASSERT_TRUE(scanner->start());
    // 0x0A0D travels as 0D 0A 00 00: a line in cooked mode would turn the
    // carriage return into a newline, hold back the bytes and echo the command.
    emulator::DeviceState state;
    state.scanFrequencyX100 = 0x0A0D;
    scanner->setState(state);
    ProgramSide plain(scanner->portPath(), false);
    ASSERT_TRUE(plain.isOpen());
    ASSERT_TRUE(plain.write(kGetFrequency));
    EXPECT_EQ(plain.readExactly(11, kReplyTimeout),
              (Bytes{0xA5, 0x5A, 0x04, 0x00, 0x00, 0x00, 0x04, 0x0D, 0x0A, 0x00, 0x00}));
    EXPECT_TRUE(plain.readFor(kQuietTime).empty());
    // A line with echo would hand the emulator's own reply back to it, and the record would then
    // hold more than the two command bytes.
    EXPECT_EQ(scanner->received(), kGetFrequency);
}

TEST_F(EmulatorPort, ClosingAndReopeningKeepsTheDeviceAnswering) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(exchange(kGetFrequency, kFrequencyReply.size()), kFrequencyReply) << round;
        // The reset must come first: make_unique alone would open the new descriptor before the
        // old one is closed, and the port would never be without a program.
        port.reset();  // the program's only descriptor
        port = std::make_unique<ProgramSide>(scanner->portPath());
        ASSERT_TRUE(port->isOpen()) << round;
    }
    ASSERT_TRUE(port->write({0xA5, 0x0B}));  // state survives as well
    port->readExactly(11, kReplyTimeout);
    port.reset();
    port = std::make_unique<ProgramSide>(scanner->portPath());
    // 4C 04 is 0x044C, or 1100: the step of 100 made before the closing is still there. A fresh
    // device would answer 1000.
    EXPECT_EQ(exchange(kGetFrequency, 11),
              (Bytes{0xA5, 0x5A, 0x04, 0x00, 0x00, 0x00, 0x04, 0x4C, 0x04, 0x00, 0x00}));
}

TEST_F(EmulatorPort, StopAndStartAgainGivesAWorkingPort) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->stop();
    // A second stop in a row must do no harm.
    scanner->stop();
    EXPECT_TRUE(port->readFor(milliseconds(0)).empty());
    port.reset();
    ASSERT_TRUE(scanner->start());
    port = std::make_unique<ProgramSide>(scanner->portPath());
    EXPECT_EQ(exchange(kGetFrequency, kFrequencyReply.size()), kFrequencyReply);
}

TEST_F(EmulatorPort, SymlinkIsPublishedAndRemoved) {
    TempDirectory dir;
    emulator::Options options;
    options.linkPath = dir.file("scanner0");
    {
        // The inner scope ends this emulator before the last check. It is started again after the
        // stop so that the destructor has a link to remove.
        emulator::ScannerEmulator scanner(options);
        ASSERT_TRUE(scanner.start());
        EXPECT_EQ(scanner.portPath(), options.linkPath);
        EXPECT_EQ(linkTarget(options.linkPath), scanner.slavePath());
        ProgramSide viaLink(scanner.portPath());
        ASSERT_TRUE(viaLink.isOpen());
        ASSERT_TRUE(viaLink.write(kGetFrequency));
        EXPECT_EQ(viaLink.readExactly(kFrequencyReply.size(), kReplyTimeout), kFrequencyReply);

        scanner.stop();
        EXPECT_FALSE(pathExists(options.linkPath));
        ASSERT_TRUE(scanner.start());
        EXPECT_TRUE(pathExists(options.linkPath));
    }
    EXPECT_FALSE(pathExists(options.linkPath)) << "the destructor removes the link";
}

// Without a link path the port is still a link, in a folder of the
// emulator's own: a /dev/pts number is given again as soon as the pty is
// gone, and whoever kept it would reach another emulator's line.
TEST_F(EmulatorPort, WithoutALinkPathThePortIsALinkOfItsOwnThatGoesWithIt) {
    emulator::ScannerEmulator first;
    emulator::ScannerEmulator second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    const std::string path = first.portPath();
    EXPECT_NE(path, first.slavePath());
    EXPECT_NE(path, second.portPath());
    EXPECT_EQ(linkTarget(path), first.slavePath());
    struct stat folder {};
    ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    {
        ProgramSide viaLink(path);
        ASSERT_TRUE(viaLink.write(kGetFrequency));
        EXPECT_EQ(viaLink.readExactly(kFrequencyReply.size(), kReplyTimeout), kFrequencyReply);
    }

    first.stop();
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(first.portPath(), path) << "the path is kept for messages about it";
    second.hangUp();
    EXPECT_FALSE(pathExists(second.portPath())) << "a hang-up takes the link away too";
}

TEST_F(EmulatorPort, StaleSymlinkIsReplaced) {
    TempDirectory dir;
    emulator::Options options;
    options.linkPath = dir.file("scanner0");
    ASSERT_EQ(::symlink("/dev/pts/does-not-exist", options.linkPath.c_str()), 0);
    emulator::ScannerEmulator scanner(options);
    std::string error;
    ASSERT_TRUE(scanner.start(&error)) << error;
    EXPECT_EQ(linkTarget(options.linkPath), scanner.slavePath());
}

TEST_F(EmulatorPort, RefusesToReplaceAFile) {
    TempDirectory dir;
    emulator::Options options;
    options.linkPath = dir.file("scanner0");
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the emulator starts.
    std::ofstream(options.linkPath) << "keep me";
    emulator::ScannerEmulator scanner(options);
    std::string error;
    EXPECT_FALSE(scanner.start(&error));
    EXPECT_NE(error.find(options.linkPath), std::string::npos) << error;
    std::ifstream kept(options.linkPath);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
}

TEST_F(EmulatorPort, LinkLeftAloneWhenSomeoneElseTookItOver) {
    TempDirectory dir;
    emulator::Options options;
    options.linkPath = dir.file("scanner0");
    emulator::ScannerEmulator first(options);
    ASSERT_TRUE(first.start());
    emulator::ScannerEmulator second(options);
    ASSERT_TRUE(second.start());
    // The second start has pointed the link at its own pty, so the first emulator may not remove
    // it merely because the path is the one it published.
    first.stop();
    EXPECT_EQ(linkTarget(options.linkPath), second.slavePath());
}

struct LineCase {
    const char* name;
    ExactLine line;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) {
    return out << c.name;
}

// The names become test name suffixes, so they must be unique and hold only letters and digits.
const LineCase kLineCases[] = {
    {"Standard115200", {115200, false, false}},
    {"Exact128000", {128000, false, false}},
    {"Exact153600", {153600, false, false}},
    {"Standard230400", {230400, false, false}},
    {"TwoStopBitsAndFlowControl", {153600, true, true}},
};

class EmulatorLineSettings : public EmulatorFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EmulatorLineSettings, ShowsWhatTheProgramSet) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    const ExactLine& line = GetParam().line;
    // Set through the program's descriptor and read back through the emulator, since both ends of
    // a pty share one set of line settings.
    ASSERT_TRUE(setExactLine(port->fd(), line));
    const emulator::LineSettings settings = scanner->lineSettings();
    EXPECT_EQ(settings.baudRate, line.baudRate);
    EXPECT_EQ(settings.dataBits, 8);
    EXPECT_FALSE(settings.parityEnabled);
    EXPECT_EQ(settings.twoStopBits, line.twoStopBits);
    EXPECT_EQ(settings.hardwareFlow, line.hardwareFlow);
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorLineSettings, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace emulator_test
