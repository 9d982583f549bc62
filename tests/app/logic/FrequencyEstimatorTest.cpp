// The rotation frequency from the first stamps of consecutive revolutions:
// at most five estimates, implausible ones (13 Hz and more) dropped, stamps of
// 0 and repeated stamps ignored.
#include "FrequencyEstimator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds stamp sequences to a fresh estimator and checks three things: what each call returned,
// which estimates were kept, and the label made from them. A frequency is one second divided by
// the gap between two successive stamps, so a gap of 100 ms gives 10 Hz. Calls build on the stamps
// before them, which makes the order within a sequence part of each case.
constexpr uint64_t kStart = 132000000000000000ULL;  // some time in 2019, in ns since 1601
constexpr uint64_t kMs = 1000000ULL;

struct SequenceCase {
    const char* name;
    std::vector<uint64_t> stamps;  // first stamps of successive revolutions
    // True means a gap could be measured, even if the estimate was then dropped as too fast.
    std::vector<bool> estimated;   // what each revolution returned
    std::vector<float> samples;    // kept estimates afterwards, oldest first
    const char* label;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class FrequencyEstimatorSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FrequencyEstimatorSequence, KeepsTheExpectedEstimates)
{
    const SequenceCase& c = GetParam();
    FrequencyEstimator estimator;
    // The loop indexes both lists by the same position, so a row with unequal lengths must stop
    // here.
    ASSERT_EQ(c.stamps.size(), c.estimated.size());
    for (size_t i = 0; i < c.stamps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(estimator.addRevolution(c.stamps[i]), c.estimated[i]);
    }
    ASSERT_EQ(estimator.samples().size(), int(c.samples.size()));
    for (size_t i = 0; i < c.samples.size(); ++i)
        EXPECT_NEAR(estimator.samples()[int(i)], c.samples[i], 1e-4) << i;
    EXPECT_EQ(estimator.labelText(), QString::fromLatin1(c.label));
}

// The base is far from 0, so at(0) is an ordinary stamp and not the special stamp 0.
uint64_t at(uint64_t ms) { return kStart + ms * kMs; }

// With 8, 10, 10, 10, 10 kept, a gap of 70 ms (about 14.3 Hz) is dropped, yet the 8 goes too,
// leaving four. The label shows the mean: (4 * 10 + 8) / 5 = 9.6. A stamp of 0 replaces the
// previous stamp; otherwise at(200) would be measured against at(0) and give 5 Hz. An older stamp
// wraps the unsigned difference to about 1.8e19 ns, hence a kept estimate near 0 rather than -10.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrequencyEstimatorSequence,
    ::testing::Values(
        SequenceCase{"FirstRevolutionGivesNothing", {at(0)}, {false}, {}, "0.0Hz"},
        SequenceCase{"HundredMillisecondsIsTenHertz", {at(0), at(100)}, {false, true}, {10},
                     "10.0Hz"},
        SequenceCase{"SixEstimatesKeepTheLastFive",
                     {at(0), at(100), at(200), at(300), at(400), at(500), at(625)},
                     {false, true, true, true, true, true, true},
                     {10, 10, 10, 10, 8},
                     "9.6Hz"},
        SequenceCase{"TooFastIsDroppedButTheOldestStillGoes",
                     {at(0), at(125), at(225), at(325), at(425), at(525), at(595)},
                     {false, true, true, true, true, true, true},
                     {10, 10, 10, 10},
                     "10.0Hz"},
        SequenceCase{"TooFastWithRoomToSpareRemovesNothing",
                     {at(0), at(125), at(195)},
                     {false, true, true},
                     {8},
                     "8.0Hz"},
        SequenceCase{"ThirteenHertzIsAlreadyTooFast",
                     {at(0), kStart + 1000000000ULL / 13},
                     {false, true},
                     {},
                     "0.0Hz"},
        SequenceCase{"StampZeroGivesNothingAndIsKept",
                     {at(0), 0, at(200), at(300)},
                     {false, false, false, true},
                     {10},
                     "10.0Hz"},
        SequenceCase{"RepeatedStampGivesNothing", {at(0), at(0)}, {false, false}, {}, "0.0Hz"},
        SequenceCase{"OlderStampIsAHugeGapNotANegativeOne",
                     {at(100), at(0)},
                     {false, true},
                     {0},
                     "0.0Hz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrequencyEstimatorTest, LabelHasOneDecimal)
{
    // The label rounds to the nearest tenth rather than cutting off: 12.96 becomes 13.0, 7.04
    // becomes 7.0.
    const struct {
        double hz;
        const char* label;
    } cases[] = {{0, "0.0Hz"}, {10, "10.0Hz"}, {7.04, "7.0Hz"}, {12.96, "13.0Hz"}, {9.6, "9.6Hz"}};
    for (const auto& c : cases)
        EXPECT_EQ(FrequencyEstimator::labelFor(c.hz), QString::fromLatin1(c.label)) << c.hz;
}

}  // namespace
