/*
 * Turns a model name into its code, and a model code with a rate code into a sampling rate in
 * hertz.
 */
#include "ScannerEmulator.h"

namespace emulator {

uint8_t modelCodeForName(const std::string& name) {
    static const char* const kNames[] = {"R5", "W8", "N6", "J9", "M7", "K3", "M7Vex", "R5Vex", "M7L"};
    for (uint8_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if (name == kNames[i]) {
            // The code is the position plus one, so the order of names must match the cases below:
            // "M7" at index 4 gives 5.
            return static_cast<uint8_t>(i + 1);
        }
    }
    return 0;
}

}  // namespace emulator

namespace emulator {

uint32_t samplingRateHz(uint8_t modelCode, uint8_t rateCode) {
    switch (modelCode) {
    case 5:  // M7
    case 7:  // M7Vex
    case 9:  // M7L
        return rateCode == 1 ? 8000 : rateCode == 2 ? 9000 : 4000;
    case 1:  // R5
    case 8:  // R5Vex
        return rateCode == 1 ? 6000 : 4000;
    case 6:  // K3
        return 5000;
    default:
        return 4000;
    }
}

}  // namespace emulator
