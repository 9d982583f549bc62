// The flash runner against the emulated scanner's bootloaders: the device
// hands the line to a processor's bootloader, the driver is replaced for the
// bootloader's framing, and the runner writes, verifies, reads and starts the
// program, recovering from the faults the emulator injects.
#include "FirmwareImage.h"
#include "FlashRunner.h"
#include "FlashRunnerHost.h"
#include "IntelHexText.h"
#include "Eventually.h"
#include "KalmeroDriver.h"
#include "ProgramImage.h"
#include "PseudoRandom.h"
#include "ScannerEmulator.h"
#include "Settings.h"
#include "Stm32Crc.h"
#include "TempDirectory.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using emulator::BootloaderFault;
using emulator::BootloaderFaultAction;
using emulator::BootloaderStage;
using emulator::LineOwner;
using emulator::Processor;
using kalmero::KalmeroDriver;

constexpr uint32_t kNormalBaud = 230400;  // the M7's rate
constexpr uint32_t kBootBaud = 115200;
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kPage = 1024;
constexpr uint32_t kModuleFlashSize = 128 * kPage;  // part 0x410
constexpr uint32_t kBaseFlashSize = 32 * kPage;     // part 0x412
// The last page of the base's flash: 32 pages of 1024 bytes put page 31 at 0x08000000 + 0x7C00.
constexpr uint32_t kBasePage = 0x08007C00;

// Copies the half-open range from..to. Nothing is checked, so callers must keep from <= to <=
// bytes.size(); the tests assert the size of a flash dump first where it matters to them.
Bytes slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa". An empty part matches at each position and once more at the end, giving the text's
// length plus one, which is why the recovery test skips its check for an empty diagnostic.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The process-wide driver is disconnected, loses its event receivers, is
// deleted and replaced by a fresh, unconnected one.
void destroyDriver() {
    KalmeroDriver::destroyInstance(true);
}

// Destroys before it creates, so a reference taken from the old instance dangles afterwards. Tests
// call driver() anew instead of keeping its result.
void replaceDriver() {
    destroyDriver();
    KalmeroDriver::createInstance();
}

// Records what the runner shows; the pauses only add up.
class RecordingHost : public FlashRunnerHost {
public:
    void processEvents() override { ++events; }
    // Returns at once. The write test sums to 9800 ms of pauses that it never has to wait for.
    void sleep(int ms) override { slept += ms; }
    void setProgressMaximum(int value) override { maximum = value; }
    // Keeps each value in the order shown, repeats included, because the tests find the phases of
    // a run by their position in this list.
    void setProgressValue(int value) override { values.push_back(value); }
    void appendLog(const QString& line) override { log.push_back(line.toStdString()); }
    void showMessage(const QString& text) override { messages.push_back(text.toStdString()); }

    int events = 0;
    int slept = 0;
    int maximum = 0;
    std::vector<int> values;
    std::vector<std::string> log;
    std::vector<std::string> messages;
};

