// The series behind the three curves: fixed sample counts and the sample
// rules the drawing relies on.
#include "CalceData.h"
#include "LineData.h"
#include "ScanData.h"

#include <gtest/gtest.h>

#include <QtMath>

#include <cmath>

namespace {

// Checks azimuth (in degrees) and radius apart, so a failure names the one that is off. The
// azimuth is not wrapped: 360 against an expected 0 fails.
void expectPolar(const QwtPointPolar& actual, double azimuth, double radius)
{
    EXPECT_NEAR(actual.azimuth(), azimuth, 1e-9);
    EXPECT_NEAR(actual.radius(), radius, 1e-9);
}

TEST(PlotSeries, ScanDataReportsItsFixedCountAndRepeatsTheFirstPointPastTheEnd)
{
    ScanData data(2048);
    EXPECT_EQ(data.size(), 2048u);
    expectPolar(data.sample(0), 0, 0);
    expectPolar(data.sample(2047), 0, 0);

    data.samples = {QPointF(M_PI / 2, 1000), QPointF(M_PI, 2000), QPointF(1.5 * M_PI, 3000)};
    EXPECT_EQ(data.size(), 2048u);
    expectPolar(data.sample(0), 90, 1000);
    expectPolar(data.sample(1), 180, 2000);
    expectPolar(data.sample(2), 270, 3000);
    // Indices 3, 4 and 2047 lie within size() but past the three stored points, and 5000 lies past
    // size() too. They all give the first point, whose pi/2 radians come out as 90 degrees.
    for (size_t i : {size_t(3), size_t(4), size_t(2047), size_t(5000)})
        expectPolar(data.sample(i), 90, 1000);
}

TEST(PlotSeries, EmptyRevolutionDrawsEverySampleAtThePole)
{
    ScanData data(2048);
    data.samples.clear();
    EXPECT_EQ(data.size(), 2048u);
    for (size_t i : {size_t(0), size_t(1), size_t(2047)})
        expectPolar(data.sample(i), 0, 0);
}

TEST(PlotSeries, LongerRevolutionIsCutAtTheCount)
{
    ScanData data(4);
    data.samples = QVector<QPointF>(10, QPointF(0.5, 42));
    EXPECT_EQ(data.size(), 4u);
    // Index 3 is the last one inside the count, and 0.5 radians come out as about 28.65 degrees.
    expectPolar(data.sample(3), 0.5 * 180 / M_PI, 42);
}

TEST(PlotSeries, CalceDataHoldsTwoPointsAndGivesThePoleOutsideThem)
{
    CalceData data;
    EXPECT_EQ(data.size(), 2u);
    expectPolar(data.sample(0), 0, 0);
    expectPolar(data.sample(1), 0, 0);

    data.samples = {QwtPointPolar(0, 0), QwtPointPolar(123.5, 4567)};
    expectPolar(data.sample(1), 123.5, 4567);
    expectPolar(data.sample(2), 0, 0);
    // size_t(-1) is the largest index there is. A bounds check done in signed arithmetic would
    // take it for -1 and let it through.
    expectPolar(data.sample(size_t(-1)), 0, 0);
}

TEST(PlotSeries, LineDataSpansMinus85To85DegreesAtItsHeight)
{
    for (double height : {0.0, 100.0, 3000.0, -200.0}) {
        LineData data;
        data.height = height;
        EXPECT_EQ(data.size(), 3u);
        // The cosine of 85 degrees is about 0.08716, so a height of 3000 puts both ends at a
        // radius of about 34421. The sign is kept: -200 gives about -2294.7.
        const double edge = height / std::cos(85.0 * M_PI / 180.0);
        expectPolar(data.sample(0), -85, edge);
        expectPolar(data.sample(1), 0, height);
        expectPolar(data.sample(2), 85, edge);
    }
    LineData data;
    data.height = 100;
    EXPECT_NEAR(data.sample(0).radius(), 1147.371324566986, 1e-9);  // h x 11.47
}

TEST(PlotSeries, LineSegmentIsStraightAndPerpendicularToAzimuthZero)
{
    // Azimuth 0 along +y: every sample's component along it equals the height.
    LineData data;
    data.height = 2500;
    for (size_t i = 0; i < data.size(); ++i) {
        const QwtPointPolar p = data.sample(i);
        // At 85 degrees the radius is about 28684.3, and 28684.3 x 0.08716 leads back to 2500.
        EXPECT_NEAR(p.radius() * std::cos(p.azimuth() * M_PI / 180.0), 2500, 1e-9);
    }
}

TEST(PlotSeries, BoundingRectIsComputedOnceFromAllSamples)
{
    ScanData data(3);
    // In the rectangle x is the azimuth in degrees and y the radius, hence 0 to 180 across and 100
    // to 300 down.
    data.samples = {QPointF(0, 100), QPointF(M_PI / 2, 300), QPointF(M_PI, 200)};
    const QRectF first = data.boundingRect();
    EXPECT_GE(first.width(), 0.0);
    EXPECT_NEAR(first.left(), 0, 1e-9);
    EXPECT_NEAR(first.right(), 180, 1e-9);
    EXPECT_NEAR(first.top(), 100, 1e-9);
    EXPECT_NEAR(first.bottom(), 300, 1e-9);

    // New samples do not refresh a rectangle that was already asked for, so the 9000 leaves no
    // trace in it.
    data.samples = {QPointF(0, 9000)};
    EXPECT_EQ(data.boundingRect(), first);
}

}  // namespace
