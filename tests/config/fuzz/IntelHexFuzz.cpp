// libFuzzer target: arbitrary bytes as an Intel HEX image file, loaded by the
// real parser from a file (an anonymous in-memory one, so that no disk file
// is rewritten for every input).
//
// Checked beyond the sanitizers: a load either gives an image or refuses the
// file with a reason and leaves nothing; an image is never larger than the
// largest flash; take() hands out exactly the image, in order, in blocks of
// every size the flash runner uses, and then nothing more.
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

void checkTake(IntelHexParser& parser, uint32_t block) {
    const std::vector<uint8_t>& image = parser.data();
    std::vector<uint8_t> out(block + 1u, 0xA5);
    uint32_t offset = 0;
    for (;;) {
        const uint32_t got = parser.take(out.data(), block);
        check(got <= block, "take handed out more than asked");
        check(out[block] == 0xA5, "take wrote beyond the count asked for");
        if (got == 0) break;
        check(offset + got <= image.size(), "take handed out more than the image");
        check(std::memcmp(out.data(), image.data() + offset, got) == 0, "take handed out other bytes");
        offset += got;
        check(parser.position() == offset, "position does not follow take");
    }
    check(offset == image.size(), "take stopped before the image's end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ImageFile file;
    IntelHexParser parser;
    const IntelHexParser::Status status = parser.load(file.fill(data, size));
    if (status != IntelHexParser::Status::Ok) {
        check(status == IntelHexParser::Status::Invalid || status == IntelHexParser::Status::CutShort ||
                  status == IntelHexParser::Status::TooLarge,
              "an in-memory file was not even opened");
        check(!parser.reason().empty(), "a refused file without a reason");
        check(parser.size() == 0 && parser.data().empty(), "a refused file left an image");
        check(parser.line() >= 1, "a fault on line 0");
        uint8_t out[4];
        check(parser.take(out, sizeof out) == 0, "a refused file hands out bytes");
        return 0;
    }
    check(parser.size() == parser.data().size(), "size and data disagree");
    check(parser.size() <= IntelHexParser::maximumImageSize(), "an image larger than any flash");
    check(parser.position() == 0, "a fresh image does not start at 0");
    // The runner's 256-byte blocks, and an odd size that ends inside them.
    checkTake(parser, 256);
    IntelHexParser again;
    check(again.load(file.fill(data, size)) == IntelHexParser::Status::Ok, "the same file loads differently");
    check(again.data() == parser.data() && again.baseAddress() == parser.baseAddress(),
          "the same file gives another image");
    checkTake(again, 7);
    return 0;
}
