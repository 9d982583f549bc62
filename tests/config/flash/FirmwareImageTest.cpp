// The firmware image in memory: its kind from the file's own name, one
// bounded read of the file, Intel HEX images that start at their lowest data
// byte, the refusals, and the vector table a processor boots from.
#include "FirmwareImage.h"
#include "IntelHexParser.h"
#include "IntelHexText.h"
#include "ProgramImage.h"
#include "Stm32Device.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = FirmwareImage::Kind;
using Status = FirmwareImage::Status;

constexpr uint32_t kFlash = 0x08000000;

TEST(FirmwareImage, KindComesFromTheFilesOwnExtensionInAnyCase) {
    const struct {
        const char* path;
        Kind kind;
    } cases[] = {
        {"K3-M-H01V02R14.hex", Kind::IntelHex},
        {"/images/K3-M-H01V02R14.HEX", Kind::IntelHex},
        {"K3-M-H01V02R14.Hex", Kind::IntelHex},
        {"image.bin.hex", Kind::IntelHex},
        {".hex", Kind::IntelHex},
        {"K3-M-H01V02R14.bin", Kind::RawBinary},
        {"/home/me/fw.hexfiles/K3-M-H01V02R14.bin", Kind::RawBinary},
        {"/home/me/images.hex/K3-M-H01V02R14", Kind::RawBinary},
        {"image.hex.bin", Kind::RawBinary},
        {"K3-M-H01V02R14_hex", Kind::RawBinary},
        {"K3-M-H01V02R14.hexx", Kind::RawBinary},
        {"", Kind::RawBinary},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirmwareImage::kindOf(c.path), c.kind) << c.path;
    }
}

// Loads path in a child process, so that a load that never ends is ended
// after a bound instead of hanging the test: the status, or nothing.
std::optional<Status> loadInChild(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        FirmwareImage image;
        ::_exit(static_cast<int>(image.load(path, Kind::IntelHex, kFlash)));
    }
    if (child < 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return static_cast<Status>(WEXITSTATUS(status));
}

// A pipe would keep the open waiting for a writer for good; a folder or a
// device is no image either, nor a name that stands for a standard stream.
// Each is refused before anything is read.
TEST(FirmwareImage, RefusesWhatIsNoRegularFile) {
    TempDirectory dir;
    const std::string pipe = dir.file("pipe.hex");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.hex");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {pipe, folder, std::string("/dev/null"), std::string("-")}) {
        EXPECT_EQ(loadInChild(path), Status::NotAFile) << path;
    }
}

// Each file is read whole into the image, or refused with nothing left of
// an earlier load.
TEST(FirmwareImage, LoadsAFileOnceOrRefusesIt) {
    TempDirectory dir;
    ASSERT_TRUE(dir.ok());
    const Bytes program = programImage(300, 1);
    struct Case {
        const char* what;
        std::string path;
        Kind kind;
        Status status;
        Bytes bytes;
        uint32_t start;
    };
    const std::string tooLong = dir.file("too-long.bin");
    const std::string hexTooLong = dir.file("too-long.hex");
    ASSERT_EQ(::truncate(dir.write("too-long.bin", "").c_str(), FirmwareImage::maximumFileSize(Kind::RawBinary) + 1), 0);
    ASSERT_EQ(::truncate(dir.write("too-long.hex", "").c_str(), FirmwareImage::maximumFileSize(Kind::IntelHex) + 1), 0);
    const Case cases[] = {
        {"raw", dir.write("image.bin", program), Kind::RawBinary, Status::Ok, program, kFlash},
        {"Intel HEX", dir.write("image.hex", hextext::image(kFlash + 0x400, program)), Kind::IntelHex, Status::Ok,
         program, kFlash + 0x400},
        {"missing", dir.file("none.bin"), Kind::RawBinary, Status::Missing, {}, 0},
        {"missing folder", dir.file("none/image.bin"), Kind::RawBinary, Status::Missing, {}, 0},
        {"empty", dir.write("empty.bin", ""), Kind::RawBinary, Status::Empty, {}, 0},
        {"raw larger than any flash", tooLong, Kind::RawBinary, Status::TooLarge, {}, 0},
        {"HEX text beyond its bound", hexTooLong, Kind::IntelHex, Status::FileTooLarge, {}, 0},
        {"HEX without data", dir.write("no-data.hex", hextext::linear(0x0800) + hextext::endOfFile()), Kind::IntelHex,
         Status::NoData, {}, 0},
        {"HEX cut short", dir.write("cut.hex", hextext::data(0, {1})), Kind::IntelHex, Status::CutShort, {}, 0},
        {"raw text read as HEX", dir.write("text.hex", "hello\n"), Kind::IntelHex, Status::Invalid, {}, 0},
    };
    FirmwareImage image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(image.load(dir.write("earlier.bin", program), Kind::RawBinary, kFlash), Status::Ok);
        EXPECT_EQ(image.load(c.path, c.kind, kFlash), c.status) << image.reason();
        EXPECT_EQ(image.bytes(), c.bytes);
        EXPECT_EQ(image.startAddress(), c.start);
        EXPECT_EQ(image.kind(), c.kind);
    }
}