// Points a standard descriptor at a file for the scope.
class Redirect {
public:
    // Keeps a duplicate of the descriptor so the destructor can put it back. The flush comes
    // before the switch, otherwise text still buffered by stdio would end up in the file.
    Redirect(int fd, const std::string& path, int flags) : fd_(fd), saved_(::dup(fd)) {
        std::fflush(nullptr);
        // If the open fails the descriptor simply stays where it was, and nothing reports it; the
        // test notices when the file's content does not match. The mode counts only when flags
        // contain O_CREAT.
        const int file = ::open(path.c_str(), flags, 0600);
        if (file >= 0) {
            ::dup2(file, fd_);
            ::close(file);
        }
    }
    // Flushes while the descriptor still points at the file; after the dup2 the buffered rest
    // would go to the restored output instead.
    ~Redirect() {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    // F_GETFD fails on a closed descriptor, so this tells whether the code under test closed it.
    // Ask before the scope ends, because the destructor's dup2 opens the number again either way.
    bool stillOpen() const { return ::fcntl(fd_, F_GETFD) != -1; }

private:
    int fd_;
    int saved_;
};

// Puts a fresh emulator and a driver connected at the normal rate under each test. A test then
// prepares flash, faults and settings, hands the line over with enterBootloader() and calls run().
// settings, image, host and stage are shared by the runs of one test, so a second run sees what
// the first left in them.
class FlashRunnerEndToEnd : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still call TearDown(), which
    // therefore has to cope with an emulator that was never created.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        emu = std::make_unique<emulator::ScannerEmulator>();
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        port = emu->portPath();
        replaceDriver();
        ASSERT_EQ(driver().connect(port.c_str(), kNormalBaud, false), 0);
        settings = Settings::dialogDefaults();
        // Switches on the read-back of written blocks, on which the verify failures and the
        // read-back recoveries depend.
        settings.verify = true;
    }

    // The driver goes first, so that it is not left connected to a port whose emulator has gone.
    void TearDown() override {
        destroyDriver();
        emu.reset();
    }

    // Loads the pointer on each call because replaceDriver() swaps the object behind it. There is
    // no null check: between destroyDriver() and createInstance() it must not be called.
    static KalmeroDriver& driver() { return *KalmeroDriver::instance.load(); }

    // Configuration mode, the hand-over command, and a new driver object at
    // the bootloader's rate with even parity.
    void enterBootloader(Processor processor) {
        uint8_t mode = 0;
        ASSERT_EQ(driver().switchConfigMode(&mode, 2000), 0);
        // The hand-over is tried only once the device itself has reported configuration mode.
        ASSERT_EQ(mode, 1);
        std::string line;
        int length = 0;
        ASSERT_EQ(driver().sendTextCommandF0(line, length, 2000), 0);
        const int r = processor == Processor::Module ? driver().enterBootloader(line, length, 2000)
                                                     : driver().enterBaseBootloader(line, length, 2000);
        // The assertions return from this helper alone, not from the test. Callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE so that a failed hand-over does not go on to a run.
        ASSERT_EQ(r, 0);
        replaceDriver();
        ASSERT_EQ(driver().connect(port.c_str(), kBootBaud, true), 0);
        // The emulator may notice the new rate a little after connect() returns; the runner must
        // not start talking before both ends agree on it.
        ASSERT_TRUE(eventually([&] { return emu->lineSettings().baudRate == kBootBaud; }));
    }

    // Builds a new runner for each call and fetches the driver only here, after enterBootloader()
    // has replaced it. stage and image come from the fixture, so a test sets up the image
    // beforehand and reads the stage afterwards.
    bool run(int32_t operation, bool firstAttempt = false, FlashTarget* target = nullptr) {
        FlashRunner runner(driver(), settings, host);
        return runner.run(operation, &stage, firstAttempt, &image, target);
    }

    // The emulator's flash as saved to a file.
    Bytes savedFlash(Processor processor) {
        // The dump goes into the test's own temporary directory and stays there until the fixture
        // ends. A test that expects this directory to be empty must not call savedFlash() first.
        const std::string path = dir.file(processor == Processor::Module ? "module-flash.bin" : "base-flash.bin");
        std::string error;
        // An EXPECT, since gtest's ASSERT macros need a function that returns void. A failed save
        // is reported and the test carries on with whatever the read returns.
        EXPECT_TRUE(emu->saveFlash(processor, path, &error)) << error;
        return TempDirectory::read(path);
    }

    bool applicationOwnsTheLine() {
        // Polled, because the program may take over the line only some time after the runner has
        // returned.
        return eventually([&] { return emu->lineOwner() == LineOwner::Application; });
    }

    // Faults go to the module's bootloader whichever processor the test entered, so a test on the
    // base would not meet them.
    void addFault(int command, int64_t address, BootloaderStage faultStage, BootloaderFaultAction action, int count) {
        BootloaderFault fault;
        fault.command = command;
        fault.address = address;
        fault.stage = faultStage;
        fault.action = action;
        fault.count = count;
        emu->addBootloaderFault(Processor::Module, fault);
    }

    TempDirectory dir;
    std::unique_ptr<emulator::ScannerEmulator> emu;
    std::string port;
    Settings settings;
    FirmwareImage image;  // what a write writes
    // Not cleared between runs: after two runs in one test its lists hold both.
    RecordingHost host;
    int stage = -1;
};

// ---------------------------------------------------------------- writing an image

struct WriteCase {
    const char* name;
    const char* file;  // its extension says its kind
    int32_t massErase;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.name; }

class WriteRun : public FlashRunnerEndToEnd, public ::testing::WithParamInterface<WriteCase> {};

