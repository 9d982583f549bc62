// Measures the whole program's memory through many link cycles, the start
// dialog accepted by hooks (as the start-up tests do). Series, each a number
// of cycles:
//   link       the connect action connects (two revolutions) and disconnects;
//   frequency  the frequency action pauses the stream, the frequency dialog
//              moves the scanner between 10 and 11 Hz, the connect action
//              resumes the stream (two revolutions);
//   pull       connect and stream until the scanner's line is hung up (the
//              cable pulled), the port error reported in a box and the driver
//              object replaced; the scanner is then plugged back in. This
//              series runs its own emulated scanner in this process, at the
//              given port path, as the cable has to go back in every cycle.
// Every few cycles it prints the resident memory and the heap in use, and
// after the series their growth per cycle past a warm-up (the first half).
// What grows through the cycles is Qt's pixmap cache: the style draws the
// tool buttons' faces into it under keys that change with every repaint
// under a style sheet, so each cycle adds some until the cache is full (10 MiB
// of pixels by default; the keys of evicted pixmaps go on the cache's next
// 30 s flush). --pixmap-cache-kib sets its limit: a small one fills within the
// warm-up, so that what follows shows whether anything else grows.
//   cycle_bench --port PATH [--series link,frequency,pull] [--cycles N] [--every N]
//               [--pixmap-cache-kib N]
#include "BenchProgram.h"
#include "MainInterfaceThread.h"
#include "MainWindow.h"
#include "RunApplication.h"
#include "ScannerEmulator.h"
#include "SampleRateDialog.h"
#include "ui_SampleRateDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <QPixmapCache>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes handed out by malloc and not freed: what a leak grows.
long heapInUseKiB()
{
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

struct Sample {
    long rss = 0;
    long heap = 0;
};

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(ms))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

struct Options {
    QString port;
    QStringList series{QStringLiteral("link"), QStringLiteral("frequency")};
    int cycles = 200;
    int every = 20;
    int pixmapCacheKiB = 0;  // 0: Qt's default
};

bool parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--port"))
            options->port = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--series"))
            options->series = QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(','));
        else if (!std::strcmp(argv[i], "--cycles"))
            options->cycles = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--every"))
            options->every = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--pixmap-cache-kib"))
            options->pixmapCacheKiB = std::atoi(argv[i + 1]);
        else
            return false;
    }
    for (const QString& name : options->series) {
        if (name != QLatin1String("link") && name != QLatin1String("frequency") && name != QLatin1String("pull"))
            return false;
    }
    return argc % 2 == 1 && !options->port.isEmpty() && options->cycles > 0 && options->every > 0
           && options->pixmapCacheKiB >= 0;
}

constexpr int kWaitMs = 20000;

// The emulated scanner of the pull series: plugged in at the port path,
// and back in after every pull.
class PluggedScanner {
public:
    explicit PluggedScanner(const QString& port) : port_(port.toStdString()) {}

    bool plugIn()
    {
        scanner_.reset();
        emulator::Options options;
        options.realTime = true;
        options.linkPath = port_;
        scanner_ = std::make_unique<emulator::ScannerEmulator>(options);
        emulator::StreamFaults faults;
        faults.hangUpAfterPackets = 100;  // about a second of streaming
        scanner_->setStreamFaults(faults);
        std::string error;
        if (scanner_->start(&error))
            return true;
        std::fprintf(stderr, "the emulated scanner did not start: %s\n", error.c_str());
        return false;
    }

private:
    std::string port_;
    std::unique_ptr<emulator::ScannerEmulator> scanner_;
};

class Cycles {
public:
    Cycles(MainWindow& window, const Options& options, PluggedScanner* scanner)
        : window_(window), options_(options), scanner_(scanner)
    {
        QObject::connect(window.worker(), &MainInterfaceThread::sendingScanInfo, &window,
                         [this](QVector<node_info>&) { revolutions_.fetch_add(1); }, Qt::DirectConnection);
    }

    void boxShown(const QString& text)
    {
        ++boxes_;
        lastBox_ = text;
    }

