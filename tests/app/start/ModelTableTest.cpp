// The model list's baud rates and sample formats, the device's model codes and
// the families that decide which probe queries are sent.
#include "ModelTable.h"
#include "StartFixture.h"

#include <gtest/gtest.h>

namespace {

// Pins the model tables row by row, including input outside them. Baud rate and sample format are
// looked up by position in the model list, names and the rate query by the device's own code, and
// the two families by the model's name. Positions and codes are separate numberings: M7 is at
// position 4 but has code 5.
struct IndexCase {
    int index;
    int baud;
    bool intensity;
};

TEST(ModelTable, BaudRateAndSamplesByListIndex)
{
    const IndexCase cases[] = {
        {0, 115200, false},   // R5
        {1, 230400, false},   // R5Vex
        {2, 115200, false},   // J9
        {3, 153600, true},    // J9Vex
        {4, 230400, false},   // M7
        {5, 115200, false},   // M7L
        {6, 128000, false},   // K3
        {-1, 115200, false},  // nothing selected
        {7, 115200, false},
        {9, 115200, false},
        {-7, 115200, false},
    };
    for (const IndexCase& c : cases) {
        EXPECT_EQ(ModelTable::baudRateForIndex(c.index), c.baud) << c.index;
        // Only position 3 uses intensity samples; a position outside 0 to 6 falls back to 115200
        // baud without intensity.
        EXPECT_EQ(ModelTable::intensityForIndex(c.index), c.intensity) << c.index;
    }
}

TEST(ModelTable, ModelCodesAndRateQuery)
{
    const struct {
        int code;
        const char* name;
        bool readsRate;
    } cases[] = {
        {0, "Unknown", false}, {1, "R5", false},   {2, "W8", false},    {3, "N6", false},
        {4, "J9", false},      {5, "M7", true},    {6, "K3", false},    {7, "M7Vex", true},
        {8, "R5Vex", true},    {9, "M7L", false},  {10, "Unknown", false}, {255, "Unknown", false},
    };
    for (const auto& c : cases) {
        // The table keeps codes as int so that a failure prints a number; a uint8_t would be
        // streamed as a character.
        const uint8_t code = static_cast<uint8_t>(c.code);
        EXPECT_EQ(ModelTable::nameForCode(code), QString::fromLatin1(c.name)) << c.code;
        EXPECT_EQ(ModelTable::readsSamplingRate(code), c.readsRate) << c.code;
    }
}

// Any name here with R5 or M7 in it has a motor direction. Frequency and protection leave out
// plain R5, and Vex alone is not enough, since J9Vex has neither.
TEST(ModelTable, FamiliesByCaseSensitiveNameParts)
{
    const struct {
        const char* model;
        bool frequencyAndProtection;
        bool motorDirection;
    } cases[] = {
        {"R5", false, true},    {"R5Vex", true, true}, {"M7", true, true},      {"M7Vex", true, true},
        {"M7L", true, true},    {"J9", false, false},  {"J9Vex", false, false}, {"K3", false, false},
        {"W8", false, false},   {"N6", false, false},  {"Unknown", false, false}, {"", false, false},
        {"m7", false, false},   {"r5vex", false, false},
    };
    for (const auto& c : cases) {
        const QString model = QString::fromLatin1(c.model);
        EXPECT_EQ(ModelTable::hasFrequencyAndProtection(model), c.frequencyAndProtection) << c.model;
        EXPECT_EQ(ModelTable::hasMotorDirection(model), c.motorDirection) << c.model;
    }
}

}  // namespace
