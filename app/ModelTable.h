// The scanner models the start dialog offers and the model codes the device
// reports: baud rates, sample formats and which queries each family answers.
#pragma once

#include <QString>

#include <cstdint>

class ModelTable {
public:
    // Items of the model list, by index.
    static constexpr int kModelCount = 7;
    static constexpr int kJ9VexIndex = 3;

    // Baud rate for a model list index; 115200 for no selection (-1) or any
    // index outside the list.
    static int baudRateForIndex(int index);
    // Index of the model list's item with that exact name; -1 for none.
    static int indexForName(const QString& model);
    // Only J9Vex sends 3-byte samples with an intensity byte.
    static bool intensityForIndex(int index);

    // Model name for the device's model code; "Unknown" for 0 and codes above 9.
    static QString nameForCode(uint8_t code);
    // The M7, M7Vex and R5Vex firmwares answer the sampling-rate query.
    static bool readsSamplingRate(uint8_t code);

    // Families, by case-sensitive parts of the model name: the M7 family and
    // R5Vex report their scan frequency and switch power-off protection; the
    // M7 and R5 families report their motor direction.
    static bool hasFrequencyAndProtection(const QString& model);
    static bool hasMotorDirection(const QString& model);
};
