// Cost of one replot of a full revolution: the scanner delivers up to 12
// revolutions a second and each one replots the plot on the GUI thread.
//   plot_bench [--points=N[,N...]] [Google Benchmark options]
// --points: revolution sizes, each drawn by a plot built for that many points
// (default 2048,9000). BM_LiveRevolution is the window's case at the M7's
// fastest rate: 900 points (9 kHz at 10 Hz) in the window's 2048-point plot.
#include "Plot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWindowPlotCount = 2048;
constexpr int kLiveRevolutionPoints = 900;

// A room-like revolution (x = radians, y = mm).
QVector<QPointF> revolution(int count)
{
    QVector<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double a = i * 2.0 * M_PI / count;
        const double c = std::max(std::abs(std::cos(a)), 1e-9);
        const double s = std::max(std::abs(std::sin(a)), 1e-9);
        points.append(QPointF(a, std::min(6000.0 / c, 4000.0 / s) + 50.0 * std::sin(37.0 * a)));
    }
    return points;
}

// What the canvas paints for each revolution: background, grid, the scan
// dots, base line and track ray.
void replotRevolution(benchmark::State& state, int plotCount, int points)
{
    Plot plot(nullptr, plotCount);
    plot.resize(800, 800);
    plot.baseLine(1500);
    const QVector<QPointF> data = revolution(points);
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
    const QRectF canvas(0, 0, 800, 800);

    for (auto _ : state) {
        plot.updata(data, M_PI / 3, 3500);
        QPainter painter(&image);
        plot.drawCanvas(&painter, canvas);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(std::to_string(points) + " points in a " + std::to_string(plotCount) + "-point plot, 800x800");
}

// The whole widget as the window shows it: canvas plus labels and logo.
void renderPlotWidget(benchmark::State& state, int points)
{
    Plot plot(nullptr, points);
    plot.resize(800, 800);
    const QVector<QPointF> data = revolution(points);
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        plot.updata(data, M_PI / 3, 3500);
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(std::to_string(points) + " points, 800x800 widget with labels");
}

// Sizes from --points=N[,N...]; false for a malformed list.
bool takePointsOption(int& argc, char** argv, std::vector<int>* sizes)
{
    const char* const prefix = "--points=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0)
            continue;
        sizes->clear();
        const std::string list = argv[i] + std::strlen(prefix);
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = std::min(list.find(',', start), list.size());
            const int n = std::atoi(list.substr(start, end - start).c_str());
            if (n <= 0)
                return false;
            sizes->push_back(n);
            start = end + 1;
        }
        for (int k = i; k + 1 < argc; ++k)
            argv[k] = argv[k + 1];
        --argc;
        --i;
    }
    return !sizes->empty();
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> sizes{2048, 9000};
    if (!takePointsOption(argc, argv, &sizes)) {
        std::fprintf(stderr, "usage: %s [--points=N[,N...]] [benchmark options]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    for (int n : sizes) {
        benchmark::RegisterBenchmark(("BM_ReplotRevolution/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& state) { replotRevolution(state, n, n); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("BM_RenderPlotWidget/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& state) { renderPlotWidget(state, n); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    benchmark::RegisterBenchmark("BM_LiveRevolution", [](benchmark::State& state) {
        replotRevolution(state, kWindowPlotCount, kLiveRevolutionPoints);
    })->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
