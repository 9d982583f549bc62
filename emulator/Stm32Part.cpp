/*
 * Looks up STM32 parts by product id and works out where their flash pages begin. The table is
 * built once, on the first lookup, from short rows that part() expands into full records. find()
 * hands out pointers into that table, which stay valid because nothing changes it afterwards.
 * pageStarts() combines a record's page sizes with its flash range, so a size list can stop where
 * its last entry starts to repeat.
 */
#include "Stm32Part.h"

#include "ScannerEmulator.h"

#include <algorithm>

namespace emulator {

namespace {

const std::vector<uint32_t> k1K{1024};
const std::vector<uint32_t> k2K{2048};
// Four pages of 16384 and one of 65536 put the first 131072-byte page at offset 0x20000; larger
// parts go on in steps of 131072.
const std::vector<uint32_t> kF2F4{16384, 16384, 16384, 16384, 65536, 131072};
// The small pages come again after the first eight, which add up to 524288 bytes. A repeating last
// size cannot express that, so the second run is written out.
const std::vector<uint32_t> kF4DualBank{16384,  16384,  16384,  16384,  65536,  131072, 131072,
                                        131072, 16384,  16384,  16384,  16384,  65536,  131072};
const std::vector<uint32_t> kF7{32768, 32768, 32768, 32768, 131072, 262144};
const std::vector<uint32_t> k128{128};
const std::vector<uint32_t> k256{256};

// Flash starts at 0x08000000 for each row, so a row gives just its exclusive end. With 4 pages per
// sector of 1024 bytes each, one write-protection sector covers 4096 bytes.
Stm32Part part(uint16_t id, const char* name, uint32_t ramStart, uint32_t ramEnd, uint32_t flashEnd,
               uint16_t pagesPerSector, const std::vector<uint32_t>& pages, bool noMassErase = false) {
    Stm32Part p;
    p.id = id;
    p.name = name;
    p.ramStart = ramStart;
    p.ramEnd = ramEnd;
    p.flashStart = 0x08000000;
    p.flashEnd = flashEnd;
    p.pagesPerSector = pagesPerSector;
    p.pageSizes = pages;
    p.noMassErase = noMassErase;
    return p;
}

const std::vector<Stm32Part>& parts() {
    // Equal RAM bounds, as for id 0x445, describe an empty range, since the end is exclusive.
    static const std::vector<Stm32Part> table{
        part(0x440, "STM32F030x8/F05xxx", 0x20000800, 0x20002000, 0x08010000, 4, k1K),
        part(0x442, "STM32F030xC/F09xxx", 0x20001800, 0x20008000, 0x08040000, 2, k2K),
        part(0x444, "STM32F03xx4/6", 0x20000800, 0x20001000, 0x08008000, 4, k1K),
        part(0x445, "STM32F04xxx/F070x6", 0x20001800, 0x20001800, 0x08008000, 4, k1K),
        part(0x448, "STM32F070xB/F071xx/F72xx", 0x20001800, 0x20004000, 0x08020000, 2, k2K),
        part(0x412, "STM32F10xxx Low-density", 0x20000200, 0x20002800, 0x08008000, 4, k1K),
        part(0x410, "STM32F10xxx Medium-density", 0x20000200, 0x20005000, 0x08020000, 4, k1K),
        part(0x414, "STM32F10xxx High-density", 0x20000200, 0x20010000, 0x08080000, 2, k2K),
        part(0x420, "STM32F10xxx Medium-density VL", 0x20000200, 0x20002000, 0x08020000, 4, k1K),
        part(0x428, "STM32F10xxx High-density VL", 0x20000200, 0x20008000, 0x08080000, 2, k2K),
        part(0x418, "STM32F105xx/F107xx", 0x20001000, 0x20010000, 0x08040000, 2, k2K),
        part(0x430, "STM32F10xxx XL-density", 0x20000800, 0x20018000, 0x08100000, 2, k2K),
        part(0x411, "STM32F2xxxx", 0x20002000, 0x20020000, 0x08100000, 1, kF2F4),
        part(0x432, "STM32F373xx/F378xx", 0x20001400, 0x20008000, 0x08040000, 2, k2K),
        part(0x422, "STM32F302xB(C)/F303xB(C)/F358xx", 0x20001400, 0x2000A000, 0x08040000, 2, k2K),
        part(0x439, "STM32F301xx/F302x4(6/8)/F318xx", 0x20001800, 0x20004000, 0x08010000, 2, k2K),
        part(0x438, "STM32F303x4(6/8)/F334xx/F328xx", 0x20001800, 0x20003000, 0x08010000, 2, k2K),
        part(0x446, "STM32F302xD(E)/F303xD(E)/F398xx", 0x20001800, 0x20010000, 0x08080000, 2, k2K),
        part(0x413, "STM32F40xxx/41xxx", 0x20003000, 0x20020000, 0x08100000, 1, kF2F4),
        part(0x419, "STM32F42xxx/43xxx", 0x20003000, 0x20030000, 0x08200000, 1, kF4DualBank),
        part(0x423, "STM32F401xB(C)", 0x20003000, 0x20010000, 0x08040000, 1, kF2F4),
        part(0x433, "STM32F401xD(E)", 0x20003000, 0x20018000, 0x08080000, 1, kF2F4),
        part(0x458, "STM32F410xx", 0x20003000, 0x20008000, 0x08020000, 1, kF2F4),
        part(0x431, "STM32F411xx", 0x20003000, 0x20020000, 0x08080000, 1, kF2F4),
        part(0x421, "STM32F446xx", 0x20003000, 0x20020000, 0x08080000, 1, kF2F4),
        part(0x434, "STM32F469xx", 0x20003000, 0x20060000, 0x08200000, 1, kF4DualBank),
        part(0x449, "STM32F74xxx/75xxx", 0x20004000, 0x20050000, 0x08100000, 1, kF7),
        part(0x425, "STM32L031xx/041xx", 0x20001000, 0x20002000, 0x08008000, 32, k128),
        part(0x417, "STM32L05xxx/06xxx", 0x20001000, 0x20002000, 0x08010000, 32, k128, true),
        part(0x447, "STM32L07xxx/08xxx", 0x20002000, 0x20005000, 0x08030000, 32, k128),
        part(0x416, "STM32L1xxx6(8/B)", 0x20000800, 0x20004000, 0x08020000, 16, k256, true),
        part(0x429, "STM32L1xxx6(8/B)A", 0x20001000, 0x20008000, 0x08020000, 16, k256, true),
        part(0x427, "STM32L1xxxC", 0x20001000, 0x20008000, 0x08040000, 16, k256, true),
        part(0x436, "STM32L1xxxD", 0x20001000, 0x2000C000, 0x08060000, 16, k256),
        part(0x437, "STM32L1xxxE", 0x20001000, 0x20014000, 0x08080000, 16, k256, true),
        part(0x415, "STM32L476xx/486xx", 0x20003100, 0x20018000, 0x08100000, 1, k2K),
        part(0x641, "Medium_Density PL", 0x20000200, 0x20005000, 0x08020000, 4, k1K),
        part(0x9A8, "STM32W-128K", 0x20000200, 0x20002000, 0x08020000, 4, k1K),
        part(0x9B0, "STM32W-256K", 0x20000200, 0x20004000, 0x08040000, 4, k2K),
    };
    return table;
}

}  // namespace

std::vector<uint32_t> Stm32Part::pageStarts() const {
    std::vector<uint32_t> starts;
    if (pageSizes.empty()) {
        return starts;
    }
    uint32_t address = flashStart;
    size_t index = 0;
    while (address < flashEnd) {
        starts.push_back(address);
        // Past the end of the list the index sticks to the last entry. Id 0x423 ends at
        // 0x08040000, so its sixth page, at 0x08020000, is exactly the 131072 bytes left and the
        // walk stops with six starts.
        const uint32_t size = pageSizes[std::min(index, pageSizes.size() - 1)];
        ++index;
        // Comparing what is left, not address + size, avoids wrapping past 32 bits. A zero size
        // would never advance, so it ends the walk too. The start of a last page cut short is
        // already in the list by now.
        if (size == 0 || flashEnd - address <= size) {
            break;
        }
        address += size;
    }
    return starts;
}

bool isKnownStm32Part(uint16_t productId) {
    return Stm32Part::find(productId) != nullptr;
}

// The first match wins, so an id must appear in one row only.
const Stm32Part* Stm32Part::find(uint16_t id) {
    for (const Stm32Part& p : parts()) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace emulator
