// Builds Intel HEX text for tests: single records with their checksum, and a
// whole image in 16-byte records with extended linear address records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hextext {

using Bytes = std::vector<uint8_t>;

inline std::string record(uint8_t type, uint16_t address, const Bytes& data) {
    char field[16];
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(field, sizeof field, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = std::string(":") + field;
    for (uint8_t b : data) {
        std::snprintf(field, sizeof field, "%02X", b);
        line += field;
        sum += b;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field + "\n";
}

inline std::string data(uint16_t address, const Bytes& bytes) { return record(0, address, bytes); }
inline std::string linear(uint16_t upper) { return record(4, 0, {uint8_t(upper >> 8), uint8_t(upper)}); }
inline std::string segment(uint16_t paragraph) { return record(2, 0, {uint8_t(paragraph >> 8), uint8_t(paragraph)}); }
inline std::string endOfFile() { return record(1, 0, {}); }

// The image at base in records of 16 bytes, a linear address record at
// every 64 KiB boundary, a start address record and the end record.
inline std::string image(uint32_t base, const Bytes& bytes) {
    std::string text;
    uint32_t upper = 0x10000;  // none yet
    for (size_t offset = 0; offset < bytes.size(); offset += 16) {
        const uint32_t address = base + static_cast<uint32_t>(offset);
        if (address >> 16 != upper) {
            upper = address >> 16;
            text += linear(static_cast<uint16_t>(upper));
        }
        const size_t n = bytes.size() - offset < 16 ? bytes.size() - offset : 16;
        text += data(static_cast<uint16_t>(address), Bytes(bytes.begin() + offset, bytes.begin() + offset + n));
    }
    text += record(5, 0, {uint8_t(base >> 24), uint8_t(base >> 16), uint8_t(base >> 8), uint8_t(base)});
    return text + endOfFile();
}

}  // namespace hextext
