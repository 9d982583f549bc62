// The base parameter block read from and built into its 64 bytes, the words
// as the base page shows and reads them, and the serial number.
#include "BaseParameterBlock.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Twelve words, then sixteen serial digits, as the device keeps them.
QByteArray sampleBlock()
{
    // Several values sit on the edges of signed and unsigned 32-bit numbers, so a lost or misread
    // top bit shows up. 0x12345678 has four different bytes and exposes a wrong byte order.
    const quint32 words[BaseParameterBlock::kWordCount] = {
        1, 0, 600, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 7, 0x7FFFFFFFu, 42, 1, 2, 0};
    QByteArray bytes;
    for (quint32 w : words) {
        // Lowest byte first: 0x12345678 is appended as 78 56 34 12.
        for (int b = 0; b < 4; ++b)
            bytes.append(static_cast<char>((w >> (8 * b)) & 0xFF));
    }
    // Each digit is stored as its value, 9 as the byte 0x09 and not as the character '9' (0x39).
    // The 12 words take 48 bytes, so the serial fills bytes 48 to 63.
    for (int digit : {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5})
        bytes.append(static_cast<char>(digit));
    return bytes;
}

TEST(BaseParameterBlock, ReadsAndBuildsTheDevicesLayout)
{
    const QByteArray bytes = sampleBlock();
    BaseParameterBlock block;
    ASSERT_TRUE(BaseParameterBlock::fromBytes(bytes, &block));

    EXPECT_EQ(block.word(BaseParameterBlock::AutoSPD), 1u);
    EXPECT_EQ(block.word(BaseParameterBlock::DefaultSPD), 600u);
    EXPECT_EQ(block.word(BaseParameterBlock::WorkTHR), 0x80000000u);
    EXPECT_EQ(block.word(BaseParameterBlock::WorkAD), 0xFFFFFFFFu);
    EXPECT_EQ(block.word(BaseParameterBlock::IspTHR), 0x12345678u);
    EXPECT_EQ(block.word(BaseParameterBlock::SampFreq), 2u);
    EXPECT_EQ(block.serialText(), QStringLiteral("9876543210012345"));
    EXPECT_EQ(block.toBytes(), bytes);

    const char* const keys[] = {"AutoSPD", "LowPWR", "DefaultSPD", "WorkTHR", "WorkAD", "IspTHR",
                                "IspAD", "MotorPUL", "MotorAD", "MotorDIR", "SampFreq", "ScanMode"};
    for (int word = 0; word < BaseParameterBlock::kWordCount; ++word)
        EXPECT_EQ(BaseParameterBlock::key(word), QLatin1String(keys[word])) << word;

    // A new serial goes in as digit values, not as characters.
    ASSERT_TRUE(block.setSerialText(QStringLiteral("1000000000000009")));
    const QByteArray built = block.toBytes();
    EXPECT_EQ(built.left(48), bytes.left(48));
    EXPECT_EQ(built.mid(48), QByteArray::fromHex("01000000000000000000000000000009"));
}

