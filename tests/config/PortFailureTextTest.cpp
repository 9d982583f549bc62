// The message for a port that cannot be connected: each reason the serial
// layer gives, the port named in it (alone too, as the line under a
// question), in both languages, and recognised as a failure by the window for
// any port.
#include "PortFailureText.h"
#include "QtGTestPrinters.h"
#include "Serial.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using Reason = PortFailureText::Reason;

// Two errors share Unknown: Other, which has no closer reason, and None, so that a call without a
// recorded error still yields a usable message.
TEST(PortFailureText, EachOpenErrorHasItsReason)
{
    const struct {
        serial::OpenError error;
        Reason reason;
    } cases[] = {
        {serial::OpenError::Missing, Reason::Missing},     {serial::OpenError::Busy, Reason::Busy},
        {serial::OpenError::NotSerial, Reason::NotSerial}, {serial::OpenError::Denied, Reason::Denied},
        {serial::OpenError::Other, Reason::Unknown},       {serial::OpenError::None, Reason::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortFailureText::forOpenError(c.error), c.reason) << static_cast<int>(c.error);
}

TEST(PortFailureText, NamesThePortInBothLanguages)
{
    // A Chinese line is the message without its opening words. In English the first letter changes
    // too ("the port" becomes "The port"), so a line cannot be made by simply cutting the message.
    // The first loop runs before the translator is installed and expects Chinese, the second
    // repeats the same calls and expects English.
    const struct {
        Reason reason;
        const char* chinese;
        const char* chineseLine;
        const char* english;
        const char* englishLine;
    } cases[] = {
        {Reason::Missing, "连接雷达失败：端口 COM7 不存在", "端口 COM7 不存在",
         "Failed to connect lidar: the port COM7 does not exist", "The port COM7 does not exist"},
        {Reason::Busy, "连接雷达失败：端口 COM7 被其他程序占用", "端口 COM7 被其他程序占用",
         "Failed to connect lidar: the port COM7 is in use by another program",
         "The port COM7 is in use by another program"},
        {Reason::NotSerial, "连接雷达失败：COM7 不是串口", "COM7 不是串口",
         "Failed to connect lidar: COM7 is not a serial port", "COM7 is not a serial port"},
        {Reason::Denied, "连接雷达失败：没有打开端口 COM7 的权限", "没有打开端口 COM7 的权限",
         "Failed to connect lidar: no permission to open the port COM7", "No permission to open the port COM7"},
        {Reason::NoAnswer, "连接雷达失败：端口 COM7 上的雷达没有应答，请检查型号和连线",
         "端口 COM7 上的雷达没有应答，请检查型号和连线",
         "Failed to connect lidar: no answer from the lidar on the port COM7; check the model and the cable",
         "No answer from the lidar on the port COM7; check the model and the cable"},
        {Reason::Unknown, "连接雷达失败：无法打开端口 COM7", "无法打开端口 COM7",
         "Failed to connect lidar: the port COM7 cannot be opened", "The port COM7 cannot be opened"},
        {Reason::HungUp, "连接雷达失败：端口 COM7 的线路已挂断", "端口 COM7 的线路已挂断",
         "Failed to connect lidar: the line on the port COM7 hung up", "The line on the port COM7 hung up"},
        {Reason::IoError, "连接雷达失败：端口 COM7 读写出错", "端口 COM7 读写出错",
         "Failed to connect lidar: reading or writing the port COM7 failed",
         "Reading or writing the port COM7 failed"},
    };
    const QString port = QStringLiteral("COM7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chinese);
        const QString chinese = PortFailureText::message(c.reason, port);
        EXPECT_EQ(chinese, QString::fromUtf8(c.chinese));
        EXPECT_TRUE(PortFailureText::matches(chinese));
        EXPECT_EQ(PortFailureText::reasonLine(c.reason, port), QString::fromUtf8(c.chineseLine));
        // The bare line lacks the opening words of the report, so matches() must refuse it
        // although port and reason are the same.
        EXPECT_FALSE(PortFailureText::matches(PortFailureText::reasonLine(c.reason, port)));
    }
    QTranslator english;
    // Without the catalogue the second loop would compare Chinese texts with English ones, so the
    // test stops here, before anything is installed.
    ASSERT_TRUE(english.load(QStringLiteral(":/english.qm")));
    // A translator acts on the whole application. It has to be removed below, or later tests that
    // expect Chinese would get English; the loop in between holds only EXPECT checks, which do not
    // leave the function early.
    QCoreApplication::installTranslator(&english);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        const QString text = PortFailureText::message(c.reason, port);
        EXPECT_EQ(text, QString::fromUtf8(c.english));
        EXPECT_TRUE(PortFailureText::matches(text));
        // A port name of another shape shows that recognition does not depend on COM7.
        EXPECT_TRUE(PortFailureText::matches(PortFailureText::message(c.reason, QStringLiteral("/dev/ttyUSB0"))));
        EXPECT_EQ(PortFailureText::reasonLine(c.reason, port), QString::fromUtf8(c.englishLine));
    }
    QCoreApplication::removeTranslator(&english);
}

