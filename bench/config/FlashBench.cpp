// Flash transfer speed: writes a 64 KiB raw image into the emulator's first
// processor at 115200 baud 8E1 and reads every block back, with the real
// driver and flash runner, while the emulator carries the bootloader's bytes
// no faster than the line does in both directions. Prints the time from the
// first block written to the last block verified beside the time all the
// bytes of that span need on the wire (11 bits a byte, both ways), their
// ratio (goal: at most 1.2), and the runner's fixed pauses apart. The host
// runs the event loop as the dialog does but does not sleep the pauses; it
// adds them up.
//   flash_bench [--kib N]
#include "FirmwareImage.h"
#include "FlashRunner.h"
#include "FlashRunnerHost.h"
#include "ImageSizeOption.h"
#include "KalmeroDriver.h"
#include "ProgramImage.h"
#include "ScannerEmulator.h"
#include "Settings.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kalmero::KalmeroDriver;

constexpr uint32_t kNormalBaud = 230400;  // the M7's rate
constexpr uint32_t kBootBaud = 115200;
constexpr int kBitsPerByte = 11;          // start, 8 data, even parity, stop
constexpr uint32_t kFlash = 0x08000000;
constexpr double kGoal = 1.2;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The dialog's part: the event loop runs; the pauses are added up by phase
// instead of slept. The transfer starts at the pause after the erase and ends
// when the progress bar reaches 1000 (the last block verified).
class BenchHost : public FlashRunnerHost {
public:
    explicit BenchHost(emulator::ScannerEmulator& scanner) : scanner_(scanner) {}

    void processEvents() override {
        const Clock::time_point before = Clock::now();
        QCoreApplication::processEvents();
        eventTime += Clock::now() - before;
        ++eventPasses;
    }
    void sleep(int ms) override {
        if (ms == 800 && !transferStarted_) {
            erasePauseMs += ms;
            transferStarted_ = true;
            scanner_.clearReceived();
            sentAtStart_ = scanner_.bytesSent();
            transferStart = Clock::now();
        } else if (transferStarted_) {
            finalPauseMs += ms;
        } else {
            firstAttemptPauseMs += ms;
        }
    }
    void setProgressMaximum(int) override {}
    void setProgressValue(int value) override {
        if (value == 1000 && transferStarted_ && transferEnd == Clock::time_point()) {
            transferEnd = Clock::now();
            bytesIn = scanner_.received().size();
            bytesOut = scanner_.bytesSent() - sentAtStart_;
        }
    }
    void appendLog(const QString&) override {}
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "flash_bench: the runner says: %s\n", text.toLocal8Bit().constData());
    }

    uint64_t eventPasses = 0;
    Clock::duration eventTime{};
    int firstAttemptPauseMs = 0;
    int erasePauseMs = 0;
    int finalPauseMs = 0;
    Clock::time_point transferStart;
    Clock::time_point transferEnd;
    uint64_t bytesIn = 0;   // program to device
    uint64_t bytesOut = 0;  // device to program

private:
    emulator::ScannerEmulator& scanner_;
    bool transferStarted_ = false;
    uint64_t sentAtStart_ = 0;
};

bool fail(const char* what) {
    std::fprintf(stderr, "flash_bench: %s\n", what);
    return false;
}

KalmeroDriver& driver() {
    return *KalmeroDriver::instance.load();
}

