// Reproducible filler bytes for images and flash contents: the same seed
// gives the same bytes, different seeds differ everywhere, so a byte out of
// place shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> pseudoRandom(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}
