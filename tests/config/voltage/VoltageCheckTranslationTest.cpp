// The voltage check's texts reach the user in English through the settings
// dialog's part of the program's English catalogue.
#include "VoltageCheck.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Loads the English catalogue from the program's resources, installs it for the whole application
// and checks that each Chinese source text of the voltage check comes back from VoltageCheck::tr
// in its English wording. The order matters: the translator has to be installed before the first
// lookup, and it is removed at the end so that the process goes on without it.
TEST(VoltageCheckTranslation, TextsHaveTheirEnglishTranslations)
{
    QTranslator english;
    // An assertion that ends the test here, because without the catalogue each row below would
    // fail for the same reason.
    ASSERT_TRUE(english.load(":/english.qm"));
    QCoreApplication::installTranslator(&english);
    // The left side is the lookup key and must match the source text character for character, dots
    // and spacing included. The %1 stays in both texts, since tr alone fills in no argument.
    const std::pair<const char*, const char*> texts[] = {
        {"开始负载电压检测......", "Start standby voltage detection......"},
        {"校准偏移值:250mv", "Calibration offset:250mv"},
        {"负载比例检测失败：回复不是非负小数", "Load ratio detection failed: the reply is not a non-negative decimal"},
        {"失败的命令: %1", "Command that failed: %1"},
        {"待机电压:%1", "Standby voltage:%1"},
        {"待机电压检测完成", "Standby voltage detection completed"},
        {"开启负载电压检测.....", "Start load voltage detection......"},
        {"负载比例:%1%", "Load percentage:%1%"},
        {"负载电压:%1", "Load voltage:%1"},
        {"负载电压检测完成,  正在退出.....", "Load voltage detection completed,  exiting....."},
        {"退出完成", "Exited"},
        {"待机电压检测失败：设备未及时给出读数", "Standby voltage detection failed: the device gave no reading in time"},
        {"负载比例检测失败：负载比例未及时降到0.1",
         "Load percentage detection failed: the load ratio did not fall to 0.1 in time"},
        {"负载电压检测失败：设备未及时给出读数", "Load voltage detection failed: the device gave no reading in time"},
        {"负载未能关闭，请给设备断电", "The load could not be switched off; please power the device off"},
        {"电压检测失败：设备未进入配置模式", "Voltage detection failed: the device did not enter configuration mode"},
        {"待机电压检测失败：设备未应答待机测试命令",
         "Standby voltage detection failed: the device did not answer the standby test command"},
        {"负载电压检测失败：设备未应答开启负载命令",
         "Load voltage detection failed: the device did not answer the command that switches the load on"},
        {"负载电压检测失败：设备未应答负载测试命令",
         "Load voltage detection failed: the device did not answer the load test command"},
        {"待机电压检测失败：设备回复错误", "Standby voltage detection failed: the device answered with an error"},
        {"负载比例检测失败：设备回复错误", "Load percentage detection failed: the device answered with an error"},
        {"负载电压检测失败：设备回复错误", "Load voltage detection failed: the device answered with an error"},
    };
    // A key without a translation comes back as the Chinese source, so a missing entry shows up as
    // a mismatch. Here english is the expected text and hides the translator of the same name.
    for (const auto& [source, english] : texts)
        EXPECT_EQ(VoltageCheck::tr(source), QString::fromUtf8(english)) << source;
    QCoreApplication::removeTranslator(&english);
}

}  // namespace