// After an exchange failed on an open port, what the port says about itself
// tells a silent scanner from a lost port; a port whose reading failed was
// lost in any case.
TEST(PortFailureText, ALostPortIsToldFromASilentScanner)
{
    // The two columns differ only for Working. After a failed exchange a working port points to a
    // scanner that did not answer (NoAnswer), but once reading itself has failed the same state
    // has to count as IoError.
    const struct {
        serial::LinkState state;
        Reason afterExchange;
        Reason lost;
    } cases[] = {
        {serial::LinkState::Working, Reason::NoAnswer, Reason::IoError},
        {serial::LinkState::Gone, Reason::Missing, Reason::Missing},
        {serial::LinkState::HungUp, Reason::HungUp, Reason::HungUp},
        {serial::LinkState::Failing, Reason::IoError, Reason::IoError},
        {serial::LinkState::Closed, Reason::IoError, Reason::IoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(PortFailureText::afterFailedExchange(c.state), c.afterExchange);
        EXPECT_EQ(PortFailureText::forLostLink(c.state), c.lost);
        EXPECT_TRUE(PortFailureText::isLinkLoss(c.lost));
    }
    // These five and the three reasons in the lost column above (IoError, Missing, HungUp) make up
    // the eight reasons of the message table, so a reason moved to the other side of isLinkLoss()
    // shows up here.
    for (Reason reason : {Reason::Busy, Reason::NotSerial, Reason::Denied, Reason::NoAnswer, Reason::Unknown})
        EXPECT_FALSE(PortFailureText::isLinkLoss(reason)) << static_cast<int>(reason);
}

// A question keeps its own words; the port and the reason follow on a line
// of their own.
TEST(PortFailureText, AQuestionGetsThePortAndTheReasonOnALineOfItsOwn)
{
    EXPECT_EQ(PortFailureText::withReason(QString::fromUtf8("连接雷达失败, 是否继续?"), Reason::Missing,
                                          QStringLiteral("/dev/ttyUSB3")),
              QString::fromUtf8("连接雷达失败, 是否继续?\n端口 /dev/ttyUSB3 不存在"));
    // A null driver has no error to be asked for, so the answer is the general reason instead of a
    // dereference.
    EXPECT_EQ(PortFailureText::forDriver(nullptr), Reason::Unknown);
}

TEST(PortFailureText, OtherReportsAreNoSuchMessage)
{
    // The last text has the right opening and ending but no port name between its two spaces, so
    // matches() has to demand a name and not just the words around it.
    for (const char* text : {"开启雷达成功", "已断开", "", "连接雷达失败：端口  不存在"})
        EXPECT_FALSE(PortFailureText::matches(QString::fromUtf8(text))) << text;
}

}  // namespace