// 10000 bytes on 1 KiB pages: ten pages erased from page 0 (or the whole
// flash), 39 blocks of 256 bytes and one of 16, each read back, then the
// program starts.
TEST_P(WriteRun, ErasesWritesVerifiesAndStarts) {
    const WriteCase& c = GetParam();
    const Bytes old = pseudoRandom(kModuleFlashSize, 1);
    // Random old content makes all three outcomes visible: written bytes, erased bytes at 0xFF and
    // bytes left alone.
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    const Bytes bytes = programImage(10000, 2);
    const FirmwareImage::Kind kind = FirmwareImage::kindOf(c.file);
    const std::string path = kind == FirmwareImage::Kind::IntelHex ? dir.write(c.file, hextext::image(kFlash, bytes))
                                                                     : dir.write(c.file, bytes);
    ASSERT_EQ(image.load(path, kind, kFlash), FirmwareImage::Status::Ok);
    ASSERT_EQ(image.bytes(), bytes);
    ASSERT_EQ(::unlink(path.c_str()), 0) << "the runner writes the image, not the file";
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));

    settings.imageFile = path;
    settings.startAddress = kFlash;
    // As the upgrade sets it: the image's data, not the longer HEX text.
    settings.length = image.size();
    settings.massErase = c.massErase;
    // The erase covers the image's pages alone, whatever the file's form.
    const size_t erased = c.massErase ? kModuleFlashSize : (bytes.size() + kPage - 1) / kPage * kPage;
    ASSERT_TRUE(run(FlashRunner::Write, true));
    EXPECT_EQ(stage, FlashRunner::StageFinished);

    const Bytes flash = savedFlash(Processor::Module);
    ASSERT_EQ(flash.size(), kModuleFlashSize);
    EXPECT_EQ(slice(flash, 0, bytes.size()), bytes);
    // The erase works in pages, so the bytes behind the image in its last page are lost: 10000
    // bytes round up to ten pages or 10240 bytes, leaving 240 that must read 0xFF. With a mass
    // erase that stretch runs to the end of the flash, 121072 bytes.
    EXPECT_EQ(slice(flash, bytes.size(), erased), Bytes(erased - bytes.size(), 0xFF));
    // Pages behind the image keep their old content. After a mass erase erased equals the flash
    // size and both slices are empty.
    EXPECT_EQ(slice(flash, erased, flash.size()), slice(old, erased, old.size()));

    EXPECT_TRUE(applicationOwnsTheLine());
    EXPECT_EQ(settings.executeAddress, kFlash);
    // A finished run clears the range it worked on, so settings used again need a new one. A
    // failed run keeps its start address, which the failure test checks.
    EXPECT_EQ(settings.startAddress, 0u);
    EXPECT_EQ(settings.length, 0u);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.log, std::vector<std::string>{"init Version success"});

    // Wake-up pause 2..7, session 7, transfer from 0, one step per block
    // up to 1000, final phase to 1004.
    EXPECT_EQ(host.maximum, FlashRunner::kProgressMaximum);
    // Guards the fixed positions used below: 51 wake-up values, one for the session, one for the
    // start of the transfer, 40 blocks and 20 final steps, 113 in all. With fewer, the iterators
    // would run outside the list.
    ASSERT_GE(host.values.size(), 51u + 1 + 1 + 40 + 20);
    EXPECT_EQ(host.values[0], 2);
    EXPECT_EQ(host.values[50], 7);
    EXPECT_EQ(host.values[51], 7);
    EXPECT_EQ(host.values[52], 0);
    // Drops the 53 values before the transfer and the 20 after it, which leaves one value for each
    // block.
    const std::vector<int> blocks(host.values.begin() + 53, host.values.end() - 20);
    ASSERT_EQ(blocks.size(), 40u);
    // Equal neighbours would pass too; the rule is only that the bar never moves back while blocks
    // are written.
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()));
    EXPECT_EQ(blocks.back(), 1000);
    EXPECT_EQ(std::vector<int>(host.values.end() - 5, host.values.end()), (std::vector<int>{1003, 1003, 1003, 1003, 1004}));
    EXPECT_EQ(host.slept, 5000 + 800 + 4000);
}

// The two HEX rows differ only in the case of the extension, so that kindOf() must recognise both.
// gtest needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Images, WriteRun,
                         ::testing::Values(WriteCase{"RawBinary", "image.bin", 0},
                                           WriteCase{"IntelHex", "image.hex", 0},
                                           WriteCase{"IntelHexUpperCase", "IMAGE.HEX", 0},
                                           WriteCase{"MassErase", "image.bin", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- reading a range

TEST_F(FlashRunnerEndToEnd, ReadsTheBaseParameterPageIntoAFile) {
    const Bytes old = pseudoRandom(kBaseFlashSize, 4);
    ASSERT_TRUE(emu->setFlash(Processor::Base, old));
    const std::string path = dir.write("page.bin", pseudoRandom(5000, 5));  // longer than the page: truncated
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Base));

    settings.imageFile = path;
    settings.startAddress = kBasePage;
    settings.length = 0x400;
    ASSERT_TRUE(run(FlashRunner::Read));
    EXPECT_EQ(stage, FlashRunner::StageFinished);
    // The file held 5000 bytes before and must now hold exactly the page's 1024, so an old tail
    // left behind would fail the comparison.
    EXPECT_EQ(TempDirectory::read(path), slice(old, kBaseFlashSize - kPage, kBaseFlashSize));
    EXPECT_EQ(settings.startAddress, 0u);
    EXPECT_EQ(settings.length, 0u);
    EXPECT_EQ(savedFlash(Processor::Base), old);
    EXPECT_TRUE(applicationOwnsTheLine());
    // Only three values come before the blocks here, against 53 in the write test: this run is not
    // marked as a first attempt, and the fifty extra wake-up steps do not appear.
    const std::vector<int> blocks(host.values.begin() + 3, host.values.end() - 20);
    // 1024 bytes travel in four blocks of 256, and each moves the bar by a quarter of 1000.
    EXPECT_EQ(blocks, (std::vector<int>{250, 500, 750, 1000}));
}

// A read kept in memory: the page's bytes, no file named or made, and the
// processor the bootloader named.
TEST_F(FlashRunnerEndToEnd, ReadsThePageIntoMemoryAndNamesTheProcessor) {
    const Bytes old = pseudoRandom(kBaseFlashSize, 4);
    ASSERT_TRUE(emu->setFlash(Processor::Base, old));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Base));
    // With no file name, the bytes have nowhere to go but target.readInto, whose content must be
    // replaced rather than appended to.
    settings.imageFile.clear();
    settings.startAddress = kBasePage;
    settings.length = 0x400;
    std::vector<uint8_t> page{1, 2, 3};  // what an earlier read left
    FlashTarget target;
    target.readInto = &page;

    ASSERT_TRUE(run(FlashRunner::Read, false, &target));

    EXPECT_EQ(page, slice(old, kBaseFlashSize - kPage, kBaseFlashSize));
    EXPECT_EQ(target.found, 0x412);
    // Would fail on any file the read created. It holds only because this test does not call
    // savedFlash(), which writes its dump into the same directory.
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path())).isEmpty());
    EXPECT_TRUE(applicationOwnsTheLine());
}

