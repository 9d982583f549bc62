// What the log shows of a device reply, and the bootloader baud rate read
// from the device's answer.
#include "DeviceReplyText.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LogCase {
    const char* what;
    std::string reply;
    bool removeMaster;
    const char* expected;
};

TEST(DeviceReplyText, ForLog)
{
    // With removeMaster only the word Master goes, at each place it stands.
    // "[Platform]:[Master]:mode Master on" therefore becomes "[]:mode  on", with the brackets and
    // both spaces left behind.
    const LogCase cases[] = {
        {"platform marker and carriage return", "[Platform]:base boot\r\n", false, "base boot\n"},
        {"every occurrence", "[Platform]:a\r[Platform]:b\r\r\n", false, "ab\n"},
        {"Master stays unless asked", "[Master]:config mode on\r\n", false, "[Master]:config mode on\n"},
        {"Master removed when asked", "[Platform]:[Master]:mode Master on\r\n", true, "[]:mode  on\n"},
        {"UTF-8 text", "[Platform]:电压正常\r\n", false, "电压正常\n"},
        {"empty", "", true, ""},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeviceReplyText::forLog(c.reply, c.removeMaster), QString::fromUtf8(c.expected));
    }
}

TEST(DeviceReplyText, ForLogKeepsWhatIsNotUtf8Visible)
{
    // The length is passed explicitly, less the literal's terminator, so no NUL ends up in the
    // string. The expected size is 6: one character for each of the two invalid bytes, plus the
    // four of " ok\n".
    const char bytes[] = "[Platform]:\xff\xfe ok\r\n";
    const QString text = DeviceReplyText::forLog(std::string(bytes, sizeof bytes - 1));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" ok\n"))) << text.toStdString();
    EXPECT_EQ(text.size(), 6);
}

// A reply that names no usable rate gives none (0): the caller fails.
TEST(DeviceReplyText, BootloaderBaud)
{
    // The last equals sign with a digit right after it decides: "a=9600 b=921600" gives 921600,
    // while "a=9600 b=x" falls back to 9600. Letters after the digits are ignored, a space before
    // them is not, and 99999999999 gives 0 because it does not fit a qint32.
    const std::pair<const char*, qint32> cases[] = {
        {"[Platform]:Boot BaudRate=921600\r\n", 921600},
        {"a=9600 b=921600\r\n", 921600},
        {"a=9600 b=x\r\n", 9600},
        {"x=57600abc", 57600},
        {"[Platform]:Boot BaudRate\r\n", 0},
        {"[Platform]:Boot BaudRate=fast\r\n", 0},
        {"Rate= 921600", 0},
        {"", 0},
        {"Rate=99999999999", 0},
        {"Rate=0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(DeviceReplyText::bootloaderBaud(c.first), c.second);
    }
}

TEST(DeviceReplyText, OnlyAnAnswerThatSaysOnSaysTheModeIsOn)
{
    // Case does not matter, but "on" must be a word of its own, so "monitor" does not count. An
    // "off" or an error line elsewhere in the reply outweighs an "on" before it.
    const std::pair<const char*, bool> cases[] = {
        {"[Master]:config mode on\r\n", true},
        {"[Master]:Config Mode ON\r\n", true},
        {"[Master]:config mode off\r\n", false},
        {"[Master]:\r\n", false},
        {"[Master]:config mode on\r\n[Platform]:Zandor_Cmd Error\r\n", false},
        {"[Master]:mode on, then off\r\n", false},
        {"[Master]:config monitor\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(DeviceReplyText::saysModeOn(c.first), c.second);
    }
}

}  // namespace
