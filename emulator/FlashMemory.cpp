/*
 * Keeps the flash contents as one byte vector, with the page start addresses and a protection flag
 * per page beside it. Programming and erasing check range and protection before changing a byte,
 * so a refused call leaves the contents as they were. Loading, from memory or from a file,
 * replaces the whole contents without looking at protection. The owner must lock around every
 * call.
 */
#include "FlashMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace emulator {

namespace {

constexpr uint8_t kErased = 0xFF;

}  // namespace

FlashMemory::FlashMemory(const Stm32Part& part)
    : start_(part.flashStart),
      bytes_(part.flashSize(), kErased),
      pageStarts_(part.pageStarts()),
      protected_(pageStarts_.size(), false) {}

bool FlashMemory::contains(uint32_t address, uint32_t length) const {
    if (address < start_) {
        return false;
    }
    // The 64-bit offset keeps the sum from wrapping: offset 0x10 plus length 0xFFFFFFFF would be
    // 0xF in 32 bits and pass. An empty range at end() counts as inside.
    const uint64_t offset = address - start_;
    return offset + length <= bytes_.size();
}

std::vector<uint8_t> FlashMemory::read(uint32_t address, uint32_t length) const {
    if (!contains(address, length)) {
        return {};
    }
    const auto first = bytes_.begin() + (address - start_);
    return std::vector<uint8_t>(first, first + length);
}

bool FlashMemory::program(uint32_t address, const std::vector<uint8_t>& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    if (!contains(address, length) || rangeProtected(address, length)) {
        return false;
    }
    uint8_t* target = bytes_.data() + (address - start_);
    for (uint32_t i = 0; i < length; ++i) {
        // Only 1 bits can turn to 0: 0xF0 programmed with 0x3C leaves 0x30. Getting a bit back to
        // 1 takes an erase.
        target[i] &= data[i];
    }
    return true;
}

uint32_t FlashMemory::pageEnd(size_t page) const {
    return page + 1 < pageStarts_.size() ? pageStarts_[page + 1] : end();
}

size_t FlashMemory::pageOf(uint32_t address) const {
    if (address < start_ || address >= end()) {
        return pageStarts_.size();
    }
    // upper_bound finds the first page that starts after address, so the page before it holds
    // address. With starts at offsets 0, 0x400 and 0x800, offset 0x400 finds index 2 and gives
    // page 1. The starts must be in ascending order.
    const auto next = std::upper_bound(pageStarts_.begin(), pageStarts_.end(), address);
    return static_cast<size_t>(next - pageStarts_.begin()) - 1;
}

bool FlashMemory::rangeProtected(uint32_t address, uint32_t length) const {
    // An empty range touches no page; without this test, address + length - 1 would name the byte
    // before it.
    if (length == 0) {
        return false;
    }
    const size_t first = pageOf(address);
    const size_t last = pageOf(address + length - 1);
    for (size_t page = first; page <= last && page < protected_.size(); ++page) {
        if (protected_[page]) {
            return true;
        }
    }
    return false;
}

bool FlashMemory::erasePage(uint32_t page) {
    if (page >= pageStarts_.size() || protected_[page]) {
        return false;
    }
    const auto first = bytes_.begin() + (pageStarts_[page] - start_);
    const auto last = bytes_.begin() + (pageEnd(page) - start_);
    std::fill(first, last, kErased);
    return true;
}

bool FlashMemory::eraseAll() {
    if (std::find(protected_.begin(), protected_.end(), true) != protected_.end()) {
        return false;
    }
    std::fill(bytes_.begin(), bytes_.end(), kErased);
    return true;
}

bool FlashMemory::isPageProtected(uint32_t page) const {
    return page < protected_.size() && protected_[page];
}

void FlashMemory::setPageProtected(uint32_t page, bool isProtected) {
    if (page < protected_.size()) {
        protected_[page] = isProtected;
    }
}

void FlashMemory::setAllProtected(bool isProtected) {
    std::fill(protected_.begin(), protected_.end(), isProtected);
}

std::vector<uint32_t> FlashMemory::protectedPages() const {
    std::vector<uint32_t> pages;
    for (size_t page = 0; page < protected_.size(); ++page) {
        if (protected_[page]) {
            pages.push_back(static_cast<uint32_t>(page));
        }
    }
    return pages;
}

bool FlashMemory::load(const std::vector<uint8_t>& data) {
    if (data.size() > bytes_.size()) {
        return false;
    }
    std::copy(data.begin(), data.end(), bytes_.begin());
    std::fill(bytes_.begin() + data.size(), bytes_.end(), kErased);
    return true;
}

bool FlashMemory::loadFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
        }
        return false;
    }
    // One byte more than fits, so that an oversized file is noticed.
    std::vector<uint8_t> data(bytes_.size() + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A file shorter than the buffer sets the end and fail flags, which is the normal case here,
    // so only bad() counts as a read error.
    if (in.bad()) {
        if (error) {
            *error = "cannot read " + path;
        }
        return false;
    }
    // An oversized file fills the extra byte too, which makes the data one byte too long for
    // load().
    data.resize(static_cast<size_t>(in.gcount()));
    if (!load(data)) {
        if (error) {
            *error = path + " is larger than the flash (" + std::to_string(bytes_.size()) + " bytes)";
        }
        return false;
    }
    return true;
}

bool FlashMemory::saveFile(const std::string& path, std::string* error) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    // Closing writes out what is still buffered, so the test below also sees errors that come up
    // only then, as well as a failed open.
    out.close();
    if (!out) {
        if (error) {
            *error = "cannot write " + path;
        }
        return false;
    }
    return true;
}

}  // namespace emulator
