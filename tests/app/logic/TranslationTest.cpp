// The English catalogue carries the texts of the crash message, of the
// saved-revolution error and others that once stayed Chinese in English mode,
// each under the context its code translates it in.
#include "AppResources.h"

#include <gtest/gtest.h>

#include <QTranslator>

namespace {

// Loads the compiled English catalogue and looks up each row's Chinese source text directly in the
// translator, without installing it in an application. A lookup matches on context and exact
// source text, so the two Plot readouts that differ only in the spaces around the bar are separate
// entries.
TEST(TranslationTest, EnglishCatalogueHasTheTexts)
{
    // The catalogue is opened by a resource path, so the resources are set up before the load.
    initAppResources();
    QTranslator english;
    ASSERT_TRUE(english.load(":/english.qm"));
    const struct {
        const char* context;
        const char* source;
        const char* english;
        // Rows may leave this out; nullptr then asks for the entry without a disambiguation.
        const char* disambiguation = nullptr;
    } cases[] = {
        {"QObject", "程式崩溃", "Progress crash"},
        {"QObject", "<FONT size=4><div><b>对于发生的错误，表示诚挚的歉意</b><br/></div>",
         "<FONT size=4><div><b>We sincerely apologize for the mistakes that occurred</b><br/></div>"},
        {"QObject", "<div>错误代码：%1</div><div>错误地址：%2</div></FONT>",
         "<div>error code：%1</div><div>error address：%2</div></FONT>"},
        {"RevolutionFile", "无法保存文件 %1：%2", "Cannot save the file %1: %2"},
        {"Plot", "角度: 000.0000|距离: 00000", "Angle: 000.0000|Distance: 00000"},
        {"Plot", "角度: 000.0000 | 距离: 00000", "Angle: 000.0000 | Distance: 00000"},
        {"Plot", "角度: %1 | 距离: %2", "Angle: %1 | Distance: %2"},
        {"MainWindow", "设置逆时针方向成功", "Set counterclockwise rotation to succeed"},
        {"MainWindow", "设置顺时针方向成功", "Set clockwise rotation to succeed"},
        {"MainWindow", "设置旋转方向失败", "Setting the rotation direction failed"},
        {"MainWindow", "切换采样频率失败", "Switching the sampling frequency failed"},
        {"MainWindow", "设置扫描频率失败", "Setting the scan frequency failed"},
        {"SettingsDialog",
         "<html><head/><body><p><span style=\" font-size:12pt; color:#00aa00;\">更新参数</span></p></body></html>",
         "<html><head/><body><p><span style=\" font-size:12pt; color:#00aa00;\">Update parameters</span></p></body></html>"},
        {"SettingsDialog",
         "<html><head/><body><p><span style=\" font-size:12pt; color:#00aa00;\">执行</span></p></body></html>",
         "<html><head/><body><p><span style=\" font-size:12pt; color:#00aa00;\">Execute</span></p></body></html>"},
        {"SettingsDialog", "电压检测", "Testing"},
    };
    // A missing entry comes back as an empty string, not as the source text that tr() would show,
    // so it fails the comparison. The expected text is read as UTF-8 because some English rows
    // keep the full-width colon.
    for (const auto& c : cases)
        EXPECT_EQ(english.translate(c.context, c.source, c.disambiguation), QString::fromUtf8(c.english)) << c.source;
}

}  // namespace
