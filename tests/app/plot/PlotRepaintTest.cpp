// The plot on screen: a replot that repaints only where the data was and is
// must leave the screen showing exactly what painting all of it shows, with
// nothing left behind of earlier revolutions, track rays or base lines.
#include "CanvasTiles.h"
#include "Plot.h"
#include "PolarCanvas.h"
#include "ProcessEventsUntil.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QtMath>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>

namespace {

using namespace std::chrono_literals;

// Shows a real Plot in a window, changes it, and compares the window's pixels with a fresh paint
// of the whole widget. An event filter of this type counts paint events, and the PlotRepaint
// fixture waits on that count: a test makes a change, calls painted(), and only then looks at the
// screen or the counts. Other tests measure how much was repainted, or that nothing was. The
// CanvasTiles test needs no window and checks the tile marking by itself.
class PaintCounter : public QObject
{
public:
    // The filter sees the event before the widget does; the base class returns false, so the
    // widget still gets to paint.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
    int paints = 0;
};

// Outline of a rectangular room seen from its centre, as azimuth and radius: size is half its
// width, 0.7 * size half its height. Each ray ends at the nearer wall, so with size 5000 and no
// turn the radius is 5000 at azimuth 0 and 3500 at a quarter turn.
QVector<QPointF> room(double size, double turn)
{
    QVector<QPointF> points;
    for (int i = 0; i < 900; ++i) {
        const double a = i * 2 * M_PI / 900;
        // The floor of 1e-9 keeps a ray parallel to a wall from dividing by zero; the other wall's
        // distance then wins the min.
        const double c = std::max(std::abs(std::cos(a + turn)), 1e-9);
        const double s = std::max(std::abs(std::sin(a + turn)), 1e-9);
        points.append(QPointF(a, std::min(size / c, 0.7 * size / s)));
    }
    return points;
}

// A fixed seed repeats the same points on each run of a build, so a failing step can be
// reproduced.
QVector<QPointF> scattered(int seed)
{
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> azimuth(0.0, 2 * M_PI);
    std::uniform_real_distribution<double> radius(0.0, 17000.0);
    QVector<QPointF> points;
    for (int i = 0; i < 300; ++i)
        points.append(QPointF(azimuth(rng), radius(rng)));
    return points;
}

class PlotRepaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plot = std::make_unique<Plot>(nullptr, 2048);
        plot->resize(640, 480);
        // Installed before show(), so the first paint is counted and the wait below can end.
        plot->canvas()->installEventFilter(&counter);
        plot->show();
        ASSERT_TRUE(processEventsUntil([&] { return plot->windowHandle() && plot->windowHandle()->isExposed(); }, 5s));
        ASSERT_TRUE(processEventsUntil([&] { return counter.paints > 0; }, 5s));
    }

    // Waits for the paint the change asked for.
    void painted()
    {
        // The count is taken after the change was made, so this works only while a change posts
        // its paint for later; one painted at once would already be counted and the wait would
        // time out.
        const int before = counter.paints;
        ASSERT_TRUE(processEventsUntil([&] { return counter.paints > before; }, 5s));
        // Lets paints still queued behind the first one land before the screen is read.
        QCoreApplication::processEvents();
    }

    QImage onScreen() const
    {
        return plot->windowHandle()->screen()->grabWindow(plot->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // grab() renders the widget anew, so leftovers on the screen cannot show up here. Both images
    // use the same format, so they can be compared directly.
    QImage paintedWhole() const
    {
        return plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Declared before plot and so destroyed after it: the filter outlives the canvas it watches.
    PaintCounter counter;
    std::unique_ptr<Plot> plot;
};

TEST_F(PlotRepaint, ScreenShowsWhatAWholePaintShows)
{
    // The steps build on each other in one plot, so each must also clear what the step before it
    // drew, such as the ray at 1.0 rad once it moves to 4.0.
    const struct {
        const char* name;
        std::function<void(Plot&)> change;
    } steps[] = {
        {"a room", [](Plot& p) { p.updata(room(5000, 0), 0, 0); }},
        {"a bigger room, turned", [](Plot& p) { p.updata(room(9000, 0.4), 0, 0); }},
        {"points everywhere", [](Plot& p) { p.updata(scattered(1), 0, 0); }},
        {"other points", [](Plot& p) { p.updata(scattered(2), 0, 0); }},
        {"a track ray", [](Plot& p) { p.updata(room(4000, 0.1), 1.0, 3800); }},
        {"the ray elsewhere", [](Plot& p) { p.updata(room(4000, 0.1), 4.0, 2500); }},
        {"a base line", [](Plot& p) { p.baseLine(1500); }},
        {"the base line below", [](Plot& p) { p.baseLine(-3000); }},
        {"no base line", [](Plot& p) { p.baseLine(0); }},
        {"an empty revolution", [](Plot& p) { p.updata({}, 0, 0); }},
        {"zoomed in", [](Plot& p) { p.zoom(QwtPointPolar(40, 3000), 0.3); }},
        {"a room while zoomed", [](Plot& p) { p.updata(room(3000, 0.2), 0, 0); }},
        {"another while zoomed", [](Plot& p) { p.updata(room(3500, 0.9), 2.0, 3000); }},
        {"whole view again", [](Plot& p) { p.unzoom(); }},
        {"a last room", [](Plot& p) { p.updata(room(6000, 0.3), 0, 0); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*plot);
        painted();
        EXPECT_TRUE(onScreen() == paintedWhole());
    }
}

// A replot after only the data changed repaints much less than the canvas.
TEST_F(PlotRepaint, NewDataRepaintsAroundItOnly)
{
    plot->updata(room(5000, 0), 0, 0);
    painted();
    QRegion repainted;
    struct RegionSpy : QObject {
        QRegion* seen;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                *seen |= static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } spy;
    spy.seen = &repainted;
    // Added after the first room is painted, so that larger repaint is not measured. The spy
    // returns false, which lets the fixture's counter see the same paint and painted() finish.
    plot->canvas()->installEventFilter(&spy);
    plot->updata(room(5000, 0.05), 0, 0);
    painted();
    plot->canvas()->removeEventFilter(&spy);

    const QRect canvas = plot->canvas()->contentsRect();
    int area = 0;
    // The rectangles of a QRegion do not overlap, so their areas can simply be added.
    for (const QRect& r : repainted)
        area += r.width() * r.height();
    EXPECT_LT(area, canvas.width() * canvas.height() / 2);
    // An empty region would pass the area check above without any repaint.
    EXPECT_FALSE(repainted.isEmpty());
}

// Texts set again as they are repaint nothing; a new text repaints its label.
TEST_F(PlotRepaint, UnchangedTextsRepaintNothing)
{
    plot->updata(room(5000, 0), 0, 0);
    plot->updateRate(QStringLiteral("4K"));
    plot->setFrequency(7.5);
    painted();
    PaintCounter labels;
    for (const char* name : {"readoutLabel", "rateLabel", "frequencyLabel"})
        plot->findChild<QWidget*>(QString::fromLatin1(name))->installEventFilter(&labels);
    const int canvasPaints = counter.paints;

    plot->updateRate(QStringLiteral("4K"));
    plot->setFrequency(7.5);
    // The condition is never true, so events run for the full 200 ms, giving an unwanted repaint
    // time to arrive.
    processEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(labels.paints, 0);
    EXPECT_EQ(counter.paints, canvasPaints);

    // Shows that the label counter does notice a repaint, so the zero above means something.
    plot->updateRate(QStringLiteral("9K"));
    EXPECT_TRUE(processEventsUntil([&] { return labels.paints > 0; }, 5s));
}

// The xor holds what lies in just one of the regions; empty means equal cover, however each is cut
// into rectangles.
bool sameArea(const QRegion& a, const QRegion& b)
{
    return a.xored(b).isEmpty();
}

// Tiles are 32 pixels wide and high, so 100 x 70 needs 4 columns and 3 rows, the last being 4 wide
// and 6 high. The small rectangle spans x 31.5 to 32.5 and marks columns 0 and 1. The segment at y
// 65 lies in row 2, but its reach crosses the border at 64 and marks row 1 too.
TEST(CanvasTiles, MarksEveryTileTheShapesReach)
{
    CanvasTiles tiles(QRect(0, 0, 100, 70));  // 4 x 3 tiles, the last ones cut
    EXPECT_EQ(tiles.columns(), 4);
    EXPECT_EQ(tiles.rows(), 3);
    tiles.mark(QRectF(31.5, 2, 1, 1));          // across the first column border
    tiles.markSegment(QPointF(90, 65), QPointF(500, 65), 1);  // from inside to far outside
    // The segment's tiles, with the reach of its width and half a step.
    for (const auto& [column, row, marked] : {std::tuple{0, 0, true}, {1, 0, true}, {2, 0, false}, {3, 0, false},
                                              {0, 1, false}, {2, 1, true}, {3, 1, true}, {1, 2, false},
                                              {2, 2, true}, {3, 2, true}})
        EXPECT_EQ(tiles.isMarked(column, row), marked) << column << "," << row;
    // The region stops at the canvas edge: the segment's block is 32 + 4 = 36 wide and 32 + 6 = 38
    // high.
    EXPECT_TRUE(sameArea(tiles.region(), QRegion(0, 0, 64, 32) | QRegion(64, 32, 36, 38)));

    CanvasTiles everything(QRect(0, 0, 100, 70));
    everything.mark(QRectF(std::nan(""), 0, 1, 1));  // nowhere known: all of it
    EXPECT_TRUE(sameArea(everything.region(), QRegion(0, 0, 100, 70)));
}

}  // namespace
