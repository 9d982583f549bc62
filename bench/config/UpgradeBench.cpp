// A whole one-stage firmware upgrade of a K3 through the settings dialog's
// OK button: a 64 KiB raw image, the first processor's bootloader at 115200
// baud 8E1, the emulator carrying the bootloader's bytes no faster than the
// line does. The dialog's fixed pauses (the wait before the first wake-up,
// the one after the erase, the final phase's) are added up instead of slept;
// the upgrade log's lines time the phases. Prints the total a real run takes,
// the fixed pauses and the check's time, and the rest beside the wire time of
// the flash transfer's bytes (goal: the rest, without the fixed waits that
// the driver and the device themselves keep, at most 1.2 times that).
//   upgrade_bench [--kib N]
#include "DialogPrompts.h"
#include "ImageSizeOption.h"
#include "KalmeroDriver.h"
#include "ProgramImage.h"
#include "ScannerEmulator.h"
#include "SerialPortLister.h"
#include "SettingsDialog.h"
#include "TempDirectory.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBootBaud = 115200;
constexpr int kBitsPerByte = 11;  // start, 8 data, even parity, stop
constexpr double kGoal = 1.2;
// Fixed waits outside the dialog's own pauses on this path (K3, one stage):
// every replacement of a connected driver switches the motor off with its
// 500 ms pause (before the bootloader link, after the flash, at the end);
// every text line read begins with a 400 ms pause (0xF0 and 0xAA on the way
// into the bootloader, 0xF0 before the check); the device answers a 0xF0
// burst 200 ms after it (twice).
constexpr int kMotorPauses = 3;
constexpr int kLinePauses = 3;
constexpr int kBurstAnswers = 2;
constexpr double kDriverWaits = kMotorPauses * 0.5 + kLinePauses * 0.4 + kBurstAnswers * 0.2;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// OK to every question; the image chooser gives the bench's file.
class BenchPrompts : public DialogPrompts {
public:
    explicit BenchPrompts(std::string image) : image_(std::move(image)) {}
    void showMessage(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
    bool askQuestion(QWidget*, const QString& text) override {
        std::fprintf(stderr, "upgrade_bench: asked: %s\n", text.toLocal8Bit().constData());
        return true;
    }
    bool askRiskyQuestion(QWidget* parent, const QString& text) override { return askQuestion(parent, text); }
    QString chooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override {
        return QString::fromStdString(image_);
    }
    QString chooseItem(QWidget*, const QString&, const QString&, const QStringList&, int, bool, bool* ok) override {
        *ok = false;
        return QString();
    }
    std::vector<std::string> messages;

private:
    std::string image_;
};

class NoPorts : public SerialPortLister {
public:
    QVector<SerialPortEntry> availablePorts() const override { return {}; }
};

// When each log line first appeared, and the line's traffic then.
struct Mark {
    Clock::time_point time;
    uint64_t toDevice = 0;
    uint64_t fromDevice = 0;
};

}  // namespace

