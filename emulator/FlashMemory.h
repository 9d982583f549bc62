// The main flash of one emulated STM32: erased bytes read 0xFF, programming
// can only clear bits (the stored byte becomes old AND new), and erasing works
// on whole pages of the part's page sizes. Pages can be write-protected.
// Not thread-safe; the owner locks.
#pragma once

#include "Stm32Part.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

class FlashMemory {
public:
    explicit FlashMemory(const Stm32Part& part);

    uint32_t start() const { return start_; }
    uint32_t end() const { return start_ + static_cast<uint32_t>(bytes_.size()); }
    size_t pageCount() const { return pageStarts_.size(); }
    // Whether [address, address + length) lies inside the flash.
    bool contains(uint32_t address, uint32_t length) const;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Copies length bytes from address; the range must lie inside.
    std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
    // Programs data at address: each byte becomes old AND new. False (and
    // nothing written) when the range leaves the flash or touches a
    // write-protected page.
    bool program(uint32_t address, const std::vector<uint8_t>& data);
    // Erases one page to 0xFF; false for a page beyond the flash or a protected one.
    bool erasePage(uint32_t page);
    // Erases everything; false (nothing erased) when any page is protected.
    bool eraseAll();

    // The page holding address; pageCount() when none does.
    size_t pageOf(uint32_t address) const;
    bool isPageProtected(uint32_t page) const;
    void setPageProtected(uint32_t page, bool isProtected);
    void setAllProtected(bool isProtected);
    std::vector<uint32_t> protectedPages() const;

    // Replaces the contents: data from the start of flash, 0xFF behind it.
    // False when data is larger than the flash.
    bool load(const std::vector<uint8_t>& data);
    // The whole flash from a raw binary file (shorter files leave 0xFF behind
    // them) and back into one; false with a reason on failure.
    bool loadFile(const std::string& path, std::string* error);
    bool saveFile(const std::string& path, std::string* error) const;

private:
    uint32_t pageEnd(size_t page) const;
    bool rangeProtected(uint32_t address, uint32_t length) const;

    uint32_t start_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> pageStarts_;
    std::vector<bool> protected_;
};

}  // namespace emulator
