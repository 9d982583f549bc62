// What one run of the flash runner may act on, and what it hands back: the
// processor it must find behind the bootloader (by the product ID that GET ID
// reports), a step that must succeed before anything in that processor's
// flash changes, and the product ID the bootloader named. A read may keep
// the bytes it read in memory instead of a file.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <vector>

struct FlashTarget {
    // The processor the run must find; 0: any. A bootloader that names
    // another processor is left as it was found: nothing is erased, written
    // or started.
    quint16 productId = 0;
    // Runs with the product ID found once every check of a write has passed,
    // right before its erase (or its first block when nothing is erased);
    // false stops the run there, the program in flash started again.
    std::function<bool(quint16 productId)> beforeChange;
    // A read puts the bytes it read here instead of into the output file.
    std::vector<uint8_t>* readInto = nullptr;
    // out: the product ID the bootloader named; 0 when no session opened.
    quint16 found = 0;
};