TEST(BaseParameterBlock, IsTakenFromTheEndOfAWholePageOnly)
{
    struct Case {
        const char* what;
        int pageSize;
        bool taken;
    };
    const Case cases[] = {
        {"a whole page", 1024, true},
        {"longer", 2048, true},
        {"one byte short: the read did not complete", 1023, false},
        {"the block alone", 64, false},
        {"empty", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler byte does not occur in the sample block, so a block read from anywhere but
        // the last 64 bytes fails the comparison below. In the 2048-byte page the block starts at
        // offset 1984.
        QByteArray page(c.pageSize, '\x5A');
        // An empty page has no room for the block, and the position would be negative. The 64-byte
        // page does receive a complete block and must still be refused: the page's length decides,
        // not its content.
        if (c.pageSize >= 64)
            page.replace(c.pageSize - 64, 64, sampleBlock());
        BaseParameterBlock block;
        ASSERT_EQ(BaseParameterBlock::fromPage(page, &block), c.taken);
        if (c.taken) {
            EXPECT_EQ(block.toBytes(), sampleBlock());
        }
    }
    BaseParameterBlock block;
    EXPECT_FALSE(BaseParameterBlock::fromBytes(QByteArray(65, '\0'), &block));
}

TEST(BaseParameterBlock, PatchReplacesTheLast64BytesOnly)
{
    BaseParameterBlock block;
    ASSERT_TRUE(BaseParameterBlock::fromBytes(sampleBlock(), &block));
    // 100 - 64 = 36, so bytes 0 to 35 must keep the filler and the block begins at offset 36.
    QByteArray image(100, '\x11');
    ASSERT_TRUE(block.patchInto(&image));
    EXPECT_EQ(image.size(), 100);
    EXPECT_EQ(image.left(36), QByteArray(36, '\x11'));
    EXPECT_EQ(image.mid(36), sampleBlock());

    QByteArray tooShort(63, '\x22');
    EXPECT_FALSE(block.patchInto(&tooShort));
    EXPECT_EQ(tooShort, QByteArray(63, '\x22'));
}

TEST(BaseParameterBlock, NumbersAre32BitWithoutLoss)
{
    struct Case {
        const char* text;
        bool valid;
        quint32 word;
    };
    // The accepted range spans signed and unsigned 32-bit numbers together, -2147483648 to
    // 4294967295, so "-1" and "4294967295" give the same word. The value is limited, not the
    // length of the text: leading zeros and outer spaces are accepted, while a space after the
    // sign is not.
    const Case cases[] = {
        {"0", true, 0},
        {"600", true, 600},
        {"2147483647", true, 0x7FFFFFFFu},
        {"2147483648", true, 0x80000000u},  // shown for a word >= 2^31: must read back
        {"4294967295", true, 0xFFFFFFFFu},
        {"-1", true, 0xFFFFFFFFu},  // two's complement
        {"-2147483648", true, 0x80000000u},
        {"+7", true, 7},
        {" 42 ", true, 42},
        {"0000000000000000000042", true, 42},
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"12a", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"1,000", false, 0},
        {"- 1", false, 0},
        {"\xEF\xBC\x91\xEF\xBC\x92", false, 0},  // full-width digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker that no valid case expects, so a write made for a refused text is noticed.
        quint32 word = 0xDEADBEEF;
        ASSERT_EQ(BaseParameterBlock::parseNumber(QString::fromUtf8(c.text), &word), c.valid);
        EXPECT_EQ(word, c.valid ? c.word : 0xDEADBEEF) << "a refused text must leave the word alone";
    }
    // Whichever way numberText writes a word, parseNumber must bring back the same 32 bits. The
    // list covers both sides of the sign bit.
    for (quint32 word : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(word);
        quint32 back = 0;
        ASSERT_TRUE(BaseParameterBlock::parseNumber(BaseParameterBlock::numberText(word), &back));
        EXPECT_EQ(back, word);
    }
}

TEST(BaseParameterBlock, SerialNumbers)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // The text with a line break at its end matters if the check is a regular expression: a plain
    // $ also matches just before a final line break and would let it through.
    const Case cases[] = {
        {"1234567890123456", true},
        {"9000000000000000", true},
        {"0234567890123456", false},  // first digit 0
        {"123456789012345", false},   // fifteen digits
        {"12345678901234567", false},
        {"123456789012345a", false},
        {"1234567890123456\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BaseParameterBlock::isValidSerial(QString::fromLatin1(c.text)), c.valid);
        BaseParameterBlock block;
        EXPECT_EQ(block.setSerialText(QString::fromLatin1(c.text)), c.valid);
        // A refused serial leaves the fresh block at sixteen zeros, which is itself no valid
        // serial because its first digit is 0.
        EXPECT_EQ(block.serialText(), c.valid ? QString::fromLatin1(c.text) : QStringLiteral("0000000000000000"));
    }
    // An erased block shows what it holds, which no save takes back.
    BaseParameterBlock erased;
    ASSERT_TRUE(BaseParameterBlock::fromBytes(QByteArray(64, '\xFF'), &erased));
    // Each byte is shown as its decimal value, so sixteen bytes of 0xFF give 48 characters, and
    // that length alone rules the text out as a serial.
    EXPECT_EQ(erased.serialText(), QString(QStringLiteral("255")).repeated(16));
    EXPECT_FALSE(BaseParameterBlock::isValidSerial(erased.serialText()));
}

}  // namespace
