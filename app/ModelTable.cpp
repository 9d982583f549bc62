/*
 * Answers questions about scanner models from fixed tables and name tests. Two numberings are in
 * use and must not be mixed: the position in the model list and the code the device reports.
 * R5Vex, for example, is index 1 but code 8.
 */
#include "ModelTable.h"

namespace {

// Paired with kItems by position, so a new model goes into both at the same place.
const int kBaudRates[ModelTable::kModelCount] = {
    115200,  // R5
    230400,  // R5Vex
    115200,  // J9
    153600,  // J9Vex
    230400,  // M7
    115200,  // M7L
    128000,  // K3
};

// The model list's items, in its order (the form holds the same).
const char* const kItems[ModelTable::kModelCount] = {"R5", "R5Vex", "J9", "J9Vex", "M7", "M7L", "K3"};

constexpr int kFallbackBaudRate = 115200;

// Indexed by model code; 0 has no model.
const char* const kCodeNames[] = {"Unknown", "R5", "W8", "N6", "J9", "M7", "K3", "M7Vex", "R5Vex", "M7L"};
constexpr uint8_t kHighestCode = 9;

}  // namespace

int ModelTable::baudRateForIndex(int index)
{
    if (index < 0 || index >= kModelCount)
        return kFallbackBaudRate;
    return kBaudRates[index];
}

int ModelTable::indexForName(const QString& model)
{
    for (int index = 0; index < kModelCount; ++index) {
        if (model == QLatin1String(kItems[index]))
            return index;
    }
    return -1;
}

bool ModelTable::intensityForIndex(int index)
{
    return index == kJ9VexIndex;
}

QString ModelTable::nameForCode(uint8_t code)
{
    // kHighestCode must stay the last index of kCodeNames, or a larger code would read past the
    // array.
    if (code > kHighestCode)
        code = 0;
    return QString::fromLatin1(kCodeNames[code]);
}

bool ModelTable::readsSamplingRate(uint8_t code)
{
    return code == 5 || code == 7 || code == 8;
}

bool ModelTable::hasFrequencyAndProtection(const QString& model)
{
    // "M7" also matches M7Vex and M7L.
    return model.contains(QLatin1String("M7")) || model.contains(QLatin1String("R5Vex"));
}

bool ModelTable::hasMotorDirection(const QString& model)
{
    return model.contains(QLatin1String("M7")) || model.contains(QLatin1String("R5"));
}
