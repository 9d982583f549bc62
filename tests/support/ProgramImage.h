// Firmware images a scanner's processor could boot: reproducible filler bytes
// (pseudoRandom) behind a vector table whose initial stack pointer lies in
// the RAM of both emulated processors and whose reset address is a Thumb
// address inside the image. The upgrade refuses any image that does not
// start so; tests that mean to be refused build their images otherwise.
#pragma once

#include "PseudoRandom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace program_image {

constexpr uint32_t kFlashStart = 0x08000000;
// The top of a RAM that the module's part (0x410, RAM up to 0x20005000) and
// the base's (0x412, up to 0x20002800) both have.
constexpr uint32_t kStackTop = 0x20002000;

inline void putWord(std::vector<uint8_t>& image, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4 && offset + i < image.size(); ++i)
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Puts a vector table at the image's start: the stack pointer, then the
// reset address.
inline void putVectorTable(std::vector<uint8_t>& image, uint32_t stackPointer, uint32_t resetAddress)
{
    putWord(image, 0, stackPointer);
    putWord(image, 4, resetAddress);
}

// The reset handler of an image of `size` bytes from `start`: behind a short
// vector table when there is room, else right behind the two words.
inline uint32_t resetAddress(size_t size, uint32_t start = kFlashStart)
{
    return start + (size > 0x200 ? 0x1C1u : 0x9u);
}

}  // namespace program_image

// `size` bytes (at least 10) of a program written at `start`: filler that
// `seed` picks, the vector table first.
inline std::vector<uint8_t> programImage(size_t size, uint32_t seed, uint32_t start = program_image::kFlashStart)
{
    std::vector<uint8_t> image = pseudoRandom(size, seed);
    program_image::putVectorTable(image, program_image::kStackTop, program_image::resetAddress(size, start));
    return image;
}
