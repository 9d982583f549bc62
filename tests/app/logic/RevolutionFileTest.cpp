// The saved-revolution text file: its exact bytes, and that a file that cannot
// be written is reported instead of silently dropped.
#include "NodeFixtures.h"
#include "RevolutionFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

TEST(RevolutionFileTest, AFileThatCannotBeWrittenIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath("plain"), "keep"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A file inside a plain file, a missing folder, and a folder in the way:
    // none can be written, not even by root.
    const QString targets[] = {dir.filePath("plain/scan.txt"), dir.filePath("missing/scan.txt"),
                               dir.filePath("folder")};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const QString error = RevolutionFile::write(target, revolution({makeNode(0x2D01, 4000)}));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(target)));
    }
    EXPECT_EQ(readAll(dir.filePath("plain")), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

TEST(RevolutionFileTest, AnEmptyNameIsReported)
{
    EXPECT_FALSE(RevolutionFile::write(QString(), revolution({makeNode(0x2D01, 4000)})).isEmpty());
}

}  // namespace