int main(int argc, char** argv) {
    size_t kib = 0;
    if (!parseImageSizeOption(argc, argv, "upgrade_bench", &kib)) {
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    emulator::Options options;
    options.model = "K3";
    options.pacedBootloaders = true;
    emulator::ScannerEmulator scanner(options);
    std::string error;
    if (!scanner.start(&error)) {
        std::fprintf(stderr, "upgrade_bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> image = programImage(kib * 1024, 12345);
    const TempDirectory folder;
    if (!folder.ok()) {
        std::fprintf(stderr, "upgrade_bench: cannot make a folder for the image\n");
        return 1;
    }
    const std::string imagePath = folder.write("K3-M-H01V02R14.bin", image);

    kalmero::KalmeroDriver::createInstance();
    SettingsDialog dialog;
    auto prompts = std::make_shared<BenchPrompts>(imagePath);
    dialog.setPrompts(prompts);
    dialog.setSerialPortLister(std::make_shared<NoPorts>());
    std::map<int, int> pausedMs;  // by length of the pause
    dialog.setRunnerPause([&](int ms) { pausedMs[ms] += ms; });
    Settings device;
    device.portName = QString::fromStdString(scanner.portPath());
    device.model = QStringLiteral("K3");
    device.baudRate = 230400;
    dialog.globalSettingsChangedSlot(device);
    dialog.findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();

    std::map<std::string, Mark> marks;
    auto* log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("updatelog"));
    QObject::connect(log, &QPlainTextEdit::textChanged, [&] {
        const std::string last = log->toPlainText().section(QLatin1Char('\n'), -1).toStdString();
        if (!marks.count(last))
            marks[last] = Mark{Clock::now(), scanner.received().size(), scanner.bytesSent()};
    });

    const Clock::time_point start = Clock::now();
    dialog.findChild<QToolButton*>(QStringLiteral("oktoolButton"))->click();
    const Clock::duration run = Clock::now() - start;
    kalmero::KalmeroDriver::destroyInstance(true);

    const std::vector<uint8_t> flash = scanner.flash(emulator::Processor::Module);
    const bool flashed = flash.size() >= image.size() && std::equal(image.begin(), image.end(), flash.begin());
    const char* required[] = {"正在升级中......", "RETRY: 8", "正在校验中.....", "雷达升级成功!!!"};
    for (const char* line : required) {
        if (!marks.count(line)) {
            std::fprintf(stderr, "upgrade_bench: the log never showed \"%s\"\n", line);
            return 1;
        }
    }
    if (!flashed) {
        std::fprintf(stderr, "upgrade_bench: the flash differs from the image\n");
        return 1;
    }

    const Mark& flashStart = marks["正在升级中......"];
    const Mark& flashEnd = marks["RETRY: 8"];
    const Mark& checkStart = marks["正在校验中....."];
    const Mark& done = marks["雷达升级成功!!!"];
    const uint64_t bytes = (flashEnd.toDevice - flashStart.toDevice) + (flashEnd.fromDevice - flashStart.fromDevice);
    const double bound = static_cast<double>(bytes) * kBitsPerByte / kBootBaud;
    int pauses = 0;
    for (const auto& [length, sum] : pausedMs) pauses += sum;
    const double check = seconds(done.time - checkStart.time);
    const double rest = seconds(run) - check;
    std::printf("upgrade_bench: K3, one stage, %zu KiB raw image, bootloader at %u baud 8E1, paced emulator\n", kib,
                kBootBaud);
    std::printf("  total of a real run                               %7.2f s\n", seconds(run) + pauses / 1000.0);
    std::printf("  fixed pauses, counted not slept                   %7.2f s  (first-attempt wait %.1f s, after the "
                "erase %.1f s, final phase %.1f s)\n",
                pauses / 1000.0, pausedMs[100] / 1000.0, pausedMs[800] / 1000.0, pausedMs[200] / 1000.0);
    std::printf("  the check after the flash (0xF0 burst, 0xD5, 0x40) %6.2f s\n", check);
    std::printf("  the rest (entry, flash transfer, reconnects)      %7.2f s\n", rest);
    std::printf("    of it the flash run                             %7.2f s\n", seconds(flashEnd.time - flashStart.time));
    std::printf("  wire time of the flash run's bytes                %7.2f s  (%llu bytes both ways)\n", bound,
                static_cast<unsigned long long>(bytes));
    std::printf("  rest / wire time                                  %7.3f\n", rest / bound);
    std::printf("    of the rest, the driver's and device's fixed waits %5.2f s  (%d motor pauses of 0.5 s, %d line "
                "reads' 0.4 s, %d burst answers' 0.2 s)\n",
                kDriverWaits, kMotorPauses, kLinePauses, kBurstAnswers);
    const double work = rest - kDriverWaits;
    std::printf("  rest without them / wire time                     %7.3f   (goal at most %.1f: %s)\n", work / bound,
                kGoal, work / bound <= kGoal ? "met" : "MISSED");
    if (std::getenv("UPGRADE_BENCH_MARKS")) {
        for (const auto& [line, mark] : marks)
            std::printf("  %8.3f s  %s\n", seconds(mark.time - start), line.c_str());
    }
    for (const std::string& message : prompts->messages)
        std::printf("  message: %s\n", message.c_str());
    return 0;
}
