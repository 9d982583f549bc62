#include "IntelHexParser.h"

#include "FileDescriptor.h"
#include "Stm32Device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

constexpr uint8_t kData = 0;
constexpr uint8_t kEndOfFile = 1;
constexpr uint8_t kExtendedSegment = 2;
constexpr uint8_t kExtendedLinear = 4;

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The file one character at a time, through a buffer.
class IntelHexParser::Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // The next character, EOF at the end, -2 on a read error.
    int next() {
        if (pos_ == filled_) {
            ssize_t got;
            do {
                got = ::read(fd_, buffer_, sizeof buffer_);
            } while (got < 0 && errno == EINTR);
            if (got < 0) return -2;
            if (got == 0) return EOF;
            filled_ = static_cast<size_t>(got);
            pos_ = 0;
        }
        return static_cast<unsigned char>(buffer_[pos_++]);
    }

private:
    int fd_;
    char buffer_[4096];
    size_t pos_ = 0;
    size_t filled_ = 0;
};

bool IntelHexParser::isHexPath(const std::string& path) {
    return path.find(".hex") != std::string::npos;
}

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

IntelHexParser::Status IntelHexParser::load(const std::string& path) {
    data_.clear();
    position_ = 0;
    baseAddress_ = 0;
    segmentBase_ = 0;
    openError_ = 0;
    reason_.clear();
    tooLarge_ = false;
    line_ = 1;

    // Checked before the open, which alone could wait for a pipe's writer or
    // wake a device, and again on what was opened, in case the name changed hands.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        openError_ = errno;
        return Status::OpenFailed;
    }
    if (!S_ISREG(info.st_mode)) return Status::NotAFile;
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK), true);
    if (!file.isOpen()) {
        openError_ = errno;
        return Status::OpenFailed;
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Status::NotAFile;
    Reader reader(file.get());
    const Status status = parse(reader);
    if (status != Status::Ok) {
        data_.clear();
        baseAddress_ = 0;
    }
    return status;
}

uint32_t IntelHexParser::take(uint8_t* out, uint32_t n) {
    const uint32_t count = std::min(n, size() - position_);
    // An empty image has no storage at all: nothing to copy from.
    if (count == 0) return 0;
    std::memcpy(out, data_.data() + position_, count);
    position_ += count;
    return count;
}

IntelHexParser::Status IntelHexParser::parse(Reader& reader) {
    for (;;) {
        const int c = reader.next();
        if (c == EOF) {
            fail("the file ends before its end-of-file record");
            return Status::CutShort;
        }
        if (c == -2) {
            fail("the file could not be read");
            return Status::Invalid;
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
            if (value > 0xFFFFFFFFu) break;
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

// Every record lands at its own address relative to the image start, so a
// segment that is announced twice cannot shift the records behind it.
bool IntelHexParser::addData(uint32_t address, const std::vector<uint8_t>& bytes) {
    const uint64_t offset = segmentBase_ - baseAddress_ + address;
    if (offset < data_.size()) return fail("a record overlaps or lies below the previous one");
    if (offset + bytes.size() > maximumImageSize()) return failTooLarge();
    data_.resize(static_cast<size_t>(offset), 0xFF);
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return true;
}

bool IntelHexParser::setSegment(uint64_t base) {
    if (base > 0xFFFFFFFFu) return fail("an extended address lies beyond 4 GiB");
    // Before any data the image starts at the newest segment: an address
    // record that no data follow places nothing.
    if (data_.empty()) {
        baseAddress_ = static_cast<uint32_t>(base);
    } else {
        if (base < baseAddress_) return fail("an extended address lies below the first one");
        const uint64_t offset = base - baseAddress_;
        if (offset > maximumImageSize()) return failTooLarge();
        if (data_.size() < offset) data_.resize(static_cast<size_t>(offset), 0xFF);
    }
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
