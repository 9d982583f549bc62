// Cost of one replot of a full revolution: the scanner delivers up to 12
// revolutions a second and each one replots the plot on the GUI thread.
#include "Plot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cmath>

namespace {

// A room-like revolution of 2048 points (x = radians, y = mm).
QVector<QPointF> revolution()
{
    QVector<QPointF> points;
    points.reserve(2048);
    for (int i = 0; i < 2048; ++i) {
        const double a = i * 2.0 * M_PI / 2048;
        const double c = std::max(std::abs(std::cos(a)), 1e-9);
        const double s = std::max(std::abs(std::sin(a)), 1e-9);
        points.append(QPointF(a, std::min(6000.0 / c, 4000.0 / s) + 50.0 * std::sin(37.0 * a)));
    }
    return points;
}

// What the canvas paints for each revolution: background, grid, the 2048
// scan dots, base line and track ray.
void BM_ReplotRevolution(benchmark::State& state)
{
    Plot plot(nullptr, 2048);
    plot.resize(800, 800);
    plot.baseLine(1500);
    const QVector<QPointF> points = revolution();
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
    const QRectF canvas(0, 0, 800, 800);

    for (auto _ : state) {
        plot.updata(points, M_PI / 3, 3500);
        QPainter painter(&image);
        plot.drawCanvas(&painter, canvas);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("800x800 image, 2048 points");
}
BENCHMARK(BM_ReplotRevolution)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The whole widget as the window shows it: canvas plus labels and logo.
void BM_RenderPlotWidget(benchmark::State& state)
{
    Plot plot(nullptr, 2048);
    plot.resize(800, 800);
    const QVector<QPointF> points = revolution();
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        plot.updata(points, M_PI / 3, 3500);
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("800x800 widget with labels");
}
BENCHMARK(BM_RenderPlotWidget)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
