// The reasons the system gives for a file it refused, in the window's
// language: the common ones have a text of their own, which says what a
// missing name or a permission means for a file written or read; any other
// keeps the system's text.
#include "FileErrorText.h"
#include "QtGTestPrinters.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using Access = FileErrorText::Access;

TEST(FileErrorText, CommonSystemReasonsHaveTheirOwnText)
{
    const struct {
        int error;
        Access access;
        const char* chinese;
        const char* english;
    } cases[] = {
        {EACCES, Access::Write, "没有写入权限", "no permission to write there"},
        {EPERM, Access::Write, "没有写入权限", "no permission to write there"},
        {EACCES, Access::Read, "没有读取权限", "no permission to read it"},
        {ENOENT, Access::Write, "文件夹不存在", "the folder does not exist"},
        {ENOENT, Access::Read, "文件不存在", "the file does not exist"},
        {EROFS, Access::Write, "磁盘是只读的", "the disk is read-only"},
        {ENOSPC, Access::Write, "磁盘空间不足", "the disk is full"},
        {EFBIG, Access::Write, "文件超出了系统允许的大小", "the file is larger than the system allows"},
        {EMFILE, Access::Read, "打开的文件太多", "too many files are open"},
        {EIO, Access::Read, "磁盘读写出错", "the disk reported an input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chinese);
        EXPECT_EQ(FileErrorText::reason(c.error, QStringLiteral("system text"), c.access), QString::fromUtf8(c.chinese));
        EXPECT_EQ(FileErrorText::reason(c.error, c.access), QString::fromUtf8(c.chinese));
    }
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/english.qm")));
    QCoreApplication::installTranslator(&english);
    for (const auto& c : cases)
        EXPECT_EQ(FileErrorText::reason(c.error, c.access), QString::fromUtf8(c.english)) << c.chinese;
    QCoreApplication::removeTranslator(&english);
}

TEST(FileErrorText, WithoutATextOfItsOwnTheSystemsTextStands)
{
    EXPECT_EQ(FileErrorText::reason(EXDEV, QStringLiteral("system text")), QStringLiteral("system text"));
    EXPECT_EQ(FileErrorText::reason(0, QStringLiteral("system text")), QStringLiteral("system text"));
    EXPECT_EQ(FileErrorText::reason(EXDEV), QString::fromLocal8Bit(std::strerror(EXDEV)));
}

}  // namespace
