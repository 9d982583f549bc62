// The CRC that the STM32 CRC calculation unit computes over 32-bit words.
#pragma once

#include <cstdint>

// Feeds the little-endian words of data into crc (polynomial 0x04C11DB7, most
// significant bit first, no final inversion). Start from 0xFFFFFFFF for the
// chip's value. A length that is not a multiple of 4 is reported on the
// error stream and gives 0.
uint32_t stm32_crc32_words(uint32_t crc, const uint8_t* data, uint32_t length);
