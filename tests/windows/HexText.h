// Bytes as lower-case hex digits, two a byte: how the probe prints what it
// read and how the Linux side writes what it expects.
#pragma once

#include <string>

inline std::string hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}
