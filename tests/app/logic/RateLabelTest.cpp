// Which sampling-rate label a model shows for each rate code.
#include "RateLabel.h"

#include <gtest/gtest.h>

namespace {

TEST(RateLabelTest, FollowsTheModelFamilyAndCode)
{
    const struct {
        const char* model;
        int code;
        const char* label;
    } cases[] = {
        {"K3", 0, "5K"},      {"K3", 1, "5K"},     {"K3", 2, "5K"},    {"K3", 7, "5K"},
        {"M7L", 0, "4K"},     {"M7L", 1, "8K"},    {"M7Vex", 2, "9K"}, {"M7", 3, "4K"},
        {"M7", -1, "4K"},     {"R5Vex", 0, "4K"},  {"R5Vex", 1, "6K"}, {"R5", 2, "4K"},
        {"X4", 0, "4K"},      {"X4", 1, "4K"},     {"X4", 2, "4K"},    {"", 1, "4K"},
        // Family order: K3 before M7 before R5.
        {"K3M7", 1, "5K"},    {"M7R5", 1, "8K"},   {"R5K3", 2, "5K"},
        // The tests are case-sensitive.
        {"m7l", 1, "4K"},     {"r5vex", 1, "4K"},  {"k3", 1, "4K"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RateLabel::forModel(QString::fromLatin1(c.model), c.code),
                  QString::fromLatin1(c.label))
            << c.model << " code " << c.code;
    }
}

}  // namespace
