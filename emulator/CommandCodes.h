// The command bytes the emulated scanner knows, shared by the files of ScannerDevice.
#pragma once

#include <cstdint>

namespace emulator {
namespace command {

// Names the command bytes of the protocol, so that code handling a received byte can compare it or
// switch on it directly. The enumeration is unscoped over uint8_t, so a value converts to an
// integer without a cast and takes one byte. The numbers are what travels on the line and must not
// be renumbered; no value occurs twice, which a switch over them needs.
enum Code : uint8_t {
    kStop = 0x00,
    kSetClockwise = 0x06,
    kSetCounterClockwise = 0x07,
    kGetDirection = 0x08,
    kFrequencyUpFine = 0x09,
    kFrequencyDownFine = 0x0A,
    kFrequencyUp = 0x0B,
    kFrequencyDown = 0x0C,
    kGetFrequency = 0x0D,
    kStartScan = 0x60,
    kStartScanForced = 0x61,
    kReset = 0x80,
    kDeviceInfo = 0x90,
    kHealth = 0x92,
    kCycleSamplingRate = 0xD0,
    kGetSamplingRate = 0xD1,
    kToggleProtection = 0xD9,
    // Configuration mode.
    kQuery01 = 0x01,
    kStartStandbyTest = 0x02,
    kStartLoadTest = 0x03,
    kEndTest = 0x04,
    kSwitchConfigMode = 0x11,
    kBootloaderBaud = 0x13,
    kEnterBootloaderAgain = 0x14,
    kLoadRatio = 0x18,
    kCommand19 = 0x19,
    kRequestVoltage = 0x38,
    kReadVoltage = 0x39,
    kLoadOn = 0x3C,
    kLoadOff = 0x3D,
    kEnterBaseBootloader = 0x3F,
    kEndSession = 0x40,
    kQuery94 = 0x94,
    kQuery95 = 0x95,
    kQuery96 = 0x96,
    kQuery97 = 0x97,
    kEnterModuleBootloader = 0xAA,
    kQueryAE = 0xAE,
    kStepCwPositive = 0xC8,
    kStepCwNegative = 0xC9,
    kStepCcwPositive = 0xCA,
    kStepCcwNegative = 0xCB,
    kCommandCE = 0xCE,
    kSaveParameters = 0xD5,
    kModuleParameters = 0xDA,
    kCompleteConfigEntry = 0xF0,
};

// As an array, sizeof counts the closing zero too: 12 for these 11 characters.
inline constexpr char kPlatform[] = "[Platform]:";
inline constexpr char kLineEnd[] = "\r\n";

}  // namespace command
}  // namespace emulator
