// From device points to plot points: degrees and quarter millimetres become
// radians and millimetres, the zero-angle offset is applied and wrapped once,
// a counter-clockwise motor mirrors the picture, and the point under the mouse
// is found.
#include "NodeFixtures.h"
#include "ScanConversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Feeds small hand-made revolutions to ScanConversion::convert, which returns the plot points and
// the readout for a mouse azimuth in one result. Two parameterised suites take their rows from
// PointCase and MouseCase, while plain tests cover order, the mirrored search and the accepted
// sizes. Expected values are worked out here from degrees, so a change of unit or of the order of
// steps fails a row.
constexpr double kPi = 3.141592653589793;
constexpr double kRad = kPi / 180;

// angle is the raw device field and distance counts quarter millimetres: 0x2D01 is 2 * 5760 + 1,
// and 5760 sixty-fourths of a degree are 90 degrees; 4000 quarters are 1000 mm.
struct PointCase {
    const char* name;
    uint16_t angle;
    uint16_t distance;
    double offset;  // degrees
    bool clockwise;
    double azimuth;  // expected, radians
    double radius;   // expected, mm
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class ScanConversionPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(ScanConversionPoint, LandsWhereThePlotExpectsIt)
{
    const PointCase& c = GetParam();
    // The last argument is the mouse azimuth; -1 rad lies a full radian or more from each expected
    // azimuth.
    const auto result = ScanConversion::convert(revolution({makeNode(c.angle, c.distance)}), c.offset,
                                                c.clockwise, -1);
    ASSERT_EQ(result.points.size(), 1);
    // The azimuth is scaled by pi and may round differently, hence the tolerance; quarter
    // millimetres are exact in binary.
    EXPECT_NEAR(result.points[0].x(), c.azimuth, 1e-12);
    EXPECT_DOUBLE_EQ(result.points[0].y(), c.radius);
}

// The offset is added and wrapped first, the mirror comes last as 360 minus the angle.
// WrapThenMirror: 350 + 20 = 370, wrapped 10, mirrored 350; mirroring first would end at 30.
// MirroredZero expects 2 pi, not 0, so nothing wraps after the mirror. 23039 is 360 * 64 - 1, the
// last step before a full turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanConversionPoint,
    ::testing::Values(
        PointCase{"QuarterTurn", 0x2D01, 4000, 0, true, kPi / 2, 1000},
        PointCase{"ZeroAngleZeroDistance", 0x0001, 0, 0, true, 0, 0},
        PointCase{"SmallestSteps", angleField(1), 1, 0, true, kRad / 64, 0.25},
        PointCase{"LargestFields", angleField(23039), 65535, 0, true, 23039 / 64.0 * kRad,
                  16383.75},
        PointCase{"MirroredZero", 0x0001, 4, 0, false, 2 * kPi, 1},
        PointCase{"MirroredQuarterTurn", 0x2D01, 4000, 0, false, 3 * kPi / 2, 1000},
        PointCase{"OffsetWithinTurn", angleField(90 * 64), 8, 15, true, 105 * kRad, 2},
        PointCase{"OffsetPastFullTurnWraps", angleField(350 * 64), 8, 20, true, 10 * kRad, 2},
        PointCase{"NegativeOffsetWraps", angleField(10 * 64), 8, -20, true, 350 * kRad, 2},
        PointCase{"WrapThenMirror", angleField(350 * 64), 8, 20, false, 350 * kRad, 2},
        PointCase{"NegativeWrapThenMirror", angleField(10 * 64), 8, -20, false, 10 * kRad, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The angles run 300, 10, 200, so a conversion that sorted its points would fail.
TEST(ScanConversionTest, KeepsTheRevolutionsOrderAndSize)
{
    const QVector<node_info> nodes = revolution({makeNode(angleField(300 * 64), 40),
                                      makeNode(angleField(10 * 64), 80),
                                      makeNode(angleField(200 * 64), 120)});
    const auto result = ScanConversion::convert(nodes, 0, true, -1);
    ASSERT_EQ(result.points.size(), 3);
    EXPECT_NEAR(result.points[0].x(), 300 * kRad, 1e-12);
    EXPECT_NEAR(result.points[1].x(), 10 * kRad, 1e-12);
    EXPECT_NEAR(result.points[2].x(), 200 * kRad, 1e-12);
    EXPECT_EQ(result.points[2].y(), 30);
}

struct MouseCase {
    const char* name;
    QVector<node_info> nodes;
    double mouse;  // radians
    bool found;
    double azimuth;
    double distance;
};

void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }

class ScanConversionMouse : public ::testing::TestWithParam<MouseCase> {};

// The rows at 0.0099 and 0.0101 rad enclose the search tolerance. Within it the nearest point wins
// and a tie keeps the earlier one. In CloserEarlierPointStays the mouse is 1/64 degree from the
// first point and 19/64, about 0.005 rad, from the second, so both qualify and the gap decides.
TEST_P(ScanConversionMouse, ReadsOutThePointUnderTheMouse)
{
    const MouseCase& c = GetParam();
    const auto result = ScanConversion::convert(c.nodes, 0, true, c.mouse);
    EXPECT_EQ(result.found, c.found);
    EXPECT_NEAR(result.azimuth, c.azimuth, 1e-12);
    EXPECT_DOUBLE_EQ(result.distance, c.distance);
}

// 90 degrees is 1.5708 rad; one sixty-fourth of a degree is 0.00027 rad.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanConversionMouse,
    ::testing::Values(
        MouseCase{"NothingNearGivesZeros",
                  revolution({makeNode(angleField(90 * 64), 400), makeNode(angleField(180 * 64), 800)}),
                  90 * kRad + 0.0101, false, 0, 0},
        MouseCase{"JustInsideTheTolerance",
                  revolution({makeNode(angleField(90 * 64), 400)}), 90 * kRad + 0.0099, true, 90 * kRad, 100},
        MouseCase{"CloserLaterPointWins",
                  revolution({makeNode(angleField(90 * 64), 400), makeNode(angleField(90 * 64 + 4), 800)}),
                  90 * kRad + 4 * kRad / 64, true, (90 + 4 / 64.0) * kRad, 200},
        MouseCase{"CloserEarlierPointStays",
                  revolution({makeNode(angleField(90 * 64), 400), makeNode(angleField(90 * 64 + 20), 800)}),
                  90 * kRad + kRad / 64, true, 90 * kRad, 100},
        MouseCase{"TieKeepsTheEarlierPoint",
                  revolution({makeNode(angleField(90 * 64), 400), makeNode(angleField(90 * 64), 800)}),
                  90 * kRad + 0.001, true, 90 * kRad, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanConversionTest, MouseSearchUsesTheDisplayedAzimuth)
{
    // Mirrored, the point at 90 degrees is drawn at 270; the mouse there finds it.
    const auto result =
        ScanConversion::convert(revolution({makeNode(angleField(90 * 64), 400)}), 0, false, 270 * kRad);
    // A search on the unmirrored 90 degrees would be half a turn off and find nothing.
    EXPECT_TRUE(result.found);
    EXPECT_NEAR(result.azimuth, 270 * kRad, 1e-12);
}

TEST(ScanConversionTest, AcceptsOneToTenThousandPoints)
{
    const struct {
        int size;
        bool accepted;
    } cases[] = {{0, false}, {1, true}, {10000, true}, {10001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Each vector repeats one node, so only its length can decide the answer.
        EXPECT_EQ(ScanConversion::accepted(QVector<node_info>(c.size, makeNode(1, 1))),
                  c.accepted);
    }
}

}  // namespace
