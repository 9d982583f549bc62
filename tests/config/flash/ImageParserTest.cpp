// The image parsers: Intel HEX records, addresses, gaps and faults in
// memory, and raw binary input and output on small files.
#include "IntelHexParser.h"
#include "IntelHexText.h"
#include "RawBinaryParser.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <chrono>
#include <csignal>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Status = IntelHexParser::Status;
using namespace hextext;

Bytes counting(size_t size, uint8_t first = 0) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes gap(size_t size) { return Bytes(size, 0xFF); }

Status parse(IntelHexParser& parser, const std::string& text) {
    return parser.parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

struct HexCase {
    const char* name;
    std::string text;
    Status status;
    Bytes image;           // when Ok
    uint32_t baseAddress;  // when Ok: the address of the lowest data byte
};

std::ostream& operator<<(std::ostream& out, const HexCase& c) { return out << c.name; }

const std::vector<HexCase>& hexCases() {
    static const std::vector<HexCase> cases = {
        {"OneDataRecord", data(0, {1, 2, 3, 4}) + endOfFile(), Status::Ok, {1, 2, 3, 4}, 0},
        {"LinearAddressAndGap", linear(0x0800) + data(0x0000, counting(16)) + data(0x0020, counting(16, 0x20)) + endOfFile(),
         Status::Ok, concat({counting(16), gap(16), counting(16, 0x20)}), 0x08000000},
        // The image starts at its first data byte, not at the address record:
        // nothing below the data is padded (and later written over).
        {"FirstDataByteAboveTheAddressRecord", linear(0x0800) + data(0x4000, {7, 8}) + endOfFile(), Status::Ok,
         {7, 8}, 0x08004000},
        {"SegmentAddresses", segment(0x1000) + data(0, {1, 2, 3, 4}) + segment(0x1001) + data(0, {5, 6}) + endOfFile(),
         Status::Ok, concat({{1, 2, 3, 4}, gap(12), {5, 6}}), 0x10000},
        {"NextLinearSegment",
         linear(0x0800) + data(0xFFF0, counting(16)) + linear(0x0801) + data(0, counting(4, 0x10)) + endOfFile(),
         Status::Ok, counting(20), 0x0800FFF0},
        // An address record that no data follow places nothing, at the end too.
        {"AddressRecordAfterTheLastData", linear(0x0800) + data(0, {1}) + linear(0x0801) + endOfFile(), Status::Ok,
         {1}, 0x08000000},
        {"EmptyDataRecordPlacesNothing", linear(0x0800) + data(0, {}) + data(0x10, {1}) + endOfFile(), Status::Ok, {1},
         0x08000010},
        // A segment announced again below the first data byte is no fault
        // while its data lie above everything before them.
        {"SegmentAgainBelowTheFirstData", linear(0x0800) + data(0x20, {1}) + linear(0x0800) + data(0x30, {2}) + endOfFile(),
         Status::Ok, concat({{1}, gap(15), {2}}), 0x08000020},
        // Tools that repeat the address record must not shift what follows.
        {"LinearAddressRepeated", linear(0x0800) + data(0, counting(16)) + linear(0x0800) + data(0x10, counting(16, 16)) + endOfFile(),
         Status::Ok, counting(32), 0x08000000},
        {"StartAddressRecordsSkipped",
         linear(0x0800) + record(5, 0, {8, 0, 0, 0x41}) + record(3, 0, {0, 0, 1, 0}) + data(0, {9}) + endOfFile(),
         Status::Ok, {9}, 0x08000000},
        {"LowerCaseCrLfNoFinalNewline", ":0400000001020304f2\r\n:00000001ff", Status::Ok, {1, 2, 3, 4}, 0},
        {"BlankLines", "\n\r\n" + data(0, {1}) + "\n\n" + endOfFile(), Status::Ok, {1}, 0},
        // Only the address record that data follow places the image.
        {"AddressRecordsBeforeAnyData", linear(0x07FF) + segment(0x1000) + linear(0x0800) + data(0, {1, 2}) + endOfFile(),
         Status::Ok, {1, 2}, 0x08000000},
        {"FarAddressRecordBeforeAnyData", linear(0x0800) + linear(0xFFFF) + data(0, {1}) + endOfFile(), Status::Ok, {1},
         0xFFFF0000},
        {"TextAfterTheEndRecordIgnored", data(0, {1}) + endOfFile() + "not hex at all\n", Status::Ok, {1}, 0},

        // A file without its end record was cut short, wherever it ends.
        {"EmptyFile", "", Status::CutShort, {}, 0},
        {"NoEndRecord", linear(0x0800) + data(0, counting(16)) + data(0x10, counting(16, 16)), Status::CutShort, {}, 0},
        {"CutAfterALineBreak", data(0, {1}) + "\r\n", Status::CutShort, {}, 0},

        {"WrongChecksum", ":0400000001020304F3\n", Status::Invalid, {}, 0},
        {"LineWithoutColon", data(0, {1}) + "0400000001020304F2\n", Status::Invalid, {}, 0},
        {"LeadingSpace", " " + data(0, {1}), Status::Invalid, {}, 0},
        {"TrailingCharacters", ":0100000001FE junk\n", Status::Invalid, {}, 0},
        {"HeaderCutShort", ":0300\n", Status::Invalid, {}, 0},
        {"DataCutShort", ":04000000010203\n", Status::Invalid, {}, 0},
        {"ChecksumMissingAtEnd", ":0100000001", Status::Invalid, {}, 0},
        {"NotHexadecimal", ":04000000010G0304F2\n", Status::Invalid, {}, 0},
        {"SignInsteadOfDigit", ":+4000000010203040F\n", Status::Invalid, {}, 0},
        // Two records that claim the same byte, in whatever order they come.
        {"OverlappingRecords", data(0, counting(16)) + data(8, counting(4)) + endOfFile(), Status::Invalid, {}, 0},
        {"OverlapOutOfOrder", data(0x10, counting(16)) + data(0x08, counting(16)) + endOfFile(), Status::Invalid, {}, 0},
        {"SegmentGoingBackIntoData",
         linear(0x0800) + data(0, counting(16)) + linear(0x0801) + data(0, {1}) + linear(0x0800) + data(0, {2}) + endOfFile(),
         Status::Invalid, {}, 0},
        // The format asks for no order: records and segments out of address
        // order are put in place, the lowest byte starting the image.
        {"RecordBelowThePreviousOne", data(0x20, {1}) + data(0x10, {2}) + endOfFile(), Status::Ok,
         concat({{2}, gap(15), {1}}), 0x10},
        {"AdjacentRecordsReversed", data(0x10, counting(16, 16)) + data(0, counting(16)) + endOfFile(), Status::Ok,
         counting(32), 0},
        {"AddressBelowTheFirstBase", linear(0x0801) + data(0, {1}) + linear(0x0800) + data(0, {2}) + endOfFile(),
         Status::Ok, concat({{2}, gap(0xFFFF), {1}}), 0x08000000},
        {"SegmentBelowTheFirst", segment(0x1001) + data(0, {1}) + segment(0x1000) + data(0, {2}) + endOfFile(),
         Status::Ok, concat({{2}, gap(15), {1}}), 0x10000},
        // Larger than any flash: refused before the memory is taken.
        {"FarAddressAfterData", data(0, {1}) + linear(0x0800) + data(0, {2}), Status::TooLarge, {}, 0},
        {"FarAddressBeforeData", linear(0x0800) + data(0, {1}) + linear(0) + data(0, {2}), Status::TooLarge, {}, 0},
        {"DataBeyondFourGiB", linear(0xFFFF) + data(0xFFFF, {1, 2}) + endOfFile(), Status::Invalid, {}, 0},
    };
    return cases;
}

class HexParse : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexParse, GivesTheImageOrRefusesTheText) {
    const HexCase& c = GetParam();
    IntelHexParser parser;
    const Status status = parse(parser, c.text);
    ASSERT_EQ(status, c.status) << parser.reason();
    if (status != Status::Ok) {
        EXPECT_FALSE(parser.reason().empty());
        EXPECT_EQ(parser.size(), 0u);
        return;
    }
    EXPECT_EQ(parser.data(), c.image);
    EXPECT_EQ(parser.size(), c.image.size());
    EXPECT_EQ(parser.baseAddress(), c.baseAddress);
}

