// A curve's symbols drawn the quick ways (a block symbol as rectangles, runs
// of equal points once) must paint exactly what the symbol paints by itself
// for every point.
#include "PolarCurve.h"
#include "PolarTransform.h"
#include "ScanData.h"
#include "SymbolStamp.h"

#include <gtest/gtest.h>

#include <qwt_scale_engine.h>
#include <qwt_symbol.h>

#include <QImage>
#include <QPainter>
#include <QtMath>

#include <functional>
#include <random>
#include <string>

namespace {

// make builds a new symbol at each call, because each user takes ownership: the curve in one test,
// a unique_ptr in the other.
struct SymbolCase {
    const char* name;
    std::function<QwtSymbol*()> make;
    QPainter::RenderHints hints;
};

QwtSymbol* scanSymbol()
{
    return new QwtSymbol(QwtSymbol::Rect, QBrush(Qt::white), QPen(Qt::white), QSize(2, 2));
}

QwtSymbol* trackSymbol()
{
    return new QwtSymbol(QwtSymbol::Rect, QBrush(Qt::cyan), QPen(Qt::white), QSize(3, 3));
}

QwtSymbol* roundSymbol()
{
    return new QwtSymbol(QwtSymbol::Ellipse, QBrush(Qt::yellow), QPen(Qt::red), QSize(5, 5));
}

const SymbolCase kSymbols[] = {
    {"scan rectangle", scanSymbol, {}},
    {"scan rectangle, antialiased", scanSymbol, QPainter::Antialiasing},
    {"track rectangle", trackSymbol, {}},
    {"ellipse", roundSymbol, {}},
    {"ellipse, antialiased", roundSymbol, QPainter::Antialiasing},
    {"wide block", [] { return new QwtSymbol(QwtSymbol::Rect, QBrush(Qt::green), QPen(Qt::green), QSize(6, 2)); }, {}},
};

// A revolution with points past the canvas on every side and runs of equal
// points inside and at the end, in a plot built for more points than it has.
ScanData* revolution()
{
    // The series reports 700 samples but stores 444: eleven of the 400 points are stored five
    // times, the others once. The remaining 256 samples repeat the first point, which gives the
    // long run at the end.
    auto* data = new ScanData(700);
    // The fixed seed gives the same points at every run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> azimuth(0.0, 2 * M_PI);
    // Reaches past the 1000 of the radial scale, which puts points beyond the canvas.
    std::uniform_real_distribution<double> radius(0.0, 1500.0);
    for (int i = 0; i < 400; ++i) {
        const QPointF p(azimuth(rng), radius(rng));
        const int repeats = i % 37 == 0 ? 5 : 1;
        for (int k = 0; k < repeats; ++k)
            data->samples.append(p);
    }
    return data;
}

QwtScaleDiv divided(double from, double to)
{
    return QwtLinearScaleEngine().divideScale(from, to, 8, 5);
}

TEST(PolarCurveSymbols, QuickDrawingPaintsWhatTheSymbolPaints)
{
    const QRectF canvas(0, 0, 300, 240);
    // The rectangle's fractional corner puts points between pixels, so the quick ways must also
    // round as the symbol does.
    const PolarTransform transform(QRectF(20.3, 0.6, 250, 250), divided(0, 360), divided(0, 1000), 0.4);
    for (const SymbolCase& c : kSymbols) {
        SCOPED_TRACE(c.name);
        PolarCurve curve;
        curve.setStyle(PolarCurve::NoCurve);
        curve.setSymbol(c.make());
        ScanData* data = revolution();
        curve.setData(data);

        QImage expected(canvas.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(QColor(13, 34, 97));
        // Both images start from the same fill, so a difference can come only from the symbols.
        QImage drawn = expected;
        {
            // transformSeries() writes one point per sample, so the buffer needs its full size
            // first. This side has no shortcuts: every point, repeated or off the canvas, goes to
            // the symbol.
            QPolygonF points(static_cast<int>(data->size()));
            transform.transformSeries(*data, data->size(), points.data());
            QPainter painter(&expected);
            painter.setRenderHints(c.hints);
            curve.symbol()->drawSymbols(&painter, points);
        }
        {
            // The block ends this painter before the images are compared.
            QPainter painter(&drawn);
            painter.setRenderHints(c.hints);
            curve.draw(&painter, transform, canvas);
        }
        EXPECT_TRUE(drawn == expected);
    }
}

// What the stamp makes of the plot's symbols.
TEST(PolarCurveSymbols, StampKnowsThePlotsSymbols)
{
    // A block needs one solid colour, which the cyan and white track symbol lacks, though painting
    // it twice changes nothing. The antialiased ellipse blends its edge pixels, and each repeat
    // would blend them further. Only blocks have pixels to compare, so the others leave the
    // rectangle empty.
    const struct {
        const char* name;
        std::function<QwtSymbol*()> make;
        QPainter::RenderHints hints;
        bool block;
        bool repeatsHarmlessly;
        QRect pixels;
    } cases[] = {
        {"scan rectangle: three by three white pixels", scanSymbol, {}, true, true, QRect(-1, -1, 3, 3)},
        {"track rectangle: two colours", trackSymbol, {}, false, true, QRect()},
        {"antialiased ellipse: partly covered pixels", roundSymbol, QPainter::Antialiasing, false, false, QRect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QwtSymbol> symbol(c.make());
        const SymbolStamp stamp(*symbol, c.hints);
        EXPECT_EQ(stamp.isBlock(), c.block);
        EXPECT_EQ(stamp.repeatsHarmlessly(), c.repeatsHarmlessly);
        if (!c.block)
            continue;
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QPolygonF at;
        at.append(QPointF(10.5, 9.4));  // rounds to (11, 9)
        stamp.drawBlocks(&painter, at);
        painter.end();
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // The three by three block moved to (11, 9) covers x 10 to 12 and y 8 to 10. Going
                // through the whole image also catches pixels painted outside it.
                const bool inside = c.pixels.translated(11, 9).contains(x, y);
                EXPECT_EQ(image.pixel(x, y) != qRgb(0, 0, 0), inside) << x << "," << y;
            }
        }
    }
}

}  // namespace
