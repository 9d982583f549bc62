// Reads a terminal's exact line speed, as the kernel holds it.
#pragma once

#include <cstdint>

namespace serialtest {

bool readLineSpeed(int fd, uint32_t* input, uint32_t* output);

}  // namespace serialtest
