// The saved-revolution text file: its exact bytes, and that a file that cannot
// be written is reported, with the reason in the program's language, instead
// of silently dropped or reported as saved.
#include "AppResources.h"
#include "FileSizeLimit.h"
#include "NodeFixtures.h"
#include "RevolutionFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>


namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEST(RevolutionFileTest, LinesCarryTheDevicesAngleAndMillimetres)
{
    const struct {
        uint16_t angle;
        uint16_t distance;
        const char* line;
    } cases[] = {
        {0x2D01, 4000, "angle:90   ,   distance:1000\n"},
        {0x0001, 0, "angle:0   ,   distance:0\n"},
        {angleField(1), 1, "angle:0.015625   ,   distance:0.25\n"},
        {angleField(7901), 4938, "angle:123.45   ,   distance:1234.5\n"},
        {angleField(23039), 65535, "angle:359.98   ,   distance:16384\n"},
        {angleField(64), 6, "angle:1   ,   distance:1.5\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RevolutionFile::format(revolution({makeNode(c.angle, c.distance)})), QByteArray(c.line));
}

TEST(RevolutionFileTest, WritesTheRevolutionByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("scan.txt");
    // Sorted as the worker hands them on; the file keeps that order.
    const QVector<node_info> nodes = revolution({makeNode(angleField(64), 400, 7),
                                      makeNode(0x2D01, 4000, 8),
                                      makeNode(angleField(180 * 64 + 32), 3)});
    EXPECT_EQ(RevolutionFile::write(path, nodes), QString());
    EXPECT_EQ(readAll(path), QByteArray("angle:1   ,   distance:100\n"
                                        "angle:90   ,   distance:1000\n"
                                        "angle:180.5   ,   distance:0.75\n"));
}

TEST(RevolutionFileTest, ReplacesAnOlderLongerFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("scan.txt");
    ASSERT_TRUE(writeFile(path, QByteArray(4096, 'x')));
    EXPECT_EQ(RevolutionFile::write(path, revolution({makeNode(0x2D01, 4000)})), QString());
    EXPECT_EQ(readAll(path), QByteArray("angle:90   ,   distance:1000\n"));
}

// A file inside a plain file, a missing folder, a folder in the way and a
// name too long: none can be written, not even by root. The message names
// the file and says why in the program's language, not the system's.
TEST(RevolutionFileTest, AFileThatCannotBeWrittenIsReportedWithItsReason)
{
    initAppResources();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath("plain"), "keep"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const struct {
        QString target;
        const char* chinese;
        const char* english;
    } cases[] = {
        {dir.filePath("plain/scan.txt"), "路径中的某一级不是文件夹", "a part of the path is not a folder"},
        {dir.filePath("missing/scan.txt"), "文件夹不存在", "the folder does not exist"},
        {dir.filePath("folder"), "同名的文件夹已存在", "a folder of that name is in the way"},
        {dir.filePath(QString(300, QLatin1Char('n')) + ".txt"), "文件名太长", "the file name is too long"},
    };
    // Translators need the application object; this program has none of its own.
    int argc = 1;
    char name[] = "app_logic_test";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    QTranslator english;
    ASSERT_TRUE(english.load(":/english.qm"));
    for (const bool inEnglish : {false, true}) {
        if (inEnglish)
            QCoreApplication::installTranslator(&english);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target.toStdString());
            const QString error = RevolutionFile::write(c.target, revolution({makeNode(0x2D01, 4000)}));
            const QString expected = inEnglish ? QStringLiteral("Cannot save the file %1: %2").arg(c.target, c.english)
                                               : QStringLiteral("无法保存文件 %1：%2").arg(c.target, QString::fromUtf8(c.chinese));
            EXPECT_EQ(error.toStdString(), expected.toStdString());
        }
    }
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(readAll(dir.filePath("plain")), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

// A disk that takes only part of the text (here a file size limit, the
// stand-in for a full disk) is a failure, not a short file reported as saved;
// the file that was there stays as it was.
TEST(RevolutionFileTest, AShortWriteIsAFailureAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("scan.txt");
    ASSERT_TRUE(writeFile(path, "old"));
    QVector<node_info> nodes;
    for (int i = 0; i < 400; ++i)
        nodes.append(makeNode(angleField(i * 57), 4000 + i));
    QString error;
    {
        const FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        error = RevolutionFile::write(path, nodes);
    }
    EXPECT_EQ(error.toStdString(), QStringLiteral("无法保存文件 %1：文件超出了系统允许的大小").arg(path).toStdString());
    EXPECT_EQ(readAll(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"scan.txt"}) << "no leftover";
}

TEST(RevolutionFileTest, AnEmptyNameIsReported)
{
    EXPECT_FALSE(RevolutionFile::write(QString(), revolution({makeNode(0x2D01, 4000)})).isEmpty());
}

}  // namespace
