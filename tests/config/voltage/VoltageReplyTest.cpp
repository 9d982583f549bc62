// The device's replies during the voltage check and the figures shown from
// them.
#include "VoltageReply.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Kind = VoltageReply::Kind;

struct VoltageCase {
    const char* reply;
    Kind kind;
    int millivolts;
};

std::ostream& operator<<(std::ostream& out, const VoltageCase& c)
{
    return out << '"' << c.reply << '"';
}

class VoltageReading : public ::testing::TestWithParam<VoltageCase> {};

TEST_P(VoltageReading, IsReadFromTheReply)
{
    const VoltageReply::Voltage reading = VoltageReply::voltage(QString::fromUtf8(GetParam().reply));
    EXPECT_EQ(reading.kind, GetParam().kind);
    if (GetParam().kind == Kind::Value)
        EXPECT_EQ(reading.millivolts, GetParam().millivolts);
}

INSTANTIATE_TEST_SUITE_P(Replies, VoltageReading,
                         ::testing::Values(VoltageCase{"[Platform]:3300mv\r\n", Kind::Value, 3300},
                                           VoltageCase{"3300 mv", Kind::Value, 3300},
                                           VoltageCase{"3300\t mv", Kind::Value, 3300},
                                           VoltageCase{"V 12mv, then 15mv", Kind::Value, 12},
                                           VoltageCase{"0mv", Kind::Value, 0},
                                           // A reading keeps its sign.
                                           VoltageCase{"[Platform]:-500mv\r\n", Kind::Value, -500},
                                           // The unit is lower case only.
                                           VoltageCase{"3300MV", Kind::Other, 0},
                                           VoltageCase{"3300 V", Kind::Other, 0},
                                           VoltageCase{"", Kind::Other, 0},
                                           // Millivolts without a number, or one too large for a
                                           // reading: no reading, and the device said so.
                                           VoltageCase{"mv", Kind::NotANumber, 0},
                                           VoltageCase{"[Platform]:--mv\r\n", Kind::NotANumber, 0},
                                           VoltageCase{"n/a mv", Kind::NotANumber, 0},
                                           VoltageCase{"99999999999mv", Kind::NotANumber, 0},
                                           VoltageCase{"[Platform]:Zandor_Cmd Error\r\n", Kind::CommandError, 0},
                                           VoltageCase{"zandor_cmd error", Kind::Other, 0},
                                           // A reading wins over the error text.
                                           VoltageCase{"Zandor_Cmd Error 3300mv", Kind::Value, 3300}));

struct RatioCase {
    const char* reply;
    Kind kind;
    double ratio;
};

std::ostream& operator<<(std::ostream& out, const RatioCase& c)
{
    return out << '"' << c.reply << '"';
}

class LoadRatioReply : public ::testing::TestWithParam<RatioCase> {};

TEST_P(LoadRatioReply, IsReadFromTheReply)
{
    const VoltageReply::Ratio ratio = VoltageReply::loadRatio(QString::fromUtf8(GetParam().reply));
    EXPECT_EQ(ratio.kind, GetParam().kind);
    if (GetParam().kind == Kind::Value)
        EXPECT_DOUBLE_EQ(ratio.ratio, GetParam().ratio);
}

INSTANTIATE_TEST_SUITE_P(Replies, LoadRatioReply,
                         ::testing::Values(RatioCase{"[Platform]:0.500\r\n", Kind::Value, 0.5},
                                           RatioCase{".25", Kind::Value, 0.25},
                                           RatioCase{"ratio 12.5 of 3.0", Kind::Value, 12.5},
                                           RatioCase{"-0.05", Kind::Value, -0.05},
                                           // No decimal point, or none followed by digits: nothing.
                                           RatioCase{"5", Kind::Other, 0},
                                           RatioCase{"5.", Kind::Other, 0},
                                           RatioCase{"", Kind::Other, 0},
                                           RatioCase{"[Platform]:Zandor_Cmd Error\r\n", Kind::CommandError, 0}));

TEST(VoltageResult, IsTheIntegerAverageWithTheCalibrationOffset)
{
    EXPECT_EQ(VoltageReply::resultText(5 * 3300, 5), "3550");
    EXPECT_EQ(VoltageReply::resultText(5 * 3100, 5), "3350");
    EXPECT_EQ(VoltageReply::resultText(3301 + 3302 + 3300 + 3300 + 3300, 5), "3550");
    EXPECT_EQ(VoltageReply::resultText(3304 + 3304 + 3304 + 3304 + 3304, 5), "3554");
    // Five readings near the top of an int do not overflow the sum.
    EXPECT_EQ(VoltageReply::resultText(5LL * 2000000000, 5), "2000000250");
    EXPECT_EQ(VoltageReply::resultText(0, 0), "");
}

TEST(LoadPercent, ShowsTheRestOfTheRatioWithFourSignificantDigits)
{
    const std::pair<double, const char*> cases[] = {
        {5.0, "95.1"}, {0.5, "99.6"}, {0.2, "99.9"}, {100.0, "0.1"}, {0.123456, "99.98"}, {0.1, "100"},
    };
    for (const auto& [ratio, text] : cases)
        EXPECT_EQ(VoltageReply::loadPercentText(ratio), QLatin1String(text)) << ratio;
}

TEST(LoadPercent, TheLoadPhaseEndsAtATenthOrBelow)
{
    EXPECT_TRUE(VoltageReply::loadSettled(0.1));
    EXPECT_TRUE(VoltageReply::loadSettled(VoltageReply::loadRatio(QStringLiteral("0.100")).ratio));
    EXPECT_TRUE(VoltageReply::loadSettled(0.05));
    EXPECT_FALSE(VoltageReply::loadSettled(0.1001));
    EXPECT_FALSE(VoltageReply::loadSettled(5.0));
}

}  // namespace