TEST(FirmwareImage, InvalidHexNamesItsLine) {
    FirmwareImage image;
    const std::string text = hextext::data(0, {1}) + "\r\n:0400000001020304F3\n";
    EXPECT_EQ(image.parse(Kind::IntelHex, reinterpret_cast<const uint8_t*>(text.data()), text.size(), kFlash),
              Status::Invalid);
    EXPECT_EQ(image.line(), 3u);
    EXPECT_EQ(image.reason(), "wrong checksum");
}

// The image is the copy that was read: the file may change or go afterwards.
TEST(FirmwareImage, StaysWhatWasReadWhateverHappensToTheFile) {
    TempDirectory dir;
    const Bytes program = programImage(600, 2);
    const std::string path = dir.write("image.bin", program);
    FirmwareImage image;
    ASSERT_EQ(image.load(path, Kind::RawBinary, kFlash), Status::Ok);
    ASSERT_EQ(::truncate(path.c_str(), 300), 0);
    dir.write("image.bin", programImage(600, 3));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(image.bytes(), program);
}

TEST(FirmwareImage, CopyHandsOutTheImageInBlocks) {
    const FirmwareImage image(Kind::RawBinary, kFlash, programImage(600, 4));
    for (const uint32_t block : {256u, 7u}) {
        SCOPED_TRACE(block);
        Bytes out;
        Bytes piece(block + 1, 0xA5);
        uint32_t offset = 0;
        while (const uint32_t got = image.copy(offset, piece.data(), block)) {
            EXPECT_EQ(piece[block], 0xA5) << "copied beyond the count";
            out.insert(out.end(), piece.begin(), piece.begin() + got);
            offset += got;
        }
        EXPECT_EQ(out, image.bytes());
        EXPECT_EQ(image.copy(offset + 5, piece.data(), block), 0u);
    }
}

// What the processor takes from the image's first two words when it boots
// from it; device 0x410: RAM 0x20000200-0x20005000, flash 0x08000000-0x08020000.
TEST(FirmwareImage, ProgramForAProcessorStartsWithItsVectorTable) {
    const stm32_device& device = *stm32_find_device(0x410);
    const uint32_t size = 0x400;
    const struct {
        const char* what;
        uint32_t stack;
        uint32_t reset;
        bool program;  // for this processor
        bool known;    // for one of the device table
    } cases[] = {
        {"stack at the top of the RAM", 0x20005000, kFlash + 0x1C1, true, true},
        {"stack inside the RAM", 0x20000400, kFlash + 0x1C1, true, true},
        {"reset at the image's last byte", 0x20005000, kFlash + size - 1, true, true},
        {"stack at the bottom of the RAM: no room", 0x20000200, kFlash + 0x1C1, false, false},
        {"stack above this RAM, in a larger part's", 0x20005004, kFlash + 0x1C1, false, true},
        {"stack above every RAM", 0x20060004, kFlash + 0x1C1, false, false},
        {"stack in flash", 0x08001000, kFlash + 0x1C1, false, false},
        {"reset address even (not Thumb)", 0x20005000, kFlash + 0x1C0, false, false},
        {"reset address behind the image", 0x20005000, kFlash + size + 1, false, false},
        {"reset address below the image", 0x20005000, kFlash - 0xFF, false, false},
        {"reset address in RAM", 0x20005000, 0x20000401, false, false},
        {"erased words", 0xFFFFFFFF, 0xFFFFFFFF, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = pseudoRandom(size, 5);
        program_image::putVectorTable(bytes, c.stack, c.reset);
        const FirmwareImage image(Kind::RawBinary, kFlash, bytes);
        EXPECT_EQ(image.initialStackPointer(), c.stack);
        EXPECT_EQ(image.resetAddress(), c.reset);
        EXPECT_EQ(image.isProgramFor(device), c.program);
        EXPECT_EQ(image.isProgramForAKnownProcessor(), c.known);
    }
}

// A text file or a few bytes are no program; another processor's RAM is
// found in the device table.
TEST(FirmwareImage, OnlyAProgramForAKnownProcessorPasses) {
    const std::string text = "This is a text file, not a program!!!!\n";
    const FirmwareImage textImage(Kind::RawBinary, kFlash, Bytes(text.begin(), text.end()));
    EXPECT_FALSE(textImage.isProgramForAKnownProcessor());
    const FirmwareImage shortImage(Kind::RawBinary, kFlash, {0x00, 0x20, 0x00, 0x20, 0x09});
    EXPECT_EQ(shortImage.resetAddress(), 0xFFFFFF09u) << "missing bytes read as erased flash";
    EXPECT_FALSE(shortImage.isProgramForAKnownProcessor());

    Bytes larger = pseudoRandom(0x400, 6);
    program_image::putVectorTable(larger, 0x20050000, kFlash + 0x1C1);  // the top of an STM32F74x's RAM
    EXPECT_FALSE(FirmwareImage(Kind::RawBinary, kFlash, larger).isProgramFor(*stm32_find_device(0x410)));
    EXPECT_TRUE(FirmwareImage(Kind::RawBinary, kFlash, larger).isProgramForAKnownProcessor());
    EXPECT_TRUE(FirmwareImage(Kind::RawBinary, kFlash, programImage(0x400, 7)).isProgramForAKnownProcessor());
}

}  // namespace
