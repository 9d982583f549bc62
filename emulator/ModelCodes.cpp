#include "ScannerEmulator.h"

namespace emulator {

uint8_t modelCodeForName(const std::string& name) {
    static const char* const kNames[] = {"R5", "W8", "N6", "J9", "M7", "K3", "M7Vex", "R5Vex", "M7L"};
    for (uint8_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if (name == kNames[i]) {
            return static_cast<uint8_t>(i + 1);
        }
    }
    return 0;
}

}  // namespace emulator
