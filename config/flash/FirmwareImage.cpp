/*
 * Loads a firmware file into memory and answers whether a processor could boot it. load checks the
 * name and size, reads the content in one piece and hands it to parse, which takes raw bytes as
 * they are or lets the Intel HEX parser build them. Both empty the object first and store bytes
 * only on success, so a failure on either path leaves none behind. The boot checks then work on
 * the stored bytes and start address alone.
 */
#include "FirmwareImage.h"

#include "IntelHexParser.h"
#include "RawBinaryParser.h"
#include "Stm32Device.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Characters of Intel HEX text per data byte that the read bound allows for.
constexpr uint64_t kHexCharactersPerByte = 8;

// The backslash separates folders only on Windows; elsewhere it is an ordinary character of a file
// name.
bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

FirmwareImage::Kind FirmwareImage::kindOf(const std::string& path) {
    // base() of the reverse iterator points just behind the last separator, or at the start of the
    // path when there is none. For "v1.hex/image" the name is "image", so the folder's dot is
    // never seen.
    const auto nameStart = std::find_if(path.rbegin(), path.rend(), isSeparator).base();
    const std::string name(nameStart, path.end());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return Kind::RawBinary;
    std::string extension = name.substr(dot + 1);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // outside ASCII can have in a plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "hex" ? Kind::IntelHex : Kind::RawBinary;
}

uint64_t FirmwareImage::maximumFileSize(Kind kind) {
    const uint64_t data = IntelHexParser::maximumImageSize();
    return kind == Kind::IntelHex ? data * kHexCharactersPerByte : data;
}

FirmwareImage::FirmwareImage(Kind kind, uint32_t startAddress, std::vector<uint8_t> bytes)
    : kind_(kind), start_(startAddress), bytes_(std::move(bytes)) {}

FirmwareImage::Status FirmwareImage::load(const std::string& path, Kind kind, uint32_t rawStart) {
    clear();
    kind_ = kind;
    // A name that begins with '-' would be read from the standard input.
    if (path.empty() || path[0] == '-') return Status::NotAFile;
    RawBinaryParser file;
    switch (file.openInput(path)) {
    case RawBinaryParser::Status::InvalidFile:
        // ENOTDIR counts as missing too: a part of the path is a file where a folder is needed, so
        // nothing can exist under that name.
        return file.error() == ENOENT || file.error() == ENOTDIR ? Status::Missing : Status::NotAFile;
    case RawBinaryParser::Status::SystemError:
        error_ = file.error();
        return Status::OpenFailed;
    case RawBinaryParser::Status::Ok:
        break;
    }
    if (file.size() == 0) return Status::Empty;
    // Checked before the buffer is allocated, so an oversized file costs no memory. Only for a raw
    // image does the file's length equal its data, hence the two different results.
    if (file.size() > maximumFileSize(kind)) return kind == Kind::RawBinary ? Status::TooLarge : Status::FileTooLarge;
    std::vector<uint8_t> content(static_cast<size_t>(file.size()));
    if (file.readBlock(content.data(), content.size()) < 0) {
        if (file.sizeChanged()) return Status::Changed;
        error_ = file.error();
        return Status::ReadFailed;
    }
    return parse(kind, content.data(), content.size(), rawStart);
}

FirmwareImage::Status FirmwareImage::parse(Kind kind, const uint8_t* content, size_t size, uint32_t rawStart) {
    clear();
    kind_ = kind;
    if (kind == Kind::RawBinary) {
        if (size == 0) return Status::Empty;
        if (size > IntelHexParser::maximumImageSize()) return Status::TooLarge;
        bytes_.assign(content, content + size);
        start_ = rawStart;
        return Status::Ok;
    }
    IntelHexParser hex;
    const IntelHexParser::Status status = hex.parse(content, size);
    // Copied before the switch returns, so that a refused file still has its reason and line.
    reason_ = hex.reason();
    line_ = hex.line();
    switch (status) {
    case IntelHexParser::Status::Invalid:
        return Status::Invalid;
    case IntelHexParser::Status::CutShort:
        return Status::CutShort;
    case IntelHexParser::Status::TooLarge:
        return Status::TooLarge;
    case IntelHexParser::Status::Ok:
        break;
    }
    if (hex.size() == 0) return Status::NoData;
    start_ = hex.baseAddress();
    bytes_ = hex.takeData();
    return Status::Ok;
}

const char* FirmwareImage::kindName() const {
    return kind_ == Kind::IntelHex ? "Intel HEX" : "Raw BINARY";
}

uint32_t FirmwareImage::copy(uint32_t offset, uint8_t* out, uint32_t n) const {
    // Must come before the subtraction, which would wrap for an offset behind the end. With 10
    // bytes, offset 8 and n 4, two bytes are copied.
    if (offset >= size()) return 0;
    const uint32_t count = std::min(n, size() - offset);
    std::memcpy(out, bytes_.data() + offset, count);
    return count;
}

bool FirmwareImage::isProgramFor(const stm32_device& device) const {
    const uint32_t stack = initialStackPointer();
    const uint32_t reset = resetAddress();
    // Bit 0 only marks Thumb code, so 0x08000101 stands for the entry 0x08000100. The sums are 64
    // bits wide so that an image ending at 4 GiB does not wrap to 0.
    const uint64_t entry = reset & ~uint32_t{1};
    const uint64_t imageEnd = uint64_t{start_} + bytes_.size();
    return stack > device.ramStart && stack <= device.ramEnd && (reset & 1u) != 0 && entry >= start_ &&
           entry < imageEnd && entry >= device.flashStart && entry < device.flashEnd;
}

bool FirmwareImage::isProgramForAKnownProcessor() const {
    // The table ends with an entry whose id is 0.
    for (const stm32_device* d = stm32_devices; d->id != 0; ++d) {
        if (isProgramFor(*d)) return true;
    }
    return false;
}

void FirmwareImage::clear() {
    start_ = 0;
    bytes_.clear();
    error_ = 0;
    reason_.clear();
    line_ = 0;
}

// Puts the word together lowest byte first, as the processor reads it: 00 50 00 20 gives
// 0x20005000.
uint32_t FirmwareImage::word(uint32_t offset) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = offset + i;
        const uint8_t byte = at < bytes_.size() ? bytes_[at] : 0xFF;
        value |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return value;
}
