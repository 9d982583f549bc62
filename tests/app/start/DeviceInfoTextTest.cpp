// How a device's identity is shown: version parts, serial number and the
// status line in both languages.
#include "AppResources.h"
#include "DeviceInfoText.h"
#include "StartFixture.h"

#include <QTranslator>

#include <cstring>

namespace {

// Builds device records by hand and compares the text made from them. The firmware number splits
// into its high byte and the tens and units of its low byte, and the serial number is its bytes
// written one after another in decimal. The status line is checked first without a translator,
// which gives the Chinese source text, then with the English catalogue installed.
device_info makeInfo(uint8_t model, uint16_t firmware, uint8_t hardware, const uint8_t (&serial)[16])
{
    device_info info{};
    info.model = model;
    info.firmware = firmware;
    info.hardware = hardware;
    // The parameter is a reference to an array, so sizeof gives 16 bytes and not the size of a
    // pointer.
    std::memcpy(info.serialNumber, serial, sizeof serial);
    return info;
}

const uint8_t kSerial[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6};

TEST(DeviceInfoText, FirmwareParts)
{
    const struct {
        uint16_t firmware;
        int major, minor, patch;
    } cases[] = {
        {0x0139, 1, 5, 7},   // low byte 57
        {0x0200, 2, 0, 0},
        {0x0A09, 10, 0, 9},
        {0xFFFF, 255, 25, 5},  // 255 = 25 * 10 + 5
    };
    for (const auto& c : cases) {
        const device_info info = makeInfo(5, c.firmware, 1, kSerial);
        // 0x0139 has the high byte 1 and the low byte 57: 57 / 10 = 5 and 57 % 10 = 7, so 1.5.7.
        EXPECT_EQ(DeviceInfoText::major(info), c.major) << c.firmware;
        EXPECT_EQ(DeviceInfoText::minor(info), c.minor) << c.firmware;
        EXPECT_EQ(DeviceInfoText::patch(info), c.patch) << c.firmware;
    }
}

TEST(DeviceInfoText, SerialIsEveryByteInDecimal)
{
    EXPECT_EQ(DeviceInfoText::serialText(makeInfo(1, 0, 0, kSerial)), QStringLiteral("1234567890123456"));
    // Bytes outside 0..9 are written whole, not cut to one digit.
    const uint8_t odd[16] = {0, 0, 12, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    // Without padding or separators the length varies: these 16 bytes give 19 characters, as 12
    // takes two and 255 takes three.
    EXPECT_EQ(DeviceInfoText::serialText(makeInfo(1, 0, 0, odd)), QStringLiteral("0012255000000000007"));
}

class DeviceInfoLine : public start_test::CleanStartTest {};

TEST_F(DeviceInfoLine, ChineseAndEnglish)
{
    const device_info info = makeInfo(5, 0x0139, 3, kSerial);
    EXPECT_EQ(DeviceInfoText::infoText(QStringLiteral("M7"), info),
              QStringLiteral("     [待机] 型号: M7    固件版本: 1.5.7   硬件版本: 3   序列号: 1234567890123456"));

    initAppResources();
    auto* english = new QTranslator(QCoreApplication::instance());
    ASSERT_TRUE(english->load(QStringLiteral(":/english.qm")));
    QCoreApplication::installTranslator(english);
    // The model shown is the name passed in, not one derived from info: the same record appeared
    // as M7 above.
    EXPECT_EQ(DeviceInfoText::infoText(QStringLiteral("M7Vex"), info),
              QStringLiteral("     [Standby] Model: M7Vex    Firmware version: 1.5.7   Hardware version: 3   "
                             "Serial Number: 1234567890123456"));
}

}  // namespace