// A write that must find another processor than the one whose bootloader
// answers: named, left waiting as it was found (nothing erased, written or
// started), the caller told by the stage and the processor found.
TEST_F(FlashRunnerEndToEnd, AnotherProcessorThanTheTargetIsLeftAsItWasFound) {
    const Bytes old = pseudoRandom(kModuleFlashSize, 7);
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    image = FirmwareImage(FirmwareImage::Kind::RawBinary, kFlash, programImage(3000, 8));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    settings.startAddress = kFlash;
    settings.length = image.size();
    FlashTarget target;
    // The base's part number, while the module's bootloader answers as 0x410. The mismatch is what
    // must stop the run.
    target.productId = 0x412;
    bool asked = false;
    // Records the call and also returns true, so that a runner which did ask would be allowed to
    // go on and would then fail the flash comparison as well.
    target.beforeChange = [&](quint16) { return asked = true; };

    EXPECT_FALSE(run(FlashRunner::Write, false, &target));

    EXPECT_EQ(stage, FlashRunner::StageRange);
    EXPECT_EQ(target.found, 0x410);
    EXPECT_FALSE(asked);
    EXPECT_EQ(savedFlash(Processor::Module), old);
    EXPECT_EQ(emu->lineOwner(), LineOwner::ModuleBootloader) << "no program was started";
    EXPECT_TRUE(host.messages.empty()) << "the caller says why";
}

// The step before the change runs once every check passed, with the
// processor found; when it fails nothing is erased and the program in
// flash runs again; when it passes the image is written.
TEST_F(FlashRunnerEndToEnd, TheStepBeforeTheChangeDecidesWhetherAnythingChanges) {
    // The refused round comes first. Each round fills the flash anew, so neither depends on what
    // the other left.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        const Bytes old = pseudoRandom(kModuleFlashSize, 9);
        ASSERT_TRUE(emu->setFlash(Processor::Module, old));
        const Bytes bytes = programImage(3000, 10);
        image = FirmwareImage(FirmwareImage::Kind::RawBinary, kFlash, bytes);
        // After a round the program owns the line again, while the driver still runs at the
        // bootloader's rate. A new one at the normal rate is needed before the next hand-over; in
        // the first round this only repeats SetUp().
        replaceDriver();
        ASSERT_EQ(driver().connect(port.c_str(), kNormalBaud, false), 0);
        ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
        // Set in each round, because a run that finishes clears the start address and the length.
        settings.startAddress = kFlash;
        settings.length = image.size();
        FlashTarget target;
        target.productId = 0x410;
        quint16 seen = 0;
        target.beforeChange = [&](quint16 productId) {
            seen = productId;
            // Reads the emulator's flash from inside the callback, with the run still in progress,
            // to show that neither an erase nor a write came before the question.
            EXPECT_EQ(savedFlash(Processor::Module), old) << "nothing has changed yet";
            return allowed;
        };

        EXPECT_EQ(run(FlashRunner::Write, false, &target), allowed);

        EXPECT_EQ(seen, 0x410);
        // A refusal by the callback ends at the same stage as a failed check of the range or the
        // image, so the stage alone does not tell a caller which one it was.
        EXPECT_EQ(stage, allowed ? FlashRunner::StageFinished : FlashRunner::StageRange);
        const Bytes flash = savedFlash(Processor::Module);
        // When allowed, only the image's own bytes are compared; when refused, the whole flash
        // must be as before.
        EXPECT_EQ(allowed ? slice(flash, 0, bytes.size()) : flash, allowed ? bytes : old);
        EXPECT_TRUE(applicationOwnsTheLine());
    }
}

// The image alone reaches the standard output, which stays open.
TEST_F(FlashRunnerEndToEnd, ReadsToTheStandardOutput) {
    const Bytes old = pseudoRandom(kBaseFlashSize, 6);
    ASSERT_TRUE(emu->setFlash(Processor::Base, old));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Base));
    settings.imageFile = "-";
    settings.startAddress = kBasePage;
    settings.length = 0x400;
    const std::string path = dir.file("stdout.bin");
    // The results are kept and checked after the scope, since gtest prints failures to the
    // standard output, which inside it is the file being compared.
    bool ok = false;
    bool open = false;
    {
        Redirect output(STDOUT_FILENO, path, O_WRONLY | O_CREAT | O_TRUNC);
        ok = run(FlashRunner::Read);
        // Pushes out what the runner left in stdio's buffer while the descriptor still leads to
        // the file.
        std::fflush(stdout);
        open = output.stillOpen();
    }
    ASSERT_TRUE(ok);
    EXPECT_TRUE(open);
    // An exact comparison: a single line of log or progress text on the standard output would
    // spoil the image and fail here.
    EXPECT_EQ(TempDirectory::read(path), slice(old, kBaseFlashSize - kPage, kBaseFlashSize));
}

