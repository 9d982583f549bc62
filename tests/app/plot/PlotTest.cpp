// The scan plot as the main window uses it: scales, rotation and mirroring,
// labels, what a replot puts on the canvas, the mouse azimuth, zoom and pan.
#include "CalceData.h"
#include "LineData.h"
#include "Plot.h"
#include "PlotWindow.h"
#include "PolarCanvas.h"
#include "PolarCurve.h"
#include "PolarGrid.h"
#include "PolarPanner.h"
#include "PolarTransform.h"
#include "ScanData.h"

#include <gtest/gtest.h>

#include <qwt_legend_label.h>
#include <qwt_symbol.h>
#include <qwt_text_label.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QScreen>
#include <QWheelEvent>
#include <QtMath>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Opens the plot's parts to the tests.
class PlotProbe : public Plot
{
public:
    using Plot::Plot;
    using Plot::curves;
    using Plot::frequencyLabel;
    using Plot::grid;
    using Plot::lineData;
    using Plot::rateLabel;
    using Plot::readoutLabel;
    using Plot::scanData;
    using Plot::trackData;
};

const QColor kBackground(13, 34, 97);
// Covers the image of render() exactly, so canvas coordinates can be used as image pixels.
const QRectF kCanvas(0, 0, 800, 800);

// Each test gets a plot of its own, so a turn, a mirroring or a zoom in one test does not reach
// the next.
class PlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plot = std::make_unique<PlotProbe>(nullptr, 2048);
        plot->resize(800, 800);
    }

    // Paints through drawCanvas() into an image, so the plot need not be shown. The image holds
    // the plot's state at the call and has to be rendered again after a change.
    QImage render() const
    {
        QImage image(800, 800, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        plot->drawCanvas(&painter, kCanvas);
        return image;
    }

    // Canvas pixel of a polar value in the 800 x 800 rendering.
    QPointF pixelOf(double azimuthDegrees, double radius) const
    {
        // The transform is fetched at each call, so a pixel taken before a zoom or a mirroring no
        // longer fits the plot after it.
        return plot->polarTransform(kCanvas).transform(QwtPointPolar(azimuthDegrees, radius));
    }

    double degrees(double radians) const { return radians * 180.0 / M_PI; }
    double originDegrees() const { return degrees(plot->azimuthOrigin()); }

    std::unique_ptr<PlotProbe> plot;
};

// True when the colour is found within reach pixels of p.
bool colourNear(const QImage& image, const QPointF& p, const QColor& colour, int reach = 1)
{
    // Rounds the point to a pixel and searches the square of side 2 x reach + 1 around it: nine
    // pixels for reach 1, a single one for reach 0. Colours must match exactly, so a blended pixel
    // does not count. Pixels off the image are skipped, which makes a point far outside it give
    // false.
    const QPoint c = p.toPoint();
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint q = c + QPoint(dx, dy);
            if (image.rect().contains(q) && image.pixelColor(q) == colour)
                return true;
        }
    }
    return false;
}

