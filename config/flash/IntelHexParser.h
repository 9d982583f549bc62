// Intel HEX text, already in memory, parsed into the image it describes.
// Offset 0 of the image is its lowest data byte, whose address is the
// image's start; every gap between records is filled with 0xFF. Address
// records place the data records behind them and nothing else: one that no
// data follow adds nothing. Data records may come in any address order (the
// format does not ask for one); two that claim the same byte are refused. A
// text ends with its end-of-file record; one without it was cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IntelHexParser {
public:
    enum class Status {
        Ok,
        Invalid,   // not a well-formed image; see reason() and line()
        CutShort,  // the text ends before its end-of-file record
        TooLarge,  // the data would reach beyond the largest flash of the device table
    };

    // No image is larger than the largest flash of the device table: a text
    // that would give a larger one (a far extended address, say) is refused
    // before any memory is taken for it.
    static uint32_t maximumImageSize();

    // Parses the whole text. A failed parse leaves an empty image.
    Status parse(const uint8_t* text, size_t size);

    uint32_t size() const { return static_cast<uint32_t>(data_.size()); }
    // The address of the lowest data byte (0 while there are no data).
    uint32_t baseAddress() const { return baseAddress_; }
    const std::vector<uint8_t>& data() const { return data_; }
    // Hands the image over; the parser is empty afterwards.
    std::vector<uint8_t> takeData();

    const std::string& reason() const { return reason_; }
    unsigned line() const { return line_; }  // 1-based line of the fault

private:
    class Reader;

    Status parseText(Reader& reader);
    bool readByte(Reader& reader, uint8_t* value);
    bool record(Reader& reader, bool* complete);
    bool addData(uint32_t address, const std::vector<uint8_t>& bytes);
    bool setSegment(uint64_t base);
    bool assemble();
    bool fail(const char* reason);
    bool failTooLarge();

    // One data record as the text gave it: its absolute address, its bytes
    // and the line it stood on.
    struct Record {
        uint64_t address;
        std::vector<uint8_t> bytes;
        unsigned line;
    };
    std::vector<Record> records_;
    uint64_t lowest_ = 0;
    uint64_t highest_ = 0;  // behind the last byte
    std::vector<uint8_t> data_;
    uint32_t baseAddress_ = 0;
    uint64_t segmentBase_ = 0;
    std::string reason_;
    bool tooLarge_ = false;
    unsigned line_ = 1;
};
