// The bytes of short command frames (A5 <command>), each command
// repeated as often as asked, in order; and the commands of a configuration
// session that many tests expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// Into and out of the mode, and saving what the session changed.
constexpr uint8_t kSwitch = 0x11;
constexpr uint8_t kComplete = 0xF0;
constexpr uint8_t kSave = 0xD5;
constexpr uint8_t kEndSession = 0x40;
// The health query, which the device answers with its framed reply only
// outside the mode: what shows a session ended without the switch.
constexpr uint8_t kHealth = 0x92;
// The zero-angle calibration's steps.
constexpr uint8_t kCwPositive = 0xC8;
constexpr uint8_t kCwNegative = 0xC9;
constexpr uint8_t kCcwPositive = 0xCA;

inline std::vector<uint8_t> frames(std::initializer_list<std::pair<uint8_t, size_t>> commands)
{
    std::vector<uint8_t> out;
    for (const auto& [command, times] : commands) {
        for (size_t i = 0; i < times; ++i) {
            out.push_back(0xA5);
            out.push_back(command);
        }
    }
    return out;
}
