// The device's replies during the voltage check and the figures shown from
// them.
#include "VoltageReply.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Kind = VoltageReply::Kind;

// Checks how VoltageReply turns a device's reply into a kind and a figure, and how the figures
// become the texts shown. Two tables of replies, one for voltages and one for load ratios, each
// drive a parameterised test that compares the kind first and the figure only for a real value.
// Plain tests then cover the averaged result, the load percentage and the limit that ends the load
// phase. The tests share no state, so their order is free.
struct VoltageCase {
    const char* reply;
    Kind kind;
    // Compared only when kind is Value; the 0 in the other rows is a filler and says nothing about
    // what the parser leaves there.
    int millivolts;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const VoltageCase& c)
{
    // The quotes keep the empty reply visible and show blanks at either end.
    return out << '"' << c.reply << '"';
}

class VoltageReading : public ::testing::TestWithParam<VoltageCase> {};

TEST_P(VoltageReading, IsReadFromTheReply)
{
    const VoltageReply::Voltage reading = VoltageReply::voltage(QString::fromUtf8(GetParam().reply));
    EXPECT_EQ(reading.kind, GetParam().kind);
    // A refused reply is settled by its kind alone, so code that uses a reading has to look at
    // kind before millivolts.
    if (GetParam().kind == Kind::Value)
        EXPECT_EQ(reading.millivolts, GetParam().millivolts);
}

// Read strictly: an optional sign and digits before a lower-case "mv" (a
// decimal fraction rounded), the markers and the blanks around it aside;
// anything else is no reading, and the error text anywhere refuses.
INSTANTIATE_TEST_SUITE_P(Replies, VoltageReading,
                         ::testing::Values(VoltageCase{"[Platform]:3300mv\r\n", Kind::Value, 3300},
                                           VoltageCase{"3300 mv", Kind::Value, 3300},
                                           VoltageCase{"3300\t mv", Kind::Value, 3300},
                                           VoltageCase{"0mv", Kind::Value, 0},
                                           VoltageCase{"+12mv", Kind::Value, 12},
                                           // An empty line after the reading changes nothing.
                                           VoltageCase{"[Platform]:3300mv\r\n\r\n", Kind::Value, 3300},
                                           // A reading keeps its sign.
                                           VoltageCase{"[Platform]:-500mv\r\n", Kind::Value, -500},
                                           // A decimal fraction is rounded to the nearest millivolt.
                                           VoltageCase{"[Platform]:3300.5mv\r\n", Kind::Value, 3301},
                                           VoltageCase{"3300.4mv", Kind::Value, 3300},
                                           VoltageCase{"-0.6mv", Kind::Value, -1},
                                           // Anything else is no reading.
                                           VoltageCase{"3.3e3mv", Kind::NotANumber, 0},
                                           VoltageCase{"V 12mv, then 15mv", Kind::NotANumber, 0},
                                           VoltageCase{"[Platform]:ok\r\n[Platform]:3300mv\r\n", Kind::NotANumber, 0},
                                           VoltageCase{"3300MV", Kind::NotANumber, 0},
                                           VoltageCase{"3300 V", Kind::NotANumber, 0},
                                           VoltageCase{"3300.mv", Kind::NotANumber, 0},
                                           VoltageCase{"", Kind::NotANumber, 0},
                                           VoltageCase{"mv", Kind::NotANumber, 0},
                                           VoltageCase{"[Platform]:--mv\r\n", Kind::NotANumber, 0},
                                           VoltageCase{"n/a mv", Kind::NotANumber, 0},
                                           VoltageCase{"99999999999mv", Kind::NotANumber, 0},
                                           VoltageCase{"zandor_cmd error", Kind::NotANumber, 0},
                                           VoltageCase{"[Platform]:Zandor_Cmd Error\r\n", Kind::CommandError, 0},
                                           // The error text refuses, whatever figure is beside it.
                                           VoltageCase{"[Platform]:Zandor_Cmd Error (0mv)\r\n", Kind::CommandError, 0},
                                           VoltageCase{"Zandor_Cmd Error 3300mv", Kind::CommandError, 0}));

struct RatioCase {
    const char* reply;
    Kind kind;
    // Like the millivolts above, this counts only in rows whose kind is Value.
    double ratio;
};

std::ostream& operator<<(std::ostream& out, const RatioCase& c)
{
    return out << '"' << c.reply << '"';
}

class LoadRatioReply : public ::testing::TestWithParam<RatioCase> {};

