// Measures the whole program while it streams: the start dialog is accepted
// and the connect action triggered by hooks (as the start-up tests do), then
// for a given time the program's CPU use (all its threads), its resident
// memory and, for every revolution the worker hands over, the time until the
// plot has drawn it are recorded. The scanner is a separate process (the
// emulator), so its work is not counted.
// With --steps the frequency dialog's target moves between 10 and 12 Hz every
// second, so that the frequency control keeps stepping inside the stream, and
// the longest gap in the GUI thread's event handling is recorded (a 5 ms
// timer's late ticks); run_window_bench.sh --stall lets the stream fall silent
// meanwhile, as behind a stalled motor.
//   window_bench --port PATH [--seconds N] [--warmup N] [--steps]
#include "BenchProgram.h"
#include "MainInterfaceThread.h"
#include "MainWindow.h"
#include "Plot.h"
#include "PolarCanvas.h"
#include "RunApplication.h"

#include <QAction>
#include <QCoreApplication>
#include <QSlider>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * values.size()));
    return values[index];
}

// Hand-over times (worker thread) and the drawing of each revolution (GUI).
class Recorder : public QObject {
public:
    // The window's queued call is posted before this runs (its connection is
    // older), so the window may already have taken the revolution; it then
    // stamped it itself, microseconds after the emit.
    void handedOver()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (handed == emitted.size())
            emitted.push_back(Clock::now());
        ++handed;
    }
    // A queued call reaches the window: a revolution unless the worker has
    // sent another report that is still to be delivered.
    void deliveredToWindow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++deliveries;
        const size_t revolutions = deliveries - std::min(deliveries, static_cast<size_t>(otherReports.load()));
        for (; shown < revolutions; ++shown) {
            if (shown == emitted.size())
                emitted.push_back(Clock::now());
            if (measuring && shown >= firstMeasured)
                queueDelays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - emitted[shown]).count());
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window) {
            if (event->type() == QEvent::MetaCall)
                deliveredToWindow();
            return QObject::eventFilter(watched, event);
        }
        if (event->type() == QEvent::Paint && measuring) {
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex);
            ++paints;
            // Everything the window has handled is on the canvas now, either
            // drawn or replaced by a newer revolution.
            for (; drawn < shown && drawn < emitted.size(); ++drawn) {
                if (drawn >= firstMeasured)
                    latencies.push_back(std::chrono::duration<double, std::milli>(now - emitted[drawn]).count());
            }
        }
        return QObject::eventFilter(watched, event);
    }

    void startMeasuring()
    {
        std::lock_guard<std::mutex> lock(mutex);
        firstMeasured = emitted.size();
        measuring = true;
    }

    QObject* window = nullptr;
    std::atomic<int> otherReports{0};
    size_t deliveries = 0;
    size_t handed = 0;
    std::mutex mutex;
    std::vector<Clock::time_point> emitted;
    size_t shown = 0;
    size_t drawn = 0;
    size_t firstMeasured = 0;
    size_t paints = 0;
    bool measuring = false;
    std::vector<double> latencies;
    std::vector<double> queueDelays;  // hand-over to handled by the window
};

// How long the GUI thread went without handling its events: the lateness of
// a short timer's ticks.
class GapProbe : public QObject {
public:
    static constexpr int kTickMs = 5;

    void start()
    {
        last = Clock::now();
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - last).count();
            last = now;
            gaps.push_back(gap);
        });
        timer.start(kTickMs);
    }

    QTimer timer;
    Clock::time_point last;
    std::vector<double> gaps;
};

struct Options {
    QString port;
    int seconds = 600;
    int warmup = 5;
    bool steps = false;
};