INSTANTIATE_TEST_SUITE_P(Files, HexParse, ::testing::ValuesIn(hexCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexParser, ReportsTheLineOfAFault) {
    IntelHexParser parser;
    ASSERT_EQ(parse(parser, data(0, {1}) + "\r\n" + data(1, {2}) + ":0100020003FB\n"), Status::Invalid);
    EXPECT_EQ(parser.line(), 4u);
}

// An overlap is found once the text is whole; the line is the later record's.
TEST(HexParser, ReportsTheLineOfAnOverlap) {
    IntelHexParser parser;
    ASSERT_EQ(parse(parser, data(4, {3}) + data(0, {1, 2}) + data(1, {9}) + data(8, {4}) + endOfFile()), Status::Invalid);
    EXPECT_EQ(parser.line(), 3u);
    EXPECT_EQ(parser.size(), 0u);
}

// A refused text leaves no image behind, not even the one of an earlier parse.
TEST(HexParser, RefusedTextLeavesNoImage) {
    IntelHexParser parser;
    ASSERT_EQ(parse(parser, linear(0x0800) + data(0, {1, 2}) + endOfFile()), Status::Ok);
    ASSERT_EQ(parser.size(), 2u);
    ASSERT_EQ(parse(parser, std::string()), Status::CutShort);
    EXPECT_EQ(parser.size(), 0u);
    EXPECT_EQ(parser.baseAddress(), 0u);
    ASSERT_EQ(parse(parser, linear(0x0800) + endOfFile()), Status::Ok);
    EXPECT_EQ(parser.size(), 0u) << "no data at all";
}

TEST(HexParser, ImageAsLargeAsTheLargestFlashIsAccepted) {
    IntelHexParser parser;
    const uint32_t limit = IntelHexParser::maximumImageSize();
    EXPECT_EQ(limit, 0x200000u);  // the 2 MiB parts of the device table
    const uint16_t lastSegment = static_cast<uint16_t>(0x0800 + (limit >> 16) - 1);
    const std::string fits = linear(0x0800) + data(0, {1}) + linear(lastSegment) + data(0xFFF0, counting(16));
    ASSERT_EQ(parse(parser, fits + endOfFile()), Status::Ok) << parser.reason();
    EXPECT_EQ(parser.size(), limit);
    ASSERT_EQ(parse(parser, fits + linear(lastSegment + 1) + data(0, {1}) + endOfFile()), Status::TooLarge);
}

// ---------------------------------------------------------------- raw binary

TEST(RawBinary, InputHasTheFileSizeAndEndsWithAShortBlock) {
    TempDirectory dir;
    RawBinaryParser raw;
    ASSERT_EQ(raw.openInput(dir.write("image.bin", counting(300))), RawBinaryParser::Status::Ok);
    EXPECT_FALSE(raw.writeMode());
    EXPECT_EQ(raw.size(), 300u);
    uint8_t block[256];
    EXPECT_EQ(raw.readBlock(block, 256), 256);
    EXPECT_EQ(raw.readBlock(block, 256), 44);
    EXPECT_EQ(Bytes(block, block + 44), counting(44, 0));  // bytes 256..299 wrap to 0..43
    EXPECT_EQ(raw.readBlock(block, 256), 0);
    EXPECT_FALSE(raw.writeAll(block, 1));
}

TEST(RawBinary, OpenFailures) {
    TempDirectory dir;
    RawBinaryParser raw;
    EXPECT_EQ(raw.openInput(dir.file("missing.bin")), RawBinaryParser::Status::InvalidFile);
    EXPECT_EQ(raw.openInput(dir.file("")), RawBinaryParser::Status::InvalidFile);  // the folder
    EXPECT_EQ(raw.openInput("/dev/null"), RawBinaryParser::Status::InvalidFile);
    EXPECT_EQ(raw.openOutput(dir.file("no-folder/out.bin")), RawBinaryParser::Status::SystemError);
    EXPECT_EQ(raw.error(), ENOENT);
}

// The image is the file as it was checked: one that is cut short or grows
// before it has been read is refused, not flashed at its old length.
TEST(RawBinary, FileThatChangesSizeWhileReadIsRefused) {
    const struct {
        const char* name;
        off_t sizeAfterOpen;
    } cases[] = {{"grows", 310}, {"shrinks", 200}, {"shrinks to a block's end", 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        const std::string path = dir.write("image.bin", counting(300));
        RawBinaryParser raw;
        ASSERT_EQ(raw.openInput(path), RawBinaryParser::Status::Ok);
        ASSERT_EQ(raw.size(), 300u);
        ASSERT_EQ(::truncate(path.c_str(), c.sizeAfterOpen), 0);
        uint8_t block[256];
        long got = raw.readBlock(block, 256);
        if (got >= 0) got = raw.readBlock(block, 256);
        EXPECT_EQ(got, -1);
        EXPECT_TRUE(raw.sizeChanged());
    }
}

// Its name is swapped between the image and a pipe all the time: every open
// ends at once, with the image or a refusal, and none waits for a writer of
// the pipe (which would block the window that flashes).
TEST(RawBinary, NameSwappedForAPipeNeverBlocks) {
    TempDirectory dir;
    const std::string path = dir.write("image.bin", counting(300));
    const std::string pipe = dir.file("pipe.bin");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) != 0) {
        GTEST_SKIP() << "this file system cannot swap two names";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end) {
            RawBinaryParser raw;
            const RawBinaryParser::Status status = raw.openInput(path);
            if (status == RawBinaryParser::Status::Ok && raw.size() != 300) ::_exit(2);
            if (status == RawBinaryParser::Status::SystemError) ::_exit(3);
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    stop = true;
    swapper.join();
    ASSERT_TRUE(ended) << "an open waited for the pipe's writer";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RawBinary, OutputIsTruncatedPrivateAndCountsItsBytes) {
    TempDirectory dir;
    const std::string path = dir.write("out.bin", counting(1000));
    {
        RawBinaryParser raw;
        ASSERT_EQ(raw.openOutput(path), RawBinaryParser::Status::Ok);
        EXPECT_TRUE(raw.writeMode());
        EXPECT_EQ(raw.size(), 0u);
        const Bytes block = counting(256, 5);
        ASSERT_TRUE(raw.writeAll(block.data(), block.size()));
        ASSERT_TRUE(raw.writeAll(block.data(), 10));
        EXPECT_EQ(raw.size(), 266u);
        uint8_t in[4];
        EXPECT_EQ(raw.readBlock(in, 4), -1);
    }
    EXPECT_EQ(TempDirectory::read(path), concat({counting(256, 5), counting(10, 5)}));

    const std::string fresh = dir.file("fresh.bin");
    {
        RawBinaryParser raw;
        ASSERT_EQ(raw.openOutput(fresh), RawBinaryParser::Status::Ok);
    }
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RawBinary, HyphenStandsForTheStandardStreams) {
    RawBinaryParser in;
    ASSERT_EQ(in.openInput("-"), RawBinaryParser::Status::Ok);
    EXPECT_TRUE(in.isStandardStream());
    EXPECT_EQ(in.size(), 0u);
    RawBinaryParser out;
    ASSERT_EQ(out.openOutput("-anything"), RawBinaryParser::Status::Ok);
    EXPECT_TRUE(out.isStandardStream());
}

}  // namespace
