// A firmware image in memory: the bytes the flash runner writes, the address
// they start at, and the form of the file they came from. A file is read
// once, whole and within a bound, and parsed from that copy: whatever
// happens to the file afterwards, the image stays what was read and checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct stm32_device;

class FirmwareImage {
public:
    enum class Kind { RawBinary, IntelHex };

    enum class Status {
        Ok,
        Missing,       // there is no file of that name
        NotAFile,      // a folder, a device, a pipe, or a name that stands for a standard stream
        OpenFailed,    // see error()
        Empty,         // the file holds no byte
        FileTooLarge,  // longer than any image file can be (maximumFileSize)
        TooLarge,      // more data than the largest flash of the device table
        Changed,       // the file changed its size while it was read
        ReadFailed,    // see error()
        Invalid,       // not well-formed Intel HEX; see reason() and line()
        CutShort,      // Intel HEX without its end-of-file record
        NoData,        // Intel HEX without any data
    };

    // Intel HEX when the file's own name ends in ".hex", in any case; raw
    // binary otherwise. The folders on the way do not count.
    static Kind kindOf(const std::string& path);
    // The longest file of each kind that is read: a raw image is its data;
    // Intel HEX text takes about three characters per byte in the usual
    // 16-byte records, and this bound leaves room for shorter ones.
    static uint64_t maximumFileSize(Kind kind);

    FirmwareImage() = default;
    // An image made in memory.
    FirmwareImage(Kind kind, uint32_t startAddress, std::vector<uint8_t> bytes);

    // Reads the file once and parses that copy. A raw image starts at
    // rawStart, an Intel HEX image at its lowest data byte. A failed load
    // leaves an empty image.
    Status load(const std::string& path, Kind kind, uint32_t rawStart);
    // The same for a file's content that is in memory already.
    Status parse(Kind kind, const uint8_t* content, size_t size, uint32_t rawStart);

    Kind kind() const { return kind_; }
    const char* kindName() const;
    uint32_t startAddress() const { return start_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    bool empty() const { return bytes_.empty(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Copies up to n bytes from offset; the count copied, 0 at the end.
    uint32_t copy(uint32_t offset, uint8_t* out, uint32_t n) const;

    // The first two words, as a Cortex-M processor takes them when it boots
    // from the image's start: the initial stack pointer and the reset
    // address (missing bytes read as erased flash, 0xFF).
    uint32_t initialStackPointer() const { return word(0); }
    uint32_t resetAddress() const { return word(4); }
    // Whether the processor can boot it: the stack pointer lies in its RAM
    // (the top of the RAM included: the stack grows down from there) and the
    // reset address is a Thumb address (odd) inside the image and its flash.
    bool isProgramFor(const stm32_device& device) const;
    // The same for at least one processor of the device table.
    bool isProgramForAKnownProcessor() const;

    int error() const { return error_; }  // errno of OpenFailed and ReadFailed
    const std::string& reason() const { return reason_; }
    unsigned line() const { return line_; }

private:
    void clear();
    uint32_t word(uint32_t offset) const;

    Kind kind_ = Kind::RawBinary;
    uint32_t start_ = 0;
    std::vector<uint8_t> bytes_;
    int error_ = 0;
    std::string reason_;
    unsigned line_ = 0;
};