// ---------------------------------------------------------------- failures

struct FailureCase {
    const char* name;
    int32_t operation;
    // Runs before the hand-over to the bootloader, so it can change the emulator as well as the
    // settings and the image. It receives the fixture's members by reference because they are
    // protected there.
    std::function<void(FlashRunnerEndToEnd&, emulator::ScannerEmulator&, Settings&, TempDirectory&, FirmwareImage&)>
        setUp;
    int stage;
    // The complete list of messages expected; an empty one means that nothing may be shown to the
    // user.
    std::vector<std::string> messages;
    std::string diagnostic;  // written exactly once
    // False for the rows that fail in the middle of the transfer, when the image's page has
    // already been erased.
    bool flashUnchanged;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

// Makes addFault() public for the lambdas in kFailures. They get the base fixture and cast it to
// Failure, which is valid only because the table is used by this fixture's test alone.
class Failure : public FlashRunnerEndToEnd, public ::testing::WithParamInterface<FailureCase> {
public:
    using FlashRunnerEndToEnd::addFault;
};

const Bytes kImage = programImage(1000, 7);  // four blocks, the last 232 bytes

// A program for a processor of the device table with more RAM than the
// module's part (0x410, RAM up to 0x20005000): 0x414, RAM up to 0x20010000.
Bytes programForALargerPart() {
    // Only the vector table changes. The reset address still lies inside the image, so the stack
    // pointer alone makes it a program for another part.
    Bytes bytes = kImage;
    program_image::putVectorTable(bytes, 0x20010000, program_image::resetAddress(bytes.size()));
    return bytes;
}

// start is the address the image claims to be built for, while the settings point at kFlash in any
// case. A different start therefore produces the mismatch that ImageBuiltForAnotherAddress needs.
void useImage(Settings& s, FirmwareImage& image, const Bytes& bytes, uint32_t start = kFlash) {
    image = FirmwareImage(FirmwareImage::Kind::RawBinary, start, bytes);
    s.startAddress = kFlash;
    s.length = static_cast<uint32_t>(bytes.size());
}

// The rows cover the stages at which a run can be stopped: setup, session, range, flash access and
// single blocks. Each one changes as little as it can, so that the expected stage has one cause.
const FailureCase kFailures[] = {
    {"NoImage", FlashRunner::Write,
     [](auto&, auto&, Settings& s, TempDirectory&, FirmwareImage&) { s.startAddress = kFlash; },
     FlashRunner::StageSetup, {"打开固件失败"}, "No image to write\n", true},
    {"EmptyImage", FlashRunner::Write,
     [](auto&, auto&, Settings& s, TempDirectory&, FirmwareImage& i) { useImage(s, i, {}); },
     FlashRunner::StageSetup, {"打开固件失败"}, "No image to write\n", true},
    // Written at the range's start, it would land where it does not belong.
    {"ImageBuiltForAnotherAddress", FlashRunner::Write,
     [](auto&, auto&, Settings& s, TempDirectory&, FirmwareImage& i) { useImage(s, i, kImage, kFlash + 0x400); },
     FlashRunner::StageRange, {"固件不匹配"}, "Image built for 0x08000400 does not start the range at 0x08000000\n",
     true},
    {"OutputFolderMissing", FlashRunner::Read,
     [](auto&, auto&, Settings& s, TempDirectory& d, FirmwareImage&) {
         // The folder is never created, so the output cannot be opened, and the run must give up
         // before it contacts the bootloader.
         s.imageFile = d.file("no-folder/out.bin");
         s.startAddress = kFlash;
         s.length = 0x400;
     },
     FlashRunner::StageSetup, {"打开固件失败"}, "Raw BINARY ERROR: System Error\n", true},
    {"NoBootloaderAnswers", FlashRunner::Write,
     [](auto&, emulator::ScannerEmulator& e, Settings& s, TempDirectory&, FirmwareImage& i) {
         // Reads the settings, changes one field and writes them back, which keeps the rest. The
         // hand-over itself still succeeds; only the wake-up that follows gets no answer.
         auto b = e.bootloaderSettings(Processor::Module);
         b.present = false;
         e.setBootloaderSettings(Processor::Module, b);
         useImage(s, i, kImage);
     },
     FlashRunner::StageSession, {}, "VM: stm32_send_init_seq failed\n", true},
    {"PagesBeyondTheFlash", FlashRunner::Write,
     [](auto&, auto&, Settings& s, TempDirectory&, FirmwareImage& i) {
         useImage(s, i, kImage);
         // With address and length at 0 the page options choose the range, and page 500 lies
         // beyond the module's 128 pages.
         s.startAddress = 0;
         s.length = 0;
         s.startPage = 500;
     },
     FlashRunner::StageRange, {"固件不匹配"}, "Address range exceeds flash size.\n", true},
    {"ImageLargerThanTheFlash", FlashRunner::Write,
     [](auto&, auto&, Settings& s, TempDirectory&, FirmwareImage& i) {
         // Four bytes more than the flash holds. FlashRange cuts an excessive length at the flash
         // end instead of refusing it, as LengthBeyondFourGiB shows, so the image's size has to be
         // compared with the range separately.
         useImage(s, i, pseudoRandom(kModuleFlashSize + 4, 8));
     },
     FlashRunner::StageRange, {"固件不匹配"}, "does not fit", true},
    // Only the bootloader names the processor; nothing is erased.
    {"NoProgramForThisProcessor", FlashRunner::Write,
     [](auto&, auto&, Settings& s, TempDirectory&, FirmwareImage& i) { useImage(s, i, programForALargerPart()); },
     FlashRunner::StageRange, {"固件不是这台雷达的处理器 (STM32F10xxx Medium-density) 的程序, 闪存未擦除"},
     "Image with stack pointer 0x20010000 and reset address 0x080001c1 is no program for STM32F10xxx Medium-density\n",
     true},
    {"NoProgramForThisProcessorAndNoGo", FlashRunner::Write,
     [](FlashRunnerEndToEnd& f, auto&, Settings& s, TempDirectory&, FirmwareImage& i) {
         // Refuses the command that would start the program in flash again, which adds the request
         // to cycle the power to the message.
         static_cast<Failure&>(f).addFault(0x21, -1, BootloaderStage::Command, BootloaderFaultAction::Nack, -1);
         useImage(s, i, programForALargerPart());
     },
     FlashRunner::StageRange,
     {"固件不是这台雷达的处理器 (STM32F10xxx Medium-density) 的程序, 闪存未擦除, 请将雷达断电后重新上电"},
     "is no program for", true},
    // The program in flash cannot be started again: the user must cycle the power.
    {"ImageLargerThanTheFlashAndNoGo", FlashRunner::Write,
     [](FlashRunnerEndToEnd& f, auto&, Settings& s, TempDirectory&, FirmwareImage& i) {
         static_cast<Failure&>(f).addFault(0x21, -1, BootloaderStage::Command, BootloaderFaultAction::Nack, -1);
         useImage(s, i, pseudoRandom(kModuleFlashSize + 4, 8));
     },
     FlashRunner::StageRange, {"固件不匹配, 请将雷达断电后重新上电"}, "does not fit", true},
    {"ReadoutProtectedWrite", FlashRunner::Write,
     [](auto&, emulator::ScannerEmulator& e, Settings& s, TempDirectory&, FirmwareImage& i) {
         e.setReadoutProtection(Processor::Module, true);
         useImage(s, i, kImage);
     },
     FlashRunner::StageFlash, {}, "Failed to erase memory\n", true},
    {"ReadoutProtectedRead", FlashRunner::Read,
     [](auto&, emulator::ScannerEmulator& e, Settings& s, TempDirectory& d, FirmwareImage&) {
         // Set on the emulator before the run, so the output file can be opened and the failure
         // comes only with the first read, at 0x08000000.
         e.setReadoutProtection(Processor::Module, true);
         s.imageFile = d.file("out.bin");
         s.startAddress = kFlash;
         s.length = 0x400;
     },
     FlashRunner::StageFlash, {}, "Failed to read memory at address 0x08000000, target write-protected?\n", true},
    {"WriteProtectedErase", FlashRunner::Write,
     [](auto&, emulator::ScannerEmulator& e, Settings& s, TempDirectory&, FirmwareImage& i) {
         e.setWriteProtection(Processor::Module, true);
         useImage(s, i, kImage);
     },
     FlashRunner::StageFlash, {}, "Failed to erase memory\n", true},
    {"BlockRefusedTwice", FlashRunner::Write,
     [](FlashRunnerEndToEnd& f, auto&, Settings& s, TempDirectory&, FirmwareImage& i) {
         // Two refusals of the third block, at 0x08000000 + 512, end the run. A single one is
         // overcome, as LaterBlockRefusedOnce shows, so the count marks the limit of the retries.
         static_cast<Failure&>(f).addFault(0x31, kFlash + 512, BootloaderStage::Address, BootloaderFaultAction::Nack, 2);
         useImage(s, i, kImage);
     },
     FlashRunner::StageBlock, {}, "Failed to write memory at address 0x08000200\n", false},
    {"ReadBackWrongBeyondTheRetries", FlashRunner::Write,
     [](FlashRunnerEndToEnd& f, auto&, Settings& s, TempDirectory&, FirmwareImage& i) {
         // One wrong read more than in ReadBackWrongThreeTimes, which still succeeds. Together the
         // two rows pin the limit at three repeats; a change to the retry count must change both.
         static_cast<Failure&>(f).addFault(0x11, kFlash + 256, BootloaderStage::Command,
                                           BootloaderFaultAction::CorruptRead, 4);
         useImage(s, i, kImage);
     },
     FlashRunner::StageBlock, {}, "Failed to verify at address 0x08000100, expected 0x", false},
    {"ReadBackRefusedBeyondTheRetries", FlashRunner::Write,
     [](FlashRunnerEndToEnd& f, auto&, Settings& s, TempDirectory&, FirmwareImage& i) {
         // Here the read itself is refused, so there is no byte to compare and the diagnostic ends
         // after the address, without an expected value.
         static_cast<Failure&>(f).addFault(0x11, kFlash, BootloaderStage::Address, BootloaderFaultAction::Nack, -1);
         useImage(s, i, kImage);
     },
     FlashRunner::StageBlock, {}, "Failed to verify at address 0x08000000\n", false},
};

// Each failure ends the run at its stage, shows at most one message and
// writes its diagnostic once; the range stays for the caller's retry.
TEST_P(Failure, EndsTheRunAtItsStage) {
    const FailureCase& c = GetParam();
    const Bytes old = pseudoRandom(kModuleFlashSize, 9);
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    // Comes before enterBootloader(), so that faults, protection and a missing bootloader are in
    // place when the runner first speaks.
    c.setUp(*this, *emu, settings, dir, image);
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    const uint32_t startAddress = settings.startAddress;

    // Captures the run alone. The text must be fetched before any assertion can leave the test, as
    // gtest allows only one capture of a stream at a time.
    testing::internal::CaptureStderr();
    const bool ok = run(c.operation);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(stage, c.stage);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(occurrences(diagnostics, c.diagnostic), 1u) << diagnostics;
    // Compared with the value saved before the run, since the rows do not all use the same start
    // address.
    EXPECT_EQ(settings.startAddress, startAddress);
    if (c.flashUnchanged) {
        emu->setReadoutProtection(Processor::Module, false);  // would wipe it; saveFlash reads it directly
        EXPECT_EQ(savedFlash(Processor::Module), old);
    }
    if (c.stage == FlashRunner::StageSetup) {
        EXPECT_FALSE(emu->bootloaderState(Processor::Module).awake);  // never contacted
    }
    if (c.stage == FlashRunner::StageSession) {
        ASSERT_FALSE(host.values.empty());
        // A bootloader that does not answer puts the progress back to 0, so the bar does not stand
        // at the wake-up's last step.
        EXPECT_EQ(host.values.back(), 0);
    }
    // Nothing erased: the program in flash runs again unless the GO is refused.
    if (c.stage == FlashRunner::StageRange && c.messages.front().find("断电") == std::string::npos) {
        // Reached only by rows whose message does not ask for a power cycle. The condition calls
        // front(), so each row with StageRange must have at least one message.
        EXPECT_TRUE(applicationOwnsTheLine());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- recoveries

struct RecoveryCase {
    const char* name;
    int command;
    int64_t address;
    BootloaderStage stage;
    BootloaderFaultAction action;
    // 0 means that no fault is injected at all; the row then relies on the write protection alone.
    int count;
    bool writeProtected;  // and the flash already erased, so that nothing erases
    unsigned resets;      // chip resets: one for a write unprotect
    // Empty when the row makes no claim about the error output; otherwise the text must appear
    // exactly once.
    std::string diagnostic;
};

std::ostream& operator<<(std::ostream& out, const RecoveryCase& c) { return out << c.name; }

class Recovery : public FlashRunnerEndToEnd, public ::testing::WithParamInterface<RecoveryCase> {};

// The place of the refusal decides the remedy. A refused first block is taken as write protection
// and costs an unprotect with one chip reset, while a later block is just sent again with no
// reset.
const RecoveryCase kRecoveries[] = {
    // The unprotect restarts the chip: the block is written after a new wake-up.
    {"FirstBlockRefusedOnce", 0x31, kFlash, BootloaderStage::Address, BootloaderFaultAction::Nack, 1, false, 1,
     "Failed to write memory at address 0x08000000, start write unprotecting\n"},
    {"WriteProtectedWithoutErase", -1, -1, BootloaderStage::Command, BootloaderFaultAction::Nack, 0, true, 1,
     "Failed to write memory at address 0x08000000, start write unprotecting\n"},
    {"LaterBlockRefusedOnce", 0x31, kFlash + 512, BootloaderStage::Address, BootloaderFaultAction::Nack, 1, false, 0,
     ""},
    {"ReadBackWrongThreeTimes", 0x11, kFlash + 256, BootloaderStage::Command, BootloaderFaultAction::CorruptRead, 3,
     false, 0, ""},
    // Read again, never by lifting the readout protection, which would wipe
    // the pages outside the image as well.
    {"ReadBackRefusedOnce", 0x11, kFlash + 256, BootloaderStage::Address, BootloaderFaultAction::Nack, 1, false, 0,
     "Failed to read memory at address 0x08000100, reading it again\n"},
};

TEST_P(Recovery, WritesTheImageAllTheSame) {
    const RecoveryCase& c = GetParam();
    // A write-protected chip refuses the erase, so that row starts from a flash already at 0xFF
    // and skips erasing; only then can the run reach the first write, whose refusal is under test.
    const Bytes old = c.writeProtected ? Bytes(kModuleFlashSize, 0xFF) : pseudoRandom(kModuleFlashSize, 10);
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    if (c.writeProtected) {
        emu->setWriteProtection(Processor::Module, true);
        settings.skipErase = 1;
    }
    if (c.count != 0) addFault(c.command, c.address, c.stage, c.action, c.count);
    useImage(settings, image, kImage);
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));

    testing::internal::CaptureStderr();
    const bool ok = run(FlashRunner::Write);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << diagnostics;
    EXPECT_EQ(stage, FlashRunner::StageFinished);
    if (!c.diagnostic.empty()) {
        EXPECT_EQ(occurrences(diagnostics, c.diagnostic), 1u) << diagnostics;
    }
    // Tells a plain retry from an unprotect: both end with the image in flash, but only the
    // unprotect restarts the chip.
    EXPECT_EQ(emu->bootloaderState(Processor::Module).resets, c.resets);
    const Bytes flash = savedFlash(Processor::Module);
    EXPECT_EQ(slice(flash, 0, kImage.size()), kImage);
    // The 1000-byte image lies in page 0, so each later page must still match the old content,
    // even after an unprotect. The 24 bytes between the image and the page's end are not checked.
    EXPECT_EQ(slice(flash, kPage, flash.size()), slice(old, kPage, old.size()));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(applicationOwnsTheLine());
}

INSTANTIATE_TEST_SUITE_P(Faults, Recovery, ::testing::ValuesIn(kRecoveries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- other operations

// The unprotect restarts the chip; the program is started after a new wake-up.
TEST_F(FlashRunnerEndToEnd, WriteUnprotectThenStartsTheProgram) {
    emu->setWriteProtection(Processor::Module, true);
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    settings.resetAfter = true;
    ASSERT_TRUE(run(FlashRunner::WriteUnprotect));
    EXPECT_EQ(stage, FlashRunner::StageFinished);
    EXPECT_TRUE(emu->bootloaderState(Processor::Module).writeProtectedPages.empty());
    // The request is used up by the run, so settings used again do not start the program a second
    // time.
    EXPECT_FALSE(settings.resetAfter);
    EXPECT_TRUE(applicationOwnsTheLine());
}

TEST_F(FlashRunnerEndToEnd, ReadoutProtectionOperationsEndWithoutSuccess) {
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    // The result is false although the operation took effect. A caller has to look at the stage,
    // which reaches StageFinished, and the emulator's own state proves the change.
    EXPECT_FALSE(run(FlashRunner::ReadoutProtect));
    EXPECT_EQ(stage, FlashRunner::StageFinished);
    EXPECT_TRUE(eventually([&] { return emu->bootloaderState(Processor::Module).readoutProtected; }));
    // Continues without another hand-over, so the first operation must leave the bootloader on the
    // line and ready to answer again.
    EXPECT_FALSE(run(FlashRunner::ReadoutUnprotect));
    EXPECT_EQ(stage, FlashRunner::StageFinished);
    EXPECT_TRUE(eventually([&] { return !emu->bootloaderState(Processor::Module).readoutProtected; }));
}

TEST_F(FlashRunnerEndToEnd, ErasesPagesAndRefusesAnUnalignedRange) {
    const Bytes old = pseudoRandom(kModuleFlashSize, 11);
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    settings.execute = false;  // stay in the bootloader for the second run

    // 0x100 is no multiple of the 1 KiB page. Erasing whole pages would also take the 256 bytes in
    // front of the range, so the run must refuse it and leave the flash as it was.
    settings.startAddress = kFlash + 0x100;
    settings.length = kPage;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run(FlashRunner::Erase));
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(diagnostics, "Specified start & length are invalid (must be page aligned)\n"), 1u);
    // Even this refusal ends at StageFinished with a false result, so here the stage alone does
    // not mean success.
    EXPECT_EQ(stage, FlashRunner::StageFinished);
    EXPECT_EQ(savedFlash(Processor::Module), old);

    settings.startPage = 2;
    settings.pageCount = 3;
    ASSERT_TRUE(run(FlashRunner::Erase));
    Bytes expected = old;
    // Three pages from page 2 cover bytes 2048 to 5119. The comparison takes in the whole flash,
    // so an erase one page off in either direction would show.
    std::fill(expected.begin() + 2 * kPage, expected.begin() + 5 * kPage, 0xFF);
    EXPECT_EQ(savedFlash(Processor::Module), expected);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(FlashRunnerEndToEnd, ComputesTheCrcOfTheRange) {
    const Bytes old = pseudoRandom(kModuleFlashSize, 12);
    ASSERT_TRUE(emu->setFlash(Processor::Module, old));
    ASSERT_NO_FATAL_FAILURE(enterBootloader(Processor::Module));
    settings.startAddress = kFlash;
    settings.length = kPage;
    // The result is printed to the standard output, so this is the only place where the test can
    // pick it up.
    testing::internal::CaptureStdout();
    const bool ok = run(FlashRunner::Crc);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    char expected[64];
    // The expected value is computed here from the bytes put into the emulator, with 0xFFFFFFFF as
    // the start value. The printed end is exclusive: 1024 bytes from 0x08000000 give 0x08000400.
    std::snprintf(expected, sizeof expected, "CRC(0x08000000-0x08000400) = 0x%08x\n",
                  stm32_crc32_words(0xFFFFFFFF, old.data(), kPage));
    // Looks for the line instead of comparing the whole output, so other text may surround it, but
    // the result must be printed only once.
    EXPECT_EQ(occurrences(printed, expected), 1u) << printed;
}

}  // namespace