// Brings an angle into one turn. fmod keeps the sign of its argument, so -0.25 stays -0.25 and
// needs the added 360 to become 359.75. A negative value too small to change 360 gives 360 itself,
// which angularDistance() turns into 0.
double wrapDegrees(double d)
{
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// The shorter way round between two angles, at most 180. For 359.75 and 0 the wrapped difference
// is 359.75 and the result 0.25, so values on either side of north compare as neighbours.
double angularDistance(double a, double b)
{
    const double d = wrapDegrees(a - b);
    return std::min(d, 360.0 - d);
}

TEST_F(PlotTest, BuildsTheScalesOriginAndBackground)
{
    const QwtScaleDiv* azimuth = plot->scaleDiv(Polar::Azimuth);
    // The lower bound is above the upper one on purpose: the azimuth scale runs backwards, which
    // makes azimuths grow clockwise on screen. The ticks therefore descend as well, and mirror()
    // is expected to turn both round.
    EXPECT_EQ(azimuth->lowerBound(), 360.0);
    EXPECT_EQ(azimuth->upperBound(), 0.0);
    EXPECT_EQ(azimuth->ticks(QwtScaleDiv::MajorTick), (QList<double>{360, 300, 240, 180, 120, 60, 0}));
    const QwtScaleDiv* radius = plot->scaleDiv(Polar::Radius);
    EXPECT_EQ(radius->lowerBound(), 0.0);
    EXPECT_EQ(radius->upperBound(), 16000.0);
    // The origin is in radians, counterclockwise from the right, so pi/2 puts azimuth 0 at the
    // top. The PlotRender cases check the same on pixels.
    EXPECT_DOUBLE_EQ(plot->azimuthOrigin(), M_PI / 2);
    EXPECT_EQ(plot->plotBackground(), QBrush(kBackground, Qt::SolidPattern));
    EXPECT_TRUE(plot->autoReplot());
    EXPECT_EQ(plot->getCount(), 2048);
    EXPECT_EQ(plot->getAngle(), 0.0);
}

TEST_F(PlotTest, HasTheThreeCurvesWithTheirStylesPensAndSymbols)
{
    struct Expected {
        const char* key;
        const char* title;
        PolarCurve::CurveStyle style;
        QPen pen;
        QSize symbolSize;
        QColor symbolBrush;
        // Compared by address: the curve must draw from the very series object that the plot
        // fills, not from one with equal contents.
        const QwtSeriesData<QwtPointPolar>* data;
    };
    const Expected expected[] = {
        {"scan", "Scan", PolarCurve::NoCurve, QPen(Qt::white, 2), QSize(2, 2), Qt::white, plot->scanData},
        {"line", "Line", PolarCurve::Lines, QPen(Qt::red, 2), QSize(3, 3), Qt::cyan, plot->lineData},
        {"track", "Track", PolarCurve::Lines, QPen(Qt::red, 1), QSize(3, 3), Qt::cyan, plot->trackData},
    };
    ASSERT_EQ(plot->curves.size(), 3);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const PolarCurve* curve = plot->curves.value(QString::fromLatin1(e.key));
        // A missing key gives a null curve, and the lines below dereference it, so the test has to
        // stop here.
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->plot(), plot.get());
        EXPECT_EQ(curve->title().text(), QString::fromLatin1(e.title));
        EXPECT_EQ(curve->style(), e.style);
        EXPECT_EQ(curve->pen(), e.pen);
        ASSERT_NE(curve->symbol(), nullptr);
        EXPECT_EQ(curve->symbol()->style(), QwtSymbol::Rect);
        EXPECT_EQ(curve->symbol()->size(), e.symbolSize);
        EXPECT_EQ(curve->symbol()->brush().color(), e.symbolBrush);
        EXPECT_EQ(curve->symbol()->pen().color(), QColor(Qt::white));
        EXPECT_EQ(curve->data(), e.data);
    }
    EXPECT_EQ(plot->scanData->size(), 2048u);
}

TEST_F(PlotTest, GridShowsTheAzimuthRightAndTopAxes)
{
    EXPECT_TRUE(plot->grid->isAxisVisible(Polar::AxisAzimuth));
    EXPECT_FALSE(plot->grid->isAxisVisible(Polar::AxisLeft));
    EXPECT_TRUE(plot->grid->isAxisVisible(Polar::AxisRight));
    EXPECT_TRUE(plot->grid->isAxisVisible(Polar::AxisTop));
    EXPECT_FALSE(plot->grid->isAxisVisible(Polar::AxisBottom));
    for (int scaleId : {Polar::Azimuth, Polar::Radius}) {
        EXPECT_TRUE(plot->grid->isGridVisible(scaleId));
        EXPECT_TRUE(plot->grid->isMinorGridVisible(scaleId));
    }
    EXPECT_TRUE(plot->grid->testGridAttribute(PolarGrid::AutoScaling));
}

// Angles are in degrees for reading; the test converts the start to radians for the plot and the
// result back.
struct RotationCase {
    const char* name;
    double startDegrees;
    bool clockwise;
    double expectedDegrees;
};

// A turn lands on a multiple of 0.25 even from a start between two of them: 10.1 counts as 10.0,
// so one step gives 10.25 counterclockwise and 9.75 clockwise. The wrapping cases cross 0 in both
// directions.
const RotationCase kRotations[] = {
    {"ccw_from_90", 90, false, 90.25},
    {"cw_from_90", 90, true, 89.75},
    {"cw_wraps_below_0", 0, true, 359.75},
    {"ccw_wraps_past_360", 359.75, false, 0},
    {"cw_to_0", 0.25, true, 0},
    {"ccw_from_270", 270, false, 270.25},
    {"ccw_snaps_to_quarter", 10.1, false, 10.25},
    {"cw_snaps_to_quarter", 10.1, true, 9.75},
};