// Zero is a valid ratio here, so "0.000" must give Value and not be taken for a failed conversion,
// which gives NotANumber.
TEST_P(LoadRatioReply, IsReadFromTheReply)
{
    const VoltageReply::Ratio ratio = VoltageReply::loadRatio(QString::fromUtf8(GetParam().reply));
    EXPECT_EQ(ratio.kind, GetParam().kind);
    // Allows for the last bits of a floating-point conversion, a few units in the last place, but
    // for no visible rounding.
    if (GetParam().kind == Kind::Value)
        EXPECT_DOUBLE_EQ(ratio.ratio, GetParam().ratio);
}

// A non-negative decimal, 0 included; a sign or anything else is no ratio.
INSTANTIATE_TEST_SUITE_P(Replies, LoadRatioReply,
                         ::testing::Values(RatioCase{"[Platform]:0.500\r\n", Kind::Value, 0.5},
                                           RatioCase{".25", Kind::Value, 0.25},
                                           RatioCase{"5", Kind::Value, 5.0},
                                           RatioCase{"[Platform]:0\r\n", Kind::Value, 0.0},
                                           RatioCase{"0.000", Kind::Value, 0.0},
                                           RatioCase{"-0.5", Kind::NotANumber, 0},
                                           RatioCase{"+0.5", Kind::NotANumber, 0},
                                           RatioCase{"ratio 12.5 of 3.0", Kind::NotANumber, 0},
                                           RatioCase{"5.", Kind::NotANumber, 0},
                                           RatioCase{"1e-3", Kind::NotANumber, 0},
                                           RatioCase{"", Kind::NotANumber, 0},
                                           RatioCase{"[Platform]:Zandor_Cmd Error\r\n", Kind::CommandError, 0}));

// resultText takes the sum of the readings and their count, divides as integers and adds 250 to
// the average.
TEST(VoltageResult, IsTheIntegerAverageWithTheCalibrationOffset)
{
    // 16500 / 5 = 3300, and 3300 + 250 = 3550.
    EXPECT_EQ(VoltageReply::resultText(5 * 3300, 5), "3550");
    EXPECT_EQ(VoltageReply::resultText(5 * 3100, 5), "3350");
    // The sum 16503 gives 3300.6, which is cut to 3300 and not rounded up, so the text is 3550 and
    // not 3551.
    EXPECT_EQ(VoltageReply::resultText(3301 + 3302 + 3300 + 3300 + 3300, 5), "3550");
    EXPECT_EQ(VoltageReply::resultText(3304 + 3304 + 3304 + 3304 + 3304, 5), "3554");
    // Five readings near the top of an int do not overflow the sum.
    EXPECT_EQ(VoltageReply::resultText(5LL * 2000000000, 5), "2000000250");
    // With no readings there is nothing to divide by, and the text is empty instead of a bare
    // offset of 250.
    EXPECT_EQ(VoltageReply::resultText(0, 0), "");
}

// The rows fit 100.1 minus the ratio, so the limit of 0.1 shows as a full 100 and a ratio of 100
// still leaves 0.1.
TEST(LoadPercent, ShowsTheRestOfTheRatioWithFourSignificantDigits)
{
    // For 0.123456 the rest is 99.976544, which four significant digits make 99.98. Trailing zeros
    // are dropped: 5.0 gives 95.1, not 95.10.
    const std::pair<double, const char*> cases[] = {
        {5.0, "95.1"}, {0.5, "99.6"}, {0.2, "99.9"}, {100.0, "0.1"}, {0.123456, "99.98"}, {0.1, "100"},
    };
    for (const auto& [ratio, text] : cases)
        EXPECT_EQ(VoltageReply::loadPercentText(ratio), QLatin1String(text)) << ratio;
}

TEST(LoadPercent, TheLoadPhaseEndsAtATenthOrBelow)
{
    // The limit itself counts as settled; a strict comparison would keep the phase waiting at the
    // very ratio that shows as 100.
    EXPECT_TRUE(VoltageReply::loadSettled(0.1));
    // The same limit as it arrives from a reply: the parsed "0.100" must not land just above 0.1.
    EXPECT_TRUE(VoltageReply::loadSettled(VoltageReply::loadRatio(QStringLiteral("0.100")).ratio));
    EXPECT_TRUE(VoltageReply::loadSettled(0.05));
    // Just over the limit is not settled, although four significant digits would show this ratio
    // as 100 too.
    EXPECT_FALSE(VoltageReply::loadSettled(0.1001));
    EXPECT_FALSE(VoltageReply::loadSettled(5.0));
}

}  // namespace
