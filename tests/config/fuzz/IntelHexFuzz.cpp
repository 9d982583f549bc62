// libFuzzer target: arbitrary bytes as an Intel HEX image file, read once
// and parsed by the real firmware image code from a file (an anonymous
// in-memory one, so that no disk file is rewritten for every input).
//
// Checked beyond the sanitizers: a load either gives an image or refuses the
// file with a reason and leaves nothing; an image is never larger than the
// largest flash and never reaches beyond 4 GiB; the same bytes parsed in
// memory, and by the parser alone, give the same image; copy() hands out
// exactly the image, in order, in blocks of every size the flash runner
// uses, and then nothing more.
#include "FirmwareImage.h"
#include "IntelHexParser.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "intel_hex_fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

class ImageFile {
public:
    ImageFile() : fd_(::memfd_create("intel-hex-fuzz", MFD_CLOEXEC)) {
        check(fd_ >= 0, "memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    const std::string& fill(const uint8_t* data, size_t size) {
        check(::ftruncate(fd_, 0) == 0, "ftruncate failed");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            check(n > 0, "pwrite failed");
            done += static_cast<size_t>(n);
        }
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

void checkCopy(const FirmwareImage& image, uint32_t block) {
    std::vector<uint8_t> out(block + 1u, 0xA5);
    uint32_t offset = 0;
    for (;;) {
        const uint32_t got = image.copy(offset, out.data(), block);
        check(got <= block, "copy handed out more than asked");
        check(out[block] == 0xA5, "copy wrote beyond the count asked for");
        if (got == 0) break;
        check(offset + got <= image.size(), "copy handed out more than the image");
        check(std::memcmp(out.data(), image.bytes().data() + offset, got) == 0, "copy handed out other bytes");
        offset += got;
    }
    check(offset == image.size(), "copy stopped before the image's end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ImageFile file;
    using Status = FirmwareImage::Status;
    FirmwareImage image;
    const Status status = image.load(file.fill(data, size), FirmwareImage::Kind::IntelHex, 0x08000000);
    if (status != Status::Ok) {
        check(status == Status::Invalid || status == Status::CutShort || status == Status::TooLarge ||
                  status == Status::NoData || (status == Status::Empty && size == 0),
              "an in-memory file was not even read");
        check(status == Status::NoData || status == Status::Empty || !image.reason().empty(),
              "a refused file without a reason");
        check(image.empty() && image.size() == 0 && image.startAddress() == 0, "a refused file left an image");
        check(status != Status::Invalid || image.line() >= 1, "a fault on line 0");
        uint8_t out[4];
        check(image.copy(0, out, sizeof out) == 0, "a refused file hands out bytes");
        return 0;
    }
    check(!image.empty(), "an image without data");
    check(image.size() <= IntelHexParser::maximumImageSize(), "an image larger than any flash");
    check(uint64_t{image.startAddress()} + image.size() <= (uint64_t{1} << 32), "an image beyond 4 GiB");
    // The runner's 256-byte blocks, and an odd size that ends inside them.
    checkCopy(image, 256);
    checkCopy(image, 7);
    FirmwareImage again;
    check(again.parse(FirmwareImage::Kind::IntelHex, data, size, 0) == Status::Ok, "the same bytes parse differently");
    check(again.bytes() == image.bytes() && again.startAddress() == image.startAddress(),
          "the same bytes give another image");
    IntelHexParser parser;
    check(parser.parse(data, size) == IntelHexParser::Status::Ok && parser.data() == image.bytes() &&
              parser.baseAddress() == image.startAddress(),
          "the parser alone gives another image");
    return 0;
}