bool parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--steps")) {
            options->steps = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        if (!std::strcmp(argv[i], "--port"))
            options->port = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            options->seconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--warmup"))
            options->warmup = std::atoi(argv[i + 1]);
        else
            return false;
        ++i;
    }
    return !options->port.isEmpty() && options->seconds > 0 && options->warmup >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: %s --port PATH [--seconds N] [--warmup N] [--steps]\n", argv[0]);
        return 2;
    }

    Recorder recorder;
    GapProbe gapProbe;
    bool failed = false;
    StartupHooks hooks;
    hooks.startDialogShown = acceptStartDialog(options.port);
    hooks.mainWindowShown = [&](MainWindow& window) {
        MainWindow::Prompts prompts;
        prompts.showBox = [&](QMessageBox& box) {
            std::fprintf(stderr, "message: %s\n", qPrintable(box.text()));
            failed = true;
            return int(QMessageBox::Ok);
        };
        window.setPrompts(prompts);
        QObject::connect(window.worker(), &MainInterfaceThread::sendingScanInfo, &recorder,
                         [&](QVector<node_info>&) { recorder.handedOver(); }, Qt::DirectConnection);
        // The window's queued calls are counted as they are delivered, before
        // any paint they cause; the worker's other reports are counted as they
        // are sent, so that only the revolutions remain.
        const auto other = [&recorder] { recorder.otherReports.fetch_add(1); };
        MainInterfaceThread* worker = window.worker();
        QObject::connect(worker, &MainInterfaceThread::dataConnectionStatusSignal, &recorder, other, Qt::DirectConnection);
        QObject::connect(worker, &MainInterfaceThread::sendingDeviceStatusInfo, &recorder, other, Qt::DirectConnection);
        QObject::connect(worker, &MainInterfaceThread::sendingVersion, &recorder, other, Qt::DirectConnection);
        QObject::connect(worker, &MainInterfaceThread::sendingMotorDIR, &recorder, other, Qt::DirectConnection);
        recorder.window = &window;
        window.installEventFilter(&recorder);
        window.plot()->canvas()->installEventFilter(&recorder);
        window.findChild<QAction*>(QStringLiteral("actionconnnect"))->trigger();

        auto* sampler = new QTimer(&window);
        auto* wall = new QElapsedTimer;
        auto* rss = new std::vector<std::pair<double, long>>;
        auto* cpuStart = new double(0);
        QTimer::singleShot(options.warmup * 1000, &window, [&, sampler, wall, rss, cpuStart] {
            if (!window.isConnected()) {
                std::fprintf(stderr, "the program did not connect\n");
                failed = true;
                window.close();
                return;
            }
            recorder.startMeasuring();
            if (options.steps) {
                auto* slider = window.findChild<QSlider*>(QStringLiteral("horizontalSlider"));
                auto* mover = new QTimer(&window);
                QObject::connect(mover, &QTimer::timeout, &window, [slider] {
                    if (slider)
                        slider->setValue(slider->value() == 120 ? 100 : 120);
                });
                mover->start(1000);
                gapProbe.start();
            }
            *cpuStart = cpuSeconds();
            wall->start();
            rss->emplace_back(0.0, residentKiB());
            QObject::connect(sampler, &QTimer::timeout, &window, [&, sampler, wall, rss, cpuStart] {
                const double elapsed = wall->elapsed() / 1000.0;
                rss->emplace_back(elapsed, residentKiB());
                // The last tick may come a little early.
                if (elapsed + 0.5 < options.seconds)
                    return;
                sampler->stop();
                const double cpu = cpuSeconds() - *cpuStart;
                std::vector<double> latencies;
                std::vector<double> queueDelays;
                size_t revolutions = 0;
                size_t paints = 0;
                {
                    std::lock_guard<std::mutex> lock(recorder.mutex);
                    latencies = recorder.latencies;
                    queueDelays = recorder.queueDelays;
                    revolutions = recorder.emitted.size() - recorder.firstMeasured;
                    paints = recorder.paints;
                }
                const double period = revolutions ? elapsed * 1000.0 / revolutions : 0;
                std::printf("measured %.0f s of streaming (after %d s warm-up)\n", elapsed, options.warmup);
                const double percent = 100.0 * cpu / elapsed;
                std::printf("cpu: %.2f %% of one core (%.2f s); goal at most 1 %%: x_goal %.2f\n", percent, cpu,
                            percent > 0 ? 1.0 / percent : 0.0);
                long minRss = rss->front().second, maxRss = minRss;
                for (const auto& sample : *rss) {
                    minRss = std::min(minRss, sample.second);
                    maxRss = std::max(maxRss, sample.second);
                }
                std::printf("rss: start %ld KiB, end %ld KiB, min %ld, max %ld\n", rss->front().second,
                            rss->back().second, minRss, maxRss);
                for (const auto& sample : *rss)
                    std::printf("  rss at %6.0f s: %ld KiB\n", sample.first, sample.second);
                std::printf("revolutions handed over: %zu, mean period %.1f ms; paints %zu\n", revolutions, period,
                            paints);
                const double worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
                size_t late = 0;
                for (double latency : latencies)
                    late += latency > period ? 1 : 0;
                std::printf("hand-over to drawn (ms): p50 %.2f  p90 %.2f  p99 %.2f  max %.2f; "
                            "later than one period: %zu of %zu\n",
                            percentile(latencies, 50), percentile(latencies, 90), percentile(latencies, 99), worst,
                            late, latencies.size());
                std::printf("hand-over to handled by the window (ms): p50 %.2f  p90 %.2f  p99 %.2f\n",
                            percentile(queueDelays, 50), percentile(queueDelays, 90), percentile(queueDelays, 99));
                if (options.steps) {
                    gapProbe.timer.stop();
                    const std::vector<double>& gaps = gapProbe.gaps;
                    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
                    const auto over = [&gaps](double ms) {
                        return std::count_if(gaps.begin(), gaps.end(), [ms](double gap) { return gap > ms; });
                    };
                    std::printf("GUI thread, %d ms ticks while the frequency steps: longest gap %.0f ms; "
                                "p99 %.1f ms; gaps over 100 ms: %td, over 500 ms: %td\n",
                                GapProbe::kTickMs, longest, percentile(gaps, 99), over(100), over(500));
                }
                std::fflush(stdout);
                window.close();
            });
            sampler->start(std::max(1, std::min(10, options.seconds)) * 1000);
        });
    };
    const int code = runApplication(argc, argv, hooks);
    return failed ? 1 : code;
}