// Configuration mode, the hand-over to the first processor's bootloader, and
// a new driver object at the bootloader's rate with even parity.
bool enterBootloader(emulator::ScannerEmulator& scanner) {
    const std::string port = scanner.portPath();
    KalmeroDriver::destroyInstance(true);
    KalmeroDriver::createInstance();
    if (driver().connect(port.c_str(), kNormalBaud, false) != 0) return fail("cannot connect");
    uint8_t mode = 0;
    std::string line;
    int length = 0;
    if (driver().switchConfigMode(&mode, 2000) != 0 || mode != 1) return fail("no configuration mode");
    if (driver().sendTextCommandF0(line, length, 2000) != 0) return fail("configuration mode not completed");
    if (driver().enterBootloader(line, length, 2000) != 0) return fail("no hand-over to the bootloader");
    KalmeroDriver::destroyInstance(true);
    KalmeroDriver::createInstance();
    if (driver().connect(port.c_str(), kBootBaud, true) != 0) return fail("cannot connect to the bootloader");
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (scanner.lineSettings().baudRate != kBootBaud) {
        if (Clock::now() > end) return fail("the line never took the bootloader's rate");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void report(const BenchHost& host, Clock::duration total, size_t imageSize) {
    const double transfer = seconds(host.transferEnd - host.transferStart);
    const uint64_t bytes = host.bytesIn + host.bytesOut;
    const double bound = static_cast<double>(bytes) * kBitsPerByte / kBootBaud;
    const double ratio = transfer / bound;
    const double pauses = (host.firstAttemptPauseMs + host.erasePauseMs + host.finalPauseMs) / 1000.0;
    std::printf("flash_bench: %zu KiB raw image, written and read back, %u baud 8E1, paced emulator\n",
                imageSize / 1024, kBootBaud);
    std::printf("  transfer (first block written to last verified)  %7.2f s\n", transfer);
    std::printf("  wire time of its bytes at %d bits a byte          %7.2f s  (%llu bytes: %llu to the device, "
                "%llu back)\n",
                kBitsPerByte, bound, static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(host.bytesIn), static_cast<unsigned long long>(host.bytesOut));
    std::printf("  ratio                                             %7.3f   (goal at most %.1f: %s)\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "MISSED");
    std::printf("  event-loop passes of the whole run                %7llu   (%.2f s)\n",
                static_cast<unsigned long long>(host.eventPasses), seconds(host.eventTime));
    std::printf("  rest of the run (session, erase, start)           %7.2f s\n", seconds(total) - transfer);
    std::printf("  fixed pauses, not slept here: first-attempt wait %.1f s, after the erase %.1f s, final phase "
                "%.1f s\n",
                host.firstAttemptPauseMs / 1000.0, host.erasePauseMs / 1000.0, host.finalPauseMs / 1000.0);
    std::printf("  a real run would take about                       %7.2f s\n", seconds(total) + pauses);
}

}  // namespace

int main(int argc, char** argv) {
    size_t kib = 0;
    if (!parseImageSizeOption(argc, argv, "flash_bench", &kib)) {
        return 2;
    }
    QCoreApplication app(argc, argv);

    emulator::Options options;
    options.pacedBootloaders = true;
    emulator::ScannerEmulator scanner(options);
    std::string error;
    if (!scanner.start(&error)) {
        std::fprintf(stderr, "flash_bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> image = programImage(kib * 1024, 12345);
    // As the upgrade hands it over: read and checked before the run.
    const FirmwareImage firmware(FirmwareImage::Kind::RawBinary, kFlash, image);
    if (!enterBootloader(scanner)) return 1;

    // As the upgrade sets them.
    Settings settings = Settings::dialogDefaults();
    settings.startAddress = kFlash;
    settings.length = static_cast<uint32_t>(image.size());
    settings.verify = true;
    settings.execute = true;
    settings.massErase = 0;
    settings.skipErase = 0;

    BenchHost host(scanner);
    int stage = -1;
    const Clock::time_point start = Clock::now();
    bool ok = false;
    {
        FlashRunner runner(driver(), settings, host);
        ok = runner.run(FlashRunner::Write, &stage, true, &firmware);
    }
    const Clock::duration total = Clock::now() - start;
    KalmeroDriver::destroyInstance(true);

    const std::vector<uint8_t> flash = scanner.flash(emulator::Processor::Module);
    if (!ok || flash.size() < image.size() || !std::equal(image.begin(), image.end(), flash.begin())) {
        std::fprintf(stderr, "flash_bench: the run failed (stage %d) or the flash differs from the image\n", stage);
        return 1;
    }
    if (host.transferEnd == Clock::time_point()) {
        std::fprintf(stderr, "flash_bench: the transfer's end was not seen\n");
        return 1;
    }
    report(host, total, image.size());
    return 0;
}
