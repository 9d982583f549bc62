// An Intel HEX image read whole into memory. Offset 0 of the image stands for
// the base address (the segment of the first data, 0 without an
// extended-address record), every gap is filled with 0xFF. The flash runner
// writes the image wherever its range starts, so a caller compares the base
// address with that start first. A file ends with its end-of-file record; one
// without it was cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IntelHexParser {
public:
    enum class Status {
        Ok,
        OpenFailed,  // the file could not be opened; see openError()
        NotAFile,    // a folder, a device or a pipe: no image, and reading one may never end
        Invalid,     // not a well-formed image; see reason() and line()
        CutShort,    // the file ends before its end-of-file record
        TooLarge,    // the data would reach beyond the largest flash of the device table
    };

    // Whether the runner reads the file at this path as Intel HEX: its path
    // contains ".hex", whatever else it ends in.
    static bool isHexPath(const std::string& path);

    // No image is larger than the largest flash of the device table: a file
    // that would give a larger one (a far extended address, say) is refused
    // before any memory is taken for it.
    static uint32_t maximumImageSize();

    // Reads and checks the whole file. A failed load leaves an empty image.
    Status load(const std::string& path);

    uint32_t size() const { return static_cast<uint32_t>(data_.size()); }
    uint32_t position() const { return position_; }
    uint32_t baseAddress() const { return baseAddress_; }
    const std::vector<uint8_t>& data() const { return data_; }

    // Copies the next bytes, at most n, and moves past them; the count copied
    // (0 once the image is used up, and for an empty image).
    uint32_t take(uint8_t* out, uint32_t n);

    int openError() const { return openError_; }     // errno of a failed open
    const std::string& reason() const { return reason_; }
    unsigned line() const { return line_; }          // 1-based line of the fault

private:
    class Reader;

    Status parse(Reader& reader);
    bool readByte(Reader& reader, uint8_t* value);
    bool record(Reader& reader, bool* complete);
    bool addData(uint32_t address, const std::vector<uint8_t>& bytes);
    bool setSegment(uint64_t base);
    bool fail(const char* reason);
    bool failTooLarge();

    std::vector<uint8_t> data_;
    uint32_t position_ = 0;
    uint32_t baseAddress_ = 0;
    uint64_t segmentBase_ = 0;
    int openError_ = 0;
    std::string reason_;
    bool tooLarge_ = false;
    unsigned line_ = 1;
};
