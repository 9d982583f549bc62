// Geometry of the polar layer without widgets: where polar values land on the
// canvas for both azimuth origins the program uses, clockwise and mirrored,
// and back.
#include "PolarTransform.h"

#include <gtest/gtest.h>

#include <qwt_scale_engine.h>

#include <QtMath>

#include <cmath>

namespace {

// Checks the polar mapping with plain numbers, without a plot or a window. The helpers build one
// geometry from Qwt scale divisions: the order of the azimuth scale's ends sets the turning
// direction, the origin sets where azimuth 0 points. Origins are radians counted counterclockwise
// from the right, so pi/2 is up. Single values are compared with worked pixels and mapped back;
// further tests cover round trips, the azimuth range, negative radii, the zoomed layout rectangle
// and the radial range a canvas shows.
constexpr double kUp = M_PI / 2.0;
constexpr double kDown = 3.0 * M_PI / 2.0;

// The order of the ends carries the direction. From 360 to 0, azimuth 90 lies three quarters of a
// turn counterclockwise from the origin, which is a quarter turn clockwise; from 0 to 360 it lies
// a quarter turn counterclockwise.
QwtScaleDiv azimuthDiv(bool mirrored)
{
    QwtLinearScaleEngine engine;
    return mirrored ? engine.divideScale(0, 360, 8, 2, 60) : engine.divideScale(360, 0, 8, 2, 60);
}

QwtScaleDiv radialDiv()
{
    return QwtLinearScaleEngine().divideScale(0, 16000, 8, 1, 0);
}

// An 800 x 800 diagram: pole at (400, 400), 16000 mm = 400 px.
PolarTransform makeTransform(double origin, bool mirrored)
{
    return PolarTransform(QRectF(0, 0, 800, 800), azimuthDiv(mirrored), radialDiv(), origin);
}

double angularDistance(double a, double b)
{
    // Measured around the circle, so that a result rounded to just below 360 still counts as close
    // to 0: 359 and 1 give 358, then min(358, 2) = 2.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

struct DirectionCase {
    const char* name;
    double origin;
    bool mirrored;
    double azimuth;
    // 8000 of 16000 mm is 200 px from the pole, and y grows downwards: azimuth 45 clockwise from
    // up gives about (541.4, 258.6).
    QPointF expected;  // canvas pixel of (azimuth, 8000 mm)
};

const DirectionCase kDirections[] = {
    {"up_cw_0", kUp, false, 0, {400, 200}},
    {"up_cw_90_right", kUp, false, 90, {600, 400}},
    {"up_cw_180", kUp, false, 180, {400, 600}},
    {"up_cw_270_left", kUp, false, 270, {200, 400}},
    {"up_cw_45", kUp, false, 45, {400 + 200 * M_SQRT1_2, 400 - 200 * M_SQRT1_2}},
    {"up_ccw_0", kUp, true, 0, {400, 200}},
    {"up_ccw_90_left", kUp, true, 90, {200, 400}},
    {"up_ccw_270_right", kUp, true, 270, {600, 400}},
    {"down_cw_0", kDown, false, 0, {400, 600}},
    {"down_cw_90_left", kDown, false, 90, {200, 400}},
    {"down_cw_270_right", kDown, false, 270, {600, 400}},
    {"down_ccw_0", kDown, true, 0, {400, 600}},
    {"down_ccw_90_right", kDown, true, 90, {600, 400}},
    {"down_ccw_180", kDown, true, 180, {400, 200}},
};

void PrintTo(const DirectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolarTransformDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(PolarTransformDirection, ValueLandsOnExpectedPixelAndMapsBack)
{
    const DirectionCase& c = GetParam();
    const PolarTransform t = makeTransform(c.origin, c.mirrored);

    const QPointF pos = t.transform(QwtPointPolar(c.azimuth, 8000));
    EXPECT_NEAR(pos.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(pos.y(), c.expected.y(), 1e-9);

    const QwtPointPolar back = t.invTransform(c.expected);
    EXPECT_LT(angularDistance(back.azimuth(), c.azimuth), 1e-9);
    EXPECT_NEAR(back.radius(), 8000, 1e-9);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PolarTransformDirection, ::testing::ValuesIn(kDirections),
                         [](const auto& info) { return std::string(info.param.name); });

struct Config {
    double origin;
    bool mirrored;
};

TEST(PolarTransform, RoundTripKeepsEveryValueForBothOriginsAndDirections)
{
    for (const Config& config : {Config{kUp, false}, Config{kUp, true}, Config{kDown, false}, Config{kDown, true}}) {
        const PolarTransform t = makeTransform(config.origin, config.mirrored);
        // 7.25 is exact in binary, so the repeated addition brings in no error; the last azimuth
        // is 355.25. The radii leave out 0, because the pole has no direction to get back.
        for (double azimuth = 0.0; azimuth < 360.0; azimuth += 7.25) {
            for (double radius : {0.5, 100.0, 8000.0, 15999.0, 16000.0}) {
                const QwtPointPolar back = t.invTransform(t.transform(QwtPointPolar(azimuth, radius)));
                EXPECT_LT(angularDistance(back.azimuth(), azimuth), 1e-7)
                    << "origin " << config.origin << " mirrored " << config.mirrored << " azimuth " << azimuth;
                EXPECT_NEAR(back.radius(), radius, 1e-7);
                // angularDistance takes 360 and 0 as equal, so the half-open range needs its own
                // two checks.
                EXPECT_GE(back.azimuth(), 0.0);
                EXPECT_LT(back.azimuth(), 360.0);
            }
        }
    }
}

TEST(PolarTransform, InverseOfEveryPixelIsInsideTheAzimuthScale)
{
    // The direction of the scale's ends (0 and 360) must come back as 0, never 360.
    const PolarTransform t = makeTransform(kUp, false);
    EXPECT_EQ(t.invTransform(QPointF(400, 100)).azimuth(), 0.0);
    // Neither 37 nor 41 divides 400, so the grid never hits the pole.
    for (int x = 0; x < 800; x += 37) {
        for (int y = 0; y < 800; y += 41) {
            const double azimuth = t.invTransform(QPointF(x, y)).azimuth();
            EXPECT_GE(azimuth, 0.0);
            EXPECT_LT(azimuth, 360.0);
        }
    }
}

TEST(PolarTransform, NegativeRadiusLandsOnTheOppositeSide)
{
    const PolarTransform t = makeTransform(kUp, false);
    // -4000 mm is -100 px along the upward direction, which is 100 px below the pole: y = 500.
    const QPointF pos = t.transform(QwtPointPolar(0, -4000));
    EXPECT_NEAR(pos.x(), 400, 1e-9);
    EXPECT_NEAR(pos.y(), 500, 1e-9);
}

TEST(PolarTransform, LayoutCentresTheDiagramInsideTheMargins)
{
    const QRectF rect = PolarTransform::layoutPlotRect(QRectF(0, 0, 800, 600), 40, azimuthDiv(false),
                                                       radialDiv(), kUp, QwtPointPolar(), 1.0);
    // The shorter side less both margins gives 600 - 80 = 520; the spare width is shared equally,
    // (800 - 520) / 2 = 140.
    EXPECT_EQ(rect, QRectF(140, 40, 520, 520));
}

TEST(PolarTransform, ZoomPutsTheZoomPositionInTheCanvasCentre)
{
    const QRectF canvas(0, 0, 800, 600);
    for (const QwtPointPolar& zoomPos : {QwtPointPolar(90, 8000), QwtPointPolar(200, 3000), QwtPointPolar(0, 0)}) {
        const QRectF rect = PolarTransform::layoutPlotRect(canvas, 40, azimuthDiv(false), radialDiv(), kUp,
                                                           zoomPos, 0.25);
        // A factor of 0.25 enlarges four times, to a width of 2080 px and a radius of 1040 px. For
        // (90, 8000) the pole then lies 520 px left of the canvas centre, at x = -120 and so off
        // the canvas.
        EXPECT_DOUBLE_EQ(rect.width(), 520 / 0.25);
        const PolarTransform t(rect, azimuthDiv(false), radialDiv(), kUp);
        const QPointF centre = t.transform(zoomPos);
        EXPECT_NEAR(centre.x(), 400, 1e-9);
        EXPECT_NEAR(centre.y(), 300, 1e-9);
    }
}

TEST(PolarTransform, VisibleRadialIntervalFollowsTheZoom)
{
    const QRectF canvas(0, 0, 800, 800);
    const PolarTransform whole = makeTransform(kUp, false);
    // The canvas corners are 565.7 px, about 22627 mm, from the pole, but the interval stops at
    // the scale's end.
    EXPECT_EQ(whole.visibleRadialInterval(canvas), QwtInterval(0, 16000));

    // Magnified ten times around the pole: 16000 mm = 4000 px, corners 565.7 px away.
    const QRectF zoomed = PolarTransform::layoutPlotRect(canvas, 0, azimuthDiv(false), radialDiv(), kUp,
                                                         QwtPointPolar(), 0.1);
    const PolarTransform t(zoomed, azimuthDiv(false), radialDiv(), kUp);
    const QwtInterval visible = t.visibleRadialInterval(canvas);
    EXPECT_DOUBLE_EQ(visible.minValue(), 0.0);
    EXPECT_NEAR(visible.maxValue(), 400 * M_SQRT2 / 4000 * 16000, 1e-6);

    // Looking at a spot away from the pole: the pole's surroundings are not visible.
    const QRectF away = PolarTransform::layoutPlotRect(canvas, 0, azimuthDiv(false), radialDiv(), kUp,
                                                       QwtPointPolar(90, 12000), 0.1);
    const QwtInterval far = PolarTransform(away, azimuthDiv(false), radialDiv(), kUp).visibleRadialInterval(canvas);
    // The view's centre is 3000 px right of the pole, its edges 400 px around it.
    EXPECT_NEAR(far.minValue(), 2600.0 / 4000 * 16000, 1e-6);
    // The nearest visible point is on the left edge level with the pole, 2600 px or 10400 mm away;
    // the farthest are the right corners, about 3423.4 px or 13693.8 mm.
    EXPECT_NEAR(far.maxValue(), std::hypot(3400.0, 400.0) / 4000 * 16000, 1e-6);
}

}  // namespace
