#include "IntelHexParser.h"

#include "Stm32Device.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr uint8_t kData = 0;
constexpr uint8_t kEndOfFile = 1;
constexpr uint8_t kExtendedSegment = 2;
constexpr uint8_t kExtendedLinear = 4;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The text one character at a time.
class IntelHexParser::Reader {
public:
    Reader(const uint8_t* text, size_t size) : text_(text), size_(size) {}

    // The next character, EOF at the end.
    int next() { return pos_ < size_ ? text_[pos_++] : EOF; }

private:
    const uint8_t* text_;
    size_t size_;
    size_t pos_ = 0;
};

uint32_t IntelHexParser::maximumImageSize() {
    static const uint32_t largest = [] {
        uint32_t size = 0;
        for (const stm32_device* d = stm32_devices; d->id != 0; ++d) {
            if (d->flashEnd > d->flashStart && d->flashEnd - d->flashStart > size) size = d->flashEnd - d->flashStart;
        }
        return size;
    }();
    return largest;
}

IntelHexParser::Status IntelHexParser::parse(const uint8_t* text, size_t size) {
    data_.clear();
    records_.clear();
    lowest_ = 0;
    highest_ = 0;
    baseAddress_ = 0;
    segmentBase_ = 0;
    reason_.clear();
    tooLarge_ = false;
    line_ = 1;
    Reader reader(text, size);
    Status status = parseText(reader);
    if (status == Status::Ok && !assemble()) status = Status::Invalid;
    records_.clear();
    if (status != Status::Ok) {
        data_.clear();
        baseAddress_ = 0;
    }
    return status;
}

std::vector<uint8_t> IntelHexParser::takeData() {
    baseAddress_ = 0;
    return std::exchange(data_, {});
}

IntelHexParser::Status IntelHexParser::parseText(Reader& reader) {
    for (;;) {
        const int c = reader.next();
        if (c == EOF) {
            fail("the file ends before its end-of-file record");
            return Status::CutShort;
        }
        if (c == '\n') {
            ++line_;
            continue;
        }
        if (c == '\r') continue;
        if (c != ':') {
            fail("a line does not start with ':'");
            return Status::Invalid;
        }
        bool complete = false;
        if (!record(reader, &complete)) return tooLarge_ ? Status::TooLarge : Status::Invalid;
        if (complete) return Status::Ok;
    }
}

bool IntelHexParser::readByte(Reader& reader, uint8_t* value) {
    const int high = hexDigit(reader.next());
    const int low = high < 0 ? -1 : hexDigit(reader.next());
    if (low < 0) return false;
    *value = static_cast<uint8_t>(high << 4 | low);
    return true;
}

bool IntelHexParser::record(Reader& reader, bool* complete) {
    uint8_t head[4];  // count, address high, address low, type
    for (uint8_t& b : head) {
        if (!readByte(reader, &b)) return fail("a record header is cut short or not hexadecimal");
    }
    unsigned sum = head[0] + head[1] + head[2] + head[3];
    std::vector<uint8_t> bytes(head[0]);
    for (uint8_t& b : bytes) {
        if (!readByte(reader, &b)) return fail("record data are cut short or not hexadecimal");
        sum += b;
    }
    uint8_t checksum = 0;
    if (!readByte(reader, &checksum)) return fail("a checksum is missing or not hexadecimal");
    if (((sum + checksum) & 0xFF) != 0) return fail("wrong checksum");

    const uint32_t address = static_cast<uint32_t>(head[1]) << 8 | head[2];
    switch (head[3]) {
    case kData:
        return addData(address, bytes);
    case kExtendedSegment:
    case kExtendedLinear: {
        uint64_t value = 0;
        for (uint8_t b : bytes) {
            if (value >= kAddressSpace) break;
            value = value << 8 | b;
        }
        return setSegment(value * (head[3] == kExtendedSegment ? 16u : 65536u));
    }
    case kEndOfFile:
        *complete = true;
        return true;
    default:
        return true;  // start addresses and the like: checked, not needed
    }
}

// The records are gathered first and placed once the text is complete: the
// lowest data byte starts the image, wherever the address records pointed
// (padding below it would overwrite flash that the file never meant to
// touch), and every record lands at its own address relative to that start.
// The span is checked as the records come, so that a far record is refused
// before any memory is taken for the gap.
bool IntelHexParser::addData(uint32_t address, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;  // places nothing
    const uint64_t at = segmentBase_ + address;
    const uint64_t end = at + bytes.size();
    if (end > kAddressSpace) return fail("record data lie beyond 4 GiB");
    const uint64_t lowest = records_.empty() ? at : std::min(lowest_, at);
    const uint64_t highest = records_.empty() ? end : std::max(highest_, end);
    if (highest - lowest > maximumImageSize()) return failTooLarge();
    lowest_ = lowest;
    highest_ = highest;
    records_.push_back(Record{at, bytes, line_});
    return true;
}

// The records in address order, the gaps between them 0xFF; two that claim
// the same byte are refused, at the line of the later one in the text.
bool IntelHexParser::assemble() {
    if (records_.empty()) return true;
    std::stable_sort(records_.begin(), records_.end(),
                     [](const Record& a, const Record& b) { return a.address < b.address; });
    baseAddress_ = static_cast<uint32_t>(lowest_);
    data_.assign(static_cast<size_t>(highest_ - lowest_), 0xFF);
    uint64_t covered = lowest_;
    const Record* previous = nullptr;
    for (const Record& r : records_) {
        if (previous && r.address < covered) {
            line_ = std::max(previous->line, r.line);
            return fail("two records overlap");
        }
        std::copy(r.bytes.begin(), r.bytes.end(), data_.begin() + static_cast<long>(r.address - lowest_));
        covered = r.address + r.bytes.size();
        previous = &r;
    }
    return true;
}

bool IntelHexParser::setSegment(uint64_t base) {
    if (base >= kAddressSpace) return fail("an extended address lies beyond 4 GiB");
    segmentBase_ = base;
    return true;
}

bool IntelHexParser::fail(const char* reason) {
    reason_ = reason;
    return false;
}

bool IntelHexParser::failTooLarge() {
    tooLarge_ = true;
    return fail("the image is larger than any flash");
}
