// The English catalogue carries the texts of the crash message and of the
// saved-revolution error.
#include "AppResources.h"

#include <gtest/gtest.h>

#include <QTranslator>

namespace {

TEST(TranslationTest, EnglishCatalogueHasTheTexts)
{
    initAppResources();
    QTranslator english;
    ASSERT_TRUE(english.load(":/english.qm"));
    const struct {
        const char* context;
        const char* source;
        const char* english;
    } cases[] = {
        {"QObject", "程式崩溃", "Progress crash"},
        {"QObject", "<FONT size=4><div><b>对于发生的错误，表示诚挚的歉意</b><br/></div>",
         "<FONT size=4><div><b>We sincerely apologize for the mistakes that occurred</b><br/></div>"},
        {"QObject", "<div>错误代码：%1</div><div>错误地址：%2</div></FONT>",
         "<div>error code：%1</div><div>error address：%2</div></FONT>"},
        {"RevolutionFile", "无法保存文件 %1：%2", "Cannot save the file %1: %2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(english.translate(c.context, c.source), QString::fromUtf8(c.english)) << c.source;
}

}  // namespace
