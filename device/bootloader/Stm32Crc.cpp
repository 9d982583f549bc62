/*
 * Computes the CRC bit by bit without a lookup table; the result can be passed back in as crc to
 * continue over a following block.
 */
#include "Stm32Crc.h"

#include <cstdio>

namespace {
constexpr uint32_t kPolynomial = 0x04C11DB7;
}

uint32_t stm32_crc32_words(uint32_t crc, const uint8_t* data, uint32_t length) {
    if (length % 4 != 0) {
        std::fprintf(stderr, "Buffer length must be multiple of 4 bytes\n");
        return 0;
    }
    // A zero length passes even with a null pointer and returns crc unchanged.
    if (length > 0 && data == nullptr) return 0;
    for (uint32_t i = 0; i < length; i += 4) {
        const uint32_t word = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                              static_cast<uint32_t>(data[i + 2]) << 16 |
                              static_cast<uint32_t>(data[i + 3]) << 24;
        crc ^= word;
        for (int bit = 0; bit < 32; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : crc << 1;
        }
    }
    return crc;
}