// GoogleTest finds this overload by argument type and prints the case's name in messages; without
// it the struct would appear as raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlotRotation : public PlotTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(PlotRotation, TurnsTheOriginByAQuarterDegree)
{
    const RotationCase& c = GetParam();
    plot->setAzimuthOrigin(c.startDegrees * M_PI / 180.0);
    if (c.clockwise)
        plot->ClockwiseRotate();
    else
        plot->rotate();
    // Compared round the circle, since an origin expected at 0 may come out a rounding error below
    // 360. The two checks after it pin the stored range: 0 is allowed, a full turn is not.
    EXPECT_LT(angularDistance(originDegrees(), c.expectedDegrees), 1e-9) << originDegrees();
    EXPECT_GE(plot->azimuthOrigin(), 0.0);
    EXPECT_LT(plot->azimuthOrigin(), 2 * M_PI);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and no duplicates. Keep to that when adding a case.
INSTANTIATE_TEST_SUITE_P(Cases, PlotRotation, ::testing::ValuesIn(kRotations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotTest, AFullTurnOfQuarterStepsComesBackWithoutDrift)
{
    // 1440 steps of 0.25 degrees make 360, which leads back to the 90 of the start. The 1441 steps
    // the other way are a full turn and one step more, hence 89.75.
    for (int i = 0; i < 1440; ++i)
        plot->rotate();
    EXPECT_LT(angularDistance(originDegrees(), 90), 1e-9);
    for (int i = 0; i < 1441; ++i)
        plot->ClockwiseRotate();
    EXPECT_LT(angularDistance(originDegrees(), 89.75), 1e-9);
}

TEST_F(PlotTest, MirrorReversesTheAzimuthScaleAndTwiceRestoresIt)
{
    // A copy, not the pointer: mirror() changes the plot's scale, and through a pointer the last
    // check could end up comparing the scale with itself.
    const QwtScaleDiv built = *plot->scaleDiv(Polar::Azimuth);
    plot->mirror();
    const QwtScaleDiv* mirrored = plot->scaleDiv(Polar::Azimuth);
    EXPECT_EQ(mirrored->lowerBound(), 0.0);
    EXPECT_EQ(mirrored->upperBound(), 360.0);
    EXPECT_EQ(mirrored->ticks(QwtScaleDiv::MajorTick), (QList<double>{0, 60, 120, 180, 240, 300, 360}));
    plot->mirror();
    EXPECT_EQ(*plot->scaleDiv(Polar::Azimuth), built);
}

// The label goes by size and not by sign: 1, 0 and -0.5 hide it, while -6.5 is shown like 7.
// Hiding leaves the text alone, so the hidden cases still expect the 7 set before.
struct FrequencyCase {
    const char* name;
    double frequency;
    bool shown;
    const char* text;  // after a previous setFrequency(7.0)
};

const FrequencyCase kFrequencies[] = {
    {"one_hides", 1.0, false, "7"},
    {"minus_half_hides", -0.5, false, "7"},
    {"zero_hides", 0.0, false, "7"},
    {"seven", 7.0, true, "7"},
    {"ten_and_a_quarter", 10.25, true, "10.25"},
    {"negative_large_shows", -6.5, true, "-6.5"},
};

void PrintTo(const FrequencyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlotFrequency : public PlotTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(PlotFrequency, ShowsTheFrequencyOrHidesTheLabelKeepingItsText)
{
    const FrequencyCase& c = GetParam();
    // isVisible() is true only when the parents are shown too, so without this line every case
    // would report a hidden label.
    plot->show();
    plot->setFrequency(7.0);
    plot->setFrequency(c.frequency);
    EXPECT_EQ(plot->frequencyLabel->isVisible(), c.shown);
    EXPECT_EQ(plot->frequencyLabel->text().text(), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlotFrequency, ::testing::ValuesIn(kFrequencies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotTest, FrequencyLabelStartsEmptyAndAppearsWithThePlot)
{
    EXPECT_TRUE(plot->frequencyLabel->text().text().isEmpty());
    plot->show();
    EXPECT_TRUE(plot->frequencyLabel->isVisible());
}

TEST_F(PlotTest, ReadoutShowsThePlaceholderThenTheTrackedPoint)
{
    const QString placeholder = QString::fromUtf8("角度: 000.0000 | 距离: 00000");
    EXPECT_EQ(plot->readoutLabel->text().text(), placeholder);
    EXPECT_EQ(plot->readoutLabel->text().renderFlags(), int(Qt::AlignLeft | Qt::TextWordWrap));

    // The angle goes in as radians and is shown in degrees with six significant digits: pi/2 reads
    // 90, and 1.0, which is 57.29577..., reads 57.2958. The point of the revolution has no part in
    // the text.
    plot->updata({QPointF(1.0, 1234.5)}, M_PI / 2, 8000);
    EXPECT_EQ(plot->readoutLabel->text().text(), QString::fromUtf8("角度: 90 | 距离: 8000"));
    plot->updata({}, 1.0, 1234.5);
    EXPECT_EQ(plot->readoutLabel->text().text(), QString::fromUtf8("角度: 57.2958 | 距离: 1234.5"));
    // A tracked point at zero reads as plain zeros and so stays distinct from the padded
    // placeholder.
    plot->updata({}, 0, 0);
    EXPECT_EQ(plot->readoutLabel->text().text(), QString::fromUtf8("角度: 0 | 距离: 0"));
    EXPECT_EQ(plot->readoutLabel->text().renderFlags(), int(Qt::AlignLeft | Qt::TextWordWrap));
    // isHidden() and not isVisible(), because the plot itself is not shown in this test; it asks
    // only whether the label was hidden explicitly.
    EXPECT_FALSE(plot->readoutLabel->isHidden());

    // A language change brings back the placeholder. sendEvent() delivers at once, so the label
    // can be read on the next line.
    QEvent languageChange(QEvent::LanguageChange);
    QApplication::sendEvent(plot.get(), &languageChange);
    EXPECT_EQ(plot->readoutLabel->text().text(), placeholder);
    // The same point again after the placeholder: shown again.
    plot->updata({}, 0, 0);
    EXPECT_EQ(plot->readoutLabel->text().text(), QString::fromUtf8("角度: 0 | 距离: 0"));
}

TEST_F(PlotTest, UpdataFeedsTheScanAndTrackSeries)
{
    const QVector<QPointF> revolution{QPointF(0.5, 100), QPointF(1.5, 200)};
    plot->updata(revolution, M_PI, 4321);
    EXPECT_EQ(plot->scanData->samples, revolution);
    ASSERT_EQ(plot->trackData->samples.size(), 2);
    // The track starts at the pole and ends at the tracked point; joined by the curve's Lines
    // style, the two make the ray. The end point's azimuth has been converted to degrees.
    EXPECT_EQ(plot->trackData->samples[0], QwtPointPolar(0, 0));
    EXPECT_NEAR(plot->trackData->samples[1].azimuth(), 180, 1e-12);
    EXPECT_EQ(plot->trackData->samples[1].radius(), 4321);
}

TEST_F(PlotTest, RateLabelShowsTheRateText)
{
    EXPECT_EQ(plot->rateLabel->text().text(), QStringLiteral("4K"));
    plot->updateRate(QStringLiteral("8K"));
    EXPECT_EQ(plot->rateLabel->text().text(), QStringLiteral("8K"));
    EXPECT_FALSE(plot->rateLabel->isHidden());
    EXPECT_EQ(plot->rateLabel->text().renderFlags(), int(Qt::AlignLeft | Qt::TextWordWrap));
}

// Sized from the screen (a maximised window), placed in the plot's own
// corners: in a window smaller than the screen the rate and the logo stay in
// sight, and they follow every resize.
TEST_F(PlotTest, LabelsAndLogoAreSizedFromTheScreenAndFollowThePlotsSize)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The shorter screen side sets the label sizes, by integer division: on an 800 x 600 screen m
    // is 600, m / 12 is 50 and m / 6 is 100.
    const int m = std::min(screen.width(), screen.height());
    const auto* logo = plot->findChild<QwtLegendLabel*>(QStringLiteral("logoLabel"));
    ASSERT_NE(logo, nullptr);
    // Stops here because a null icon has width and height 0 and would pass the size limits further
    // down.
    ASSERT_FALSE(logo->icon().isNull()) << "logo resource not found";
    plot->show();

    const QSize sizes[] = {{800, 800}, {400, 300}, {1200, 900}, {500, 700}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        plot->resize(size);
        const int w = plot->width();
        const int h = plot->height();
        // The positions below are worked out from this size, so the test gives up if the window
        // did not take it.
        ASSERT_EQ(plot->size(), size);

        EXPECT_EQ(plot->readoutLabel->pos(), QPoint(0, 0));
        EXPECT_EQ(plot->readoutLabel->width(), 2 * plot->readoutLabel->sizeHint().width());
        EXPECT_EQ(plot->readoutLabel->font().pixelSize(), 20);

        EXPECT_EQ(plot->rateLabel->height(), m / 12);
        // The label's top is 1.75 label heights above the lower edge, and int() drops the
        // fraction: with a plot height of 600 and labels of 50 it is 512.5, so 512, and the label
        // ends 38 pixels above the edge.
        EXPECT_EQ(plot->rateLabel->pos(), QPoint(0, int(h - 1.75 * (m / 12))));
        EXPECT_EQ(plot->rateLabel->font().pixelSize(), 40);

        // Height m/12; wide enough for a frequency such as "10.25" at top centre.
        const int freqWidth = plot->frequencyLabel->width();
        EXPECT_EQ(plot->frequencyLabel->height(), m / 12);
        EXPECT_GE(freqWidth, m / 12);
        EXPECT_GE(freqWidth, QFontMetrics(plot->frequencyLabel->font()).horizontalAdvance(QStringLiteral("10.25")));
        // 0.6 of the width lies left of the middle, so the label sits a little left of centre: 100
        // pixels wide in a plot of 800 it would start at 340. w / 2 is an integer division and
        // drops half a pixel for odd widths.
        EXPECT_EQ(plot->frequencyLabel->pos(), QPoint(int(w / 2 - 0.6 * freqWidth), 0));
        EXPECT_EQ(plot->frequencyLabel->font().pixelSize(), 40);
        EXPECT_EQ(plot->frequencyLabel->text().renderFlags(), int(Qt::AlignVCenter | Qt::TextWordWrap));

        EXPECT_EQ(logo->size(), QSize(m / 6, m / 12));
        // The logo keeps a fifth of its width free at the right: 800 - 1.2 x 100 = 680. Its top is
        // level with the rate label's.
        EXPECT_EQ(logo->pos(), QPoint(int(w - 1.2 * (m / 6)), int(h - 1.75 * (m / 12))));
        EXPECT_LE(logo->icon().width(), m / 6);
        EXPECT_LE(logo->icon().height(), m / 12);

        // Whatever the size, the rate and the logo are inside the plot.
        EXPECT_TRUE(plot->rect().contains(plot->rateLabel->geometry())) << plot->rateLabel->geometry().y();
        EXPECT_TRUE(plot->rect().contains(logo->geometry()));
    }

    // The plain numbers hold for this screen size only; on other screens the formulas above are
    // the whole check.
    if (screen.size() == QSize(800, 600)) {  // Qt's offscreen screen
        plot->resize(800, 600);
        EXPECT_EQ(plot->rateLabel->pos(), QPoint(0, 512));
        EXPECT_EQ(logo->geometry(), QRect(680, 512, 100, 50));
        plot->resize(400, 300);
        EXPECT_EQ(plot->rateLabel->pos(), QPoint(0, 212));
        EXPECT_EQ(logo->geometry(), QRect(280, 212, 100, 50));
    }
}

// What a dialog should leave in sight: the revolution's dots and the pole,
// within the plot.
TEST_F(PlotTest, DrawnScanRectCoversTheRevolutionAndThePole)
{
    plot->show();
    const PolarTransform transform = plot->polarTransform();
    const QPoint pole = transform.transform(QwtPointPolar(0, 0)).toPoint();
    // Before any revolution arrives the rectangle is just the pole with the size of a dot around
    // it.
    QRect drawn = plot->drawnScanRect();
    EXPECT_TRUE(drawn.contains(pole));
    EXPECT_LE(drawn.width(), 8);
    EXPECT_LE(drawn.height(), 8);

    const QVector<QPointF> revolution{QPointF(0.0, 5000), QPointF(M_PI / 2, 3000), QPointF(M_PI, 1000),
                                      QPointF(3 * M_PI / 2, 2000)};
    plot->updata(revolution, 0, 0);
    drawn = plot->drawnScanRect();
    // Starts as the single pixel of the pole and grows by the pixel of each dot, so it ends as the
    // smallest rectangle the result may have. The check after the loop gives the largest, four
    // pixels more on each side.
    QRect expected(pole, QSize(1, 1));
    for (const QPointF& p : revolution) {
        // The revolution holds radians, the transform takes degrees.
        const QPoint pixel = transform.transform(QwtPointPolar(p.x() * 180 / M_PI, p.y())).toPoint();
        EXPECT_TRUE(drawn.contains(pixel)) << pixel.x() << "," << pixel.y();
        expected |= QRect(pixel, QSize(1, 1));
    }
    // No more than the dots' own size around them.
    EXPECT_TRUE(expected.adjusted(-4, -4, 4, 4).contains(drawn));

    // Dots far out are cut at the plot's edge.
    plot->updata({QPointF(0.0, 16000), QPointF(M_PI, 16000)}, 0, 0);
    // A factor of 0.25 shows a quarter of the range, so dots at 16000 lie far above and below the
    // plot and the rectangle has to be clipped.
    plot->zoom(QwtPointPolar(0, 0), 0.25);
    EXPECT_EQ(plot->drawnScanRect(), plot->drawnScanRect().intersected(plot->rect()));
    EXPECT_TRUE(plot->rect().contains(plot->drawnScanRect()));
}

struct DotCase {
    const char* name;
    double originDegrees;
    bool mirrored;
    double angle;      // radians, as the main window passes it
    double distance;   // mm
    QPointF direction; // unit vector on screen, y down
};

// Directions are worked out by hand. With the origin up and clockwise azimuths, x is sin and y is
// -cos: 210 degrees gives -0.5 and 0.866. Mirroring changes the sign of x, and an origin of 270
// turns the picture upside down, so 90 lies to the left.
const DotCase kDots[] = {
    {"up_cw_90_right", 90, false, M_PI / 2, 8000, {1, 0}},
    {"up_cw_0_up", 90, false, 0, 12000, {0, -1}},
    {"up_cw_210", 90, false, 7 * M_PI / 6, 6000, {-0.5, std::sqrt(3) / 2}},
    {"up_ccw_90_left", 90, true, M_PI / 2, 8000, {-1, 0}},
    {"down_cw_90_left", 270, false, M_PI / 2, 8000, {-1, 0}},
    {"down_cw_0_down", 270, false, 0, 5000, {0, 1}},
};

void PrintTo(const DotCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlotRender : public PlotTest, public ::testing::WithParamInterface<DotCase> {};

TEST_P(PlotRender, SingleScanPointLightsItsPixel)
{
    const DotCase& c = GetParam();
    plot->setAzimuthOrigin(c.originDegrees * M_PI / 180.0);
    if (c.mirrored)
        plot->mirror();
    plot->updata({QPointF(c.angle, c.distance)}, 0, 0);
    const QImage image = render();

    // Independent of the transform: the pole is the canvas centre and 16000 mm
    // reaches the plot rectangle's border.
    const QRectF plotRect = plot->polarTransform(kCanvas).plotRect();
    EXPECT_EQ(plotRect.center(), kCanvas.center());
    // Half the plot rectangle's width stands for 16000 mm, so 8000 mm is a quarter of the width
    // away from the centre.
    const double pixels = c.distance / 16000.0 * 0.5 * plotRect.width();
    const QPointF expected = kCanvas.center() + pixels * c.direction;

    EXPECT_TRUE(colourNear(image, expected, Qt::white)) << expected.x() << "," << expected.y();
    // The point opposite must stay free of white, which catches a reversed direction. The wider
    // reach makes this check the stricter one.
    EXPECT_FALSE(colourNear(image, kCanvas.center() - pixels * c.direction, Qt::white, 2));
    // Nothing but background in a spot away from grid and points.
    EXPECT_EQ(image.pixelColor(pixelOf(45, 5000).toPoint()), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlotRender, ::testing::ValuesIn(kDots),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotTest, ShortRevolutionDrawsNoStrayPointAtThePole)
{
    // One point in a series of 2048: ScanData gives the first point for the other 2047 samples, so
    // they all fall on the same spot.
    plot->updata({QPointF(M_PI / 2, 8000)}, 0, 0);
    const QImage image = render();
    EXPECT_FALSE(colourNear(image, kCanvas.center() + QPointF(40, 40), Qt::white, 3));
}

TEST_F(PlotTest, TrackRayRunsFromThePoleToThePointUnderTheMouse)
{
    plot->updata({}, M_PI / 2, 8000);
    const QImage image = render();
    // Half way along the ray there is no symbol, only the one pixel wide red pen, so this pixel
    // shows that the ray really starts at the pole. The cyan below is the symbol at the tracked
    // end, and nothing red may follow beyond it.
    EXPECT_TRUE(colourNear(image, pixelOf(90, 4000), Qt::red, 0));
    EXPECT_TRUE(colourNear(image, pixelOf(90, 8000), Qt::cyan, 1));
    EXPECT_FALSE(colourNear(image, pixelOf(90, 12000), Qt::red, 2));
}

TEST_F(PlotTest, BaseLineIsDrawnOnTheSideItsSignSays)
{
    const double px = 0.5 * plot->polarTransform(kCanvas).plotRect().width() * 3000.0 / 16000.0;
    // The line is horizontal while azimuth 0 points up, so it has the same height 30 pixels to the
    // side. The offset keeps the check clear of the symbol in the middle of the line.
    const QPointF above = kCanvas.center() + QPointF(30, -px);
    const QPointF below = kCanvas.center() + QPointF(30, px);

    plot->baseLine(3000);
    QImage image = render();
    EXPECT_TRUE(colourNear(image, above, Qt::red, 1));
    EXPECT_FALSE(colourNear(image, below, Qt::red, 2));

    plot->baseLine(-3000);
    image = render();
    EXPECT_TRUE(colourNear(image, below, Qt::red, 1));
    EXPECT_FALSE(colourNear(image, above, Qt::red, 2));

    // At height 0 the line runs through the pole and leaves both places.
    plot->baseLine(0);
    image = render();
    EXPECT_FALSE(colourNear(image, above, Qt::red, 2));
    EXPECT_FALSE(colourNear(image, below, Qt::red, 2));
}

TEST_F(PlotTest, ShowGridHidesAndShowsTheRings)
{
    // 4000 is a multiple of the 2000 mm ring step, and 45 degrees lies between the major rays at 0
    // and 60, so the grey found here belongs to a ring.
    const QPointF onRing = pixelOf(45, 4000);
    EXPECT_TRUE(colourNear(render(), onRing, Qt::darkGray, 1));
    plot->showGrid(false);
    EXPECT_FALSE(colourNear(render(), onRing, Qt::darkGray, 1));
    plot->showGrid(true);
    EXPECT_TRUE(colourNear(render(), onRing, Qt::darkGray, 1));
}

TEST_F(PlotTest, BackgroundFollowsTheSkin)
{
    plot->setPlotBackground(QBrush(Qt::black));
    EXPECT_EQ(render().pixelColor(pixelOf(45, 5000).toPoint()), QColor(Qt::black));
}

TEST_F(PlotTest, MouseMoveStoresTheAzimuthUnderTheMouse)
{
    // transform() gives canvas coordinates, but the event goes to the plot, so the position has to
    // be mapped to the plot first.
    const QPoint pos = plot->canvas()->mapTo(plot.get(), plot->canvas()->transform(QwtPointPolar(90, 8000)));
    QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot.get(), &move);
    // The position is a whole pixel, which costs some accuracy: half a pixel at a distance of 200
    // is 0.0025 radians.
    EXPECT_NEAR(plot->getAngle(), M_PI / 2, 0.01);

    plot->mirror();
    // The same event at the same pixel: on the reversed scale 90 degrees becomes 360 - 90 = 270.
    QApplication::sendEvent(plot.get(), &move);
    EXPECT_NEAR(plot->getAngle(), 3 * M_PI / 2, 0.01);

    const QPoint up = plot->canvas()->mapTo(plot.get(), plot->canvas()->transform(QwtPointPolar(0, 8000)));
    QMouseEvent moveUp(QEvent::MouseMove, up, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot.get(), &moveUp);
    const double a = plot->getAngle();
    // Rounding to a pixel may fall on either side of north, so an angle just above 0 and one just
    // below a full turn are both right.
    EXPECT_TRUE(a < 0.01 || a > 2 * M_PI - 0.01) << a;
}

TEST_F(PlotTest, MouseMovesOverTheCanvasReachThePlot)
{
    const QPoint onCanvas = plot->canvas()->transform(QwtPointPolar(180, 8000));
    // This event goes to the canvas itself, so its position stays in canvas coordinates, and the
    // plot must still learn the angle.
    QMouseEvent move(QEvent::MouseMove, onCanvas, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot->canvas(), &move);
    EXPECT_NEAR(plot->getAngle(), M_PI, 0.01);
}

TEST_F(PlotTest, WheelZoomsAroundTheViewAndBackToTheWholeDiagram)
{
    // Qt counts the wheel in eighths of a degree, and 120 is one notch of a common mouse.
    auto wheel = [&](int delta) {
        const QPointF centre(400, 400);
        QWheelEvent event(centre, centre, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot->canvas(), &event);
    };
    // A negative notch multiplies the factor by 0.9, and a smaller factor means a closer view:
    // 0.9, then 0.81.
    wheel(-120);
    EXPECT_NEAR(plot->zoomFactor(), 0.9, 1e-12);
    wheel(-120);
    EXPECT_NEAR(plot->zoomFactor(), 0.81, 1e-12);
    wheel(120);
    wheel(120);
    // Two notches undo the zoom; the third shows that the factor stops at 1.0. It must be exactly
    // 1 with the position reset, hence the exact comparisons.
    wheel(120);
    EXPECT_EQ(plot->zoomFactor(), 1.0);
    EXPECT_EQ(plot->zoomPos(), QwtPointPolar());
}

TEST_F(PlotTest, ZoomingInDividesTheRingsFiner)
{
    const auto ringStep = [&] {
        const QwtScaleDiv div = plot->grid->radialGridDiv(plot->polarTransform(kCanvas), kCanvas);
        const QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
        // With fewer than two ticks there is no step. The 0 avoids reading past the list and makes
        // the check for a positive step fail.
        return ticks.size() < 2 ? 0.0 : ticks[1] - ticks[0];
    };
    EXPECT_EQ(ringStep(), 2000.0);
    plot->zoom(QwtPointPolar(), 0.1);
    const double zoomed = ringStep();
    EXPECT_GT(zoomed, 0.0);
    EXPECT_LE(zoomed, 500.0);
    plot->unzoom();
    EXPECT_EQ(ringStep(), 2000.0);
}

TEST_F(PlotTest, PanningMovesTheZoomedView)
{
    auto* panner = plot->findChild<PolarPanner*>();
    ASSERT_NE(panner, nullptr);
    plot->zoom(QwtPointPolar(), 0.5);
    const QPointF centre = QRectF(plot->canvas()->contentsRect()).center();
    // Taken before the pan: the value now 100 pixels left of the centre is the one that a pan of
    // 100 to the right must bring to the centre.
    const QwtPointPolar before = plot->polarTransform().invTransform(centre - QPointF(100, 0));

    emit panner->panned(100, 0);

    const QPointF now = plot->polarTransform().transform(before);
    EXPECT_NEAR(now.x(), centre.x(), 1e-6);
    EXPECT_NEAR(now.y(), centre.y(), 1e-6);
    EXPECT_EQ(plot->zoomFactor(), 0.5);
}

// The drawing commands of a paint replayed onto an image: nothing is taken
// from a picture kept from an earlier paint, everything is drawn.
QImage renderDrawn(const Plot& plot, const QRectF& canvas)
{
    QPicture picture;
    QPainter recorder(&picture);
    plot.drawCanvas(&recorder, canvas);
    // The recording has to be ended before it is played.
    recorder.end();
    // The image reaches to the canvas's lower right corner, so a canvas at (30, 20) of 640 x 480
    // gets 670 x 500 pixels and lies at its own offset.
    QImage image(canvas.bottomRight().toPoint().x(), canvas.bottomRight().toPoint().y(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    picture.play(&painter);
    return image;
}

// Paints straight onto an image, where the plot may use its kept background. Size and fill match
// renderDrawn(), so the two results can be compared pixel by pixel.
QImage renderOnImage(const Plot& plot, const QRectF& canvas)
{
    QImage image(canvas.bottomRight().toPoint().x(), canvas.bottomRight().toPoint().y(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    plot.drawCanvas(&painter, canvas);
    return image;
}

int differentPixels(const QImage& a, const QImage& b)
{
    // Images of different size count as different in all pixels, which keeps them above a small
    // limit.
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

// The background and grid kept between paints must look exactly like
// drawing them, after every change that moves or restyles them.
TEST_F(PlotTest, KeptBackgroundLooksExactlyLikeDrawingIt)
{
    QVector<QPointF> points;
    // 900 points round the full circle with radii climbing from 3000 to 3980 in steps of 20, over
    // and over.
    for (int i = 0; i < 900; ++i)
        points.append(QPointF(i * 2 * M_PI / 900, 3000 + 20 * (i % 50)));
    plot->updata(points, M_PI / 3, 3500);
    plot->baseLine(1500);
    // The steps add up on one plot: the radial scale, for instance, changes on a turned and
    // mirrored plot with a black background. Moving or removing a step alters what the later ones
    // test.
    const struct {
        const char* name;
        std::function<void(PlotProbe&)> change;
    } steps[] = {
        {"as built", [](PlotProbe&) {}},
        {"turned", [](PlotProbe& p) { p.rotate(); }},
        {"mirrored", [](PlotProbe& p) { p.mirror(); }},
        {"zoomed", [](PlotProbe& p) { p.zoom(QwtPointPolar(30, 4000), 0.25); }},
        {"panned", [](PlotProbe& p) { p.zoom(QwtPointPolar(200, 9000), 0.25); }},
        {"unzoomed", [](PlotProbe& p) { p.unzoom(); }},
        {"grid hidden", [](PlotProbe& p) { p.showGrid(false); }},
        {"grid shown", [](PlotProbe& p) { p.showGrid(true); }},
        {"other skin", [](PlotProbe& p) { p.setPlotBackground(QBrush(Qt::black)); }},
        {"radial scale", [](PlotProbe& p) { p.setScale(Polar::Radius, 0, 8000, 0); }},
        {"axis font", [](PlotProbe& p) { p.grid->setAxisFont(Polar::AxisAzimuth, QFont(QString(), 17)); }},
        {"axis hidden", [](PlotProbe& p) { p.grid->showAxis(Polar::AxisTop, false); }},
        {"ring pen", [](PlotProbe& p) { p.grid->setMajorGridPen(Polar::Radius, QPen(Qt::yellow)); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*plot);
        EXPECT_TRUE(renderOnImage(*plot, kCanvas) == renderDrawn(*plot, kCanvas));
        // Another canvas, elsewhere on the device, and back. There the raster
        // engine cuts lines that leave the device at other places than in
        // the kept picture, which moves a few of their pixels by one.
        const QRectF smaller(30, 20, 640, 480);
        EXPECT_LE(differentPixels(renderOnImage(*plot, smaller), renderDrawn(*plot, smaller)), 30);
        // Back on the first canvas, what was kept for the smaller one must not show up.
        EXPECT_TRUE(renderOnImage(*plot, kCanvas) == renderDrawn(*plot, kCanvas));
    }
}

TEST(PlotWindow, HoldsA2048PointPlotAndReplacesIt)
{
    PlotWindow window;
    ASSERT_NE(window.plot, nullptr);
    EXPECT_EQ(window.plot->getCount(), 2048);
    EXPECT_GE(window.layout->indexOf(window.plot), 0);

    // A QPointer turns null once its object is destroyed, so the check below shows that the old
    // plot is gone as soon as resetPlot() returns. The layout count of 1 shows that it left no
    // entry behind.
    QPointer<Plot> old = window.plot;
    window.resetPlot(100);
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(window.plot, nullptr);
    EXPECT_EQ(window.plot->getCount(), 100);
    EXPECT_GE(window.layout->indexOf(window.plot), 0);
    EXPECT_EQ(window.layout->count(), 1);
}

TEST(PlotWindow, NegativeCountBuildsAnEmptyPlot)
{
    PlotWindow window;
    // A negative count ends up as 0. The drawing has no check on pixels; it only has to get
    // through with no samples.
    window.resetPlot(-5);
    EXPECT_EQ(window.plot->getCount(), 0);
    QImage image(200, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    window.plot->drawCanvas(&painter, QRectF(0, 0, 200, 200));
}

}  // namespace
