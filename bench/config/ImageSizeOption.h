// The image size option both firmware benchmarks take: --kib N, 1 to 128,
// 64 when not given.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads --kib into *kib; on anything else prints the usage and returns false.
inline bool parseImageSizeOption(int argc, char** argv, const char* program, size_t* kib) {
    *kib = 64;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kib") == 0 && i + 1 < argc) {
            *kib = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--kib N]   (N from 1 to 128, default 64)\n", program);
            return false;
        }
    }
    if (*kib < 1 || *kib > 128) {
        std::fprintf(stderr, "%s: --kib takes 1 to 128\n", program);
        return false;
    }
    return true;
}