    // False (after saying why) when a step did not happen in time.
    bool run()
    {
        for (const QString& name : options_.series) {
            bool ok = true;
            if (name == QLatin1String("link"))
                ok = series("connect / disconnect", [this] { return connectAndStream() && disconnect(); });
            else if (name == QLatin1String("frequency"))
                ok = series("frequency change and reconnect", [this] { return changeFrequency() && connectAndStream(); });
            else
                ok = series("cable pulled while streaming, driver replaced", [this] { return streamUntilPulled(); });
            if (!ok)
                return false;
        }
        return true;
    }

private:
    bool series(const char* name, const std::function<bool()>& cycle)
    {
        std::printf("%s, %d cycles (KiB; pixmap cache limit %d):\n", name, options_.cycles,
                    QPixmapCache::cacheLimit());
        std::printf("  %6s %10s %10s\n", "cycle", "rss", "heap");
        std::vector<Sample> samples{report(0)};
        for (int i = 1; i <= options_.cycles; ++i) {
            if (!cycle()) {
                std::printf("cycle %d failed: %s\n", i, failure_);
                return false;
            }
            if (i % options_.every == 0)
                samples.push_back(report(i));
        }
        const size_t warm = samples.size() / 2;
        const Sample& from = samples[warm];
        const Sample& to = samples.back();
        const double cycles = static_cast<double>((samples.size() - 1 - warm) * options_.every);
        std::printf("  per cycle after the warm-up (cycle %zu): rss %+.1f, heap %+.1f\n", warm * options_.every,
                    (to.rss - from.rss) / cycles, (to.heap - from.heap) / cycles);
        std::fflush(stdout);
        return true;
    }

    Sample report(int cycle)
    {
        const Sample s{residentKiB(), heapInUseKiB()};
        std::printf("  %6d %10ld %10ld\n", cycle, s.rss, s.heap);
        std::fflush(stdout);
        return s;
    }

    bool step(bool ok, const char* failure)
    {
        if (!ok)
            failure_ = failure;
        return ok;
    }

    bool noBox()
    {
        if (boxes_ == 0)
            return true;
        std::printf("unexpected message: %s\n", qPrintable(lastBox_));
        return step(false, "a message box");
    }

    QAction* connectAction() const { return window_.findChild<QAction*>(QStringLiteral("actionconnnect")); }

    bool connectAndStream()
    {
        const int before = revolutions_.load();
        connectAction()->trigger();
        return step(waitUntil([this] { return window_.isConnected(); }, kWaitMs), "no connection")
               && step(waitUntil([&] { return revolutions_.load() >= before + 2; }, kWaitMs), "no revolution")
               && noBox();
    }

    bool disconnect()
    {
        connectAction()->trigger();
        return step(waitUntil([this] { return !window_.isConnected(); }, kWaitMs), "still connected") && noBox();
    }

    bool changeFrequency()
    {
        auto* dialog = window_.findChild<SampleRateDialog*>();
        window_.findChild<QAction*>(QStringLiteral("actionAdd"))->trigger();
        if (!step(dialog && dialog->isVisible(), "no frequency dialog"))
            return false;
        target_ = target_ == 100 ? 110 : 100;
        dialog->ui->horizontalSlider->setValue(target_);
        const bool reached = waitUntil(
            [this] { return std::fabs(window_.deviceFrequency() - target_ / 10.0) < 0.05; }, kWaitMs);
        dialog->hide();
        return step(reached, "frequency not reached") && noBox();
    }

    bool streamUntilPulled()
    {
        const int replacements = window_.driverReplacements();
        const int revolutions = revolutions_.load();
        boxes_ = 0;
        connectAction()->trigger();
        return step(waitUntil([&] { return window_.driverReplacements() > replacements && !window_.isConnected(); },
                              kWaitMs),
                    "no port error")
               && step(revolutions_.load() > revolutions, "no revolution before the pull")
               && step(boxes_ == 1, "not one message box") && step(scanner_ && scanner_->plugIn(), "not plugged in");
    }

    MainWindow& window_;
    const Options& options_;
    PluggedScanner* scanner_;
    std::atomic<int> revolutions_{0};
    int target_ = 100;
    int boxes_ = 0;
    QString lastBox_;
    const char* failure_ = "";
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s --port PATH [--series link,frequency,pull] [--cycles N] [--every N] "
                     "[--pixmap-cache-kib N]\n",
                     argv[0]);
        return 2;
    }
    std::unique_ptr<PluggedScanner> scanner;
    if (options.series.contains(QStringLiteral("pull"))) {
        scanner = std::make_unique<PluggedScanner>(options.port);
        if (!scanner->plugIn())
            return 1;
    }
    bool failed = false;
    Cycles* cycles = nullptr;
    StartupHooks hooks;
    hooks.startDialogShown = acceptStartDialog(options.port);
    hooks.mainWindowShown = [&](MainWindow& window) {
        MainWindow::Prompts prompts;
        prompts.showBox = [&](QMessageBox& box) {
            std::fprintf(stderr, "message: %s\n", qPrintable(box.text()));
            if (cycles)
                cycles->boxShown(box.text());
            return int(QMessageBox::Ok);
        };
        window.setPrompts(prompts);
        if (options.pixmapCacheKiB > 0)
            QPixmapCache::setCacheLimit(options.pixmapCacheKiB);
        QTimer::singleShot(0, &window, [&] {
            Cycles run(window, options, scanner.get());
            cycles = &run;
            failed = !run.run();
            cycles = nullptr;
            window.close();
        });
    };
    const int code = runApplication(argc, argv, hooks);
    return failed ? 1 : code;
}
