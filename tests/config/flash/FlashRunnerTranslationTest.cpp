// The runner's messages reach the user in English through the program's
// English catalogue.
#include "FlashRunner.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

TEST(FlashRunnerTranslation, MessagesHaveTheirEnglishTexts) {
    QTranslator english;
    // A failed load ends the test here, before anything is installed that would need removing.
    ASSERT_TRUE(english.load(":/english.qm"));
    QCoreApplication::installTranslator(&english);
    // tr() returns the source text itself when the catalogue has no entry, so a reworded message
    // fails here.
    EXPECT_EQ(FlashRunner::tr("初始化固件失败"), "Failed to init firmware");
    EXPECT_EQ(FlashRunner::tr("打开固件失败"), "Failed to open the firmware");
    EXPECT_EQ(FlashRunner::tr("失败保存固件"), "Failed to save firmware");
    EXPECT_EQ(FlashRunner::tr("固件不匹配"), "Firmware error");
    // Without arg(), %1 stays in the text as it is.
    EXPECT_EQ(FlashRunner::tr("固件不是这台雷达的处理器 (%1) 的程序, 闪存未擦除"),
              "The firmware is no program for this lidar's processor (%1); the flash was not erased");
    // Translators apply to the whole application, later tests included.
    QCoreApplication::removeTranslator(&english);
}

}  // namespace
