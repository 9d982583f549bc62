// The bytes of short command frames (A5 <command>), each command
// repeated as often as asked, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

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
