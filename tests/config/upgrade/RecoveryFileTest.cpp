// The writes of recovery records: whole or not at all, with the reason of a
// failure; the old content stays until the new one replaces it; nothing is
// written or read through a link, or blocked on a fifo, planted at the name;
// new files are readable by their owner alone.
#include "RecoveryFile.h"

#include "FileSizeLimit.h"
#include "TempDirectory.h"
#include "WindowLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RecoveryFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }
    QStringList entries() const
    {
        return QDir(QString::fromStdString(dir.path()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static QByteArray contentOf(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    static mode_t modeOf(const QString& file)
    {
        struct stat info {};
        ::stat(QFile::encodeName(file).constData(), &info);
        return info.st_mode & 07777;
    }

    TempDirectory dir;
};

TEST_F(RecoveryFileTest, WritesTheWholeContentReadableByItsOwnerAloneAndLeavesNothingElse)
{
    const mode_t oldMask = ::umask(0);  // what a careless environment gives
    const QString record = path("record.bin");
    QString why;
    const bool created = RecoveryFile::write(record, QByteArray(64, 'a'), &why);
    ::umask(oldMask);
    ASSERT_TRUE(created) << why.toStdString();
    EXPECT_EQ(contentOf(record), QByteArray(64, 'a'));
    EXPECT_EQ(modeOf(record), static_cast<mode_t>(0600));

    // Replaced by a shorter content: nothing of the old one stays.
    ASSERT_TRUE(RecoveryFile::write(record, QByteArray("short"), &why)) << why.toStdString();
    EXPECT_EQ(contentOf(record), QByteArray("short"));
    EXPECT_EQ(modeOf(record), static_cast<mode_t>(0600));
    EXPECT_EQ(entries(), QStringList({QStringLiteral("record.bin")}));

    QByteArray read;
    ASSERT_TRUE(RecoveryFile::read(record, 3, &read));
    EXPECT_EQ(read, QByteArray("sho"));
}

// A full disk (the file size limited) at a new record and at one that holds
// an earlier content: the write says why it failed, in the window's
// language, the earlier content is still there, and no partial file is left
// behind.
TEST_F(RecoveryFileTest, AFullDiskFailsTheWriteWithItsReasonAndKeepsTheEarlierContent)
{
    for (const WindowText& window : kFileTooLargeReasons) {
        const ScopedWindowLanguage language(window.language);
        ASSERT_TRUE(language.ok());
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(earlier ? "an earlier content, " : "a new record, ") + window.text);
            const QString record = path(earlier ? "earlier.bin" : "new.bin");
            QFile::remove(record);
            QString why;
            if (earlier) {
                ASSERT_TRUE(RecoveryFile::write(record, QByteArray(64, 'e'), &why)) << why.toStdString();
            }
            const QStringList before = entries();
            bool written = true;
            {
                const FileSizeLimit fullDisk(10);
                ASSERT_TRUE(fullDisk.ok());
                written = RecoveryFile::write(record, QByteArray(64, 'n'), &why);
            }
            EXPECT_FALSE(written);
            EXPECT_EQ(why.toStdString(), window.text);
            EXPECT_EQ(contentOf(record), earlier ? QByteArray(64, 'e') : QByteArray("<none>"));
            EXPECT_EQ(entries(), before);
        }
    }
}

// A rename writes no data: it takes its name on a full disk, replacing the
// record that had it.
TEST_F(RecoveryFileTest, ARenameReplacesTheRecordAtTheNameEvenOnAFullDisk)
{
    const QString from = path("prepared");
    const QString to = path("open");
    QString why;
    ASSERT_TRUE(RecoveryFile::write(from, QByteArray("new"), &why)) << why.toStdString();
    ASSERT_TRUE(RecoveryFile::write(to, QByteArray("old"), &why)) << why.toStdString();
    const FileSizeLimit fullDisk(0);
    ASSERT_TRUE(fullDisk.ok());
    ASSERT_TRUE(RecoveryFile::rename(from, to, &why)) << why.toStdString();
    EXPECT_EQ(contentOf(to), QByteArray("new"));
    EXPECT_EQ(entries(), QStringList({QStringLiteral("open")}));
}

// What lies at the name, planted by someone else: a link to another file, a
// folder, a fifo. Nothing is written to it or through it, and a read finds
// no record there (and returns at once).
TEST_F(RecoveryFileTest, NothingIsWrittenOrReadThroughWhatIsPlantedAtTheName)
{
    const QString outside = path("outside.bin");
    QString why;
    ASSERT_TRUE(RecoveryFile::write(outside, QByteArray("untouched"), &why)) << why.toStdString();
    struct Case {
        const char* what;
        const char* name;
        std::function<bool(const QString&)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a link", "link.bin",
         [&](const QString& at) { return QFile::link(outside, at); }, "是符号链接, 未写入"},
        {"a folder", "folder.bin", [](const QString& at) { return QDir().mkdir(at); }, "不是普通文件, 未写入"},
        {"a fifo", "fifo.bin",
         [](const QString& at) { return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0; },
         "不是普通文件, 未写入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = path(c.name);
        ASSERT_TRUE(c.plant(at));
        EXPECT_FALSE(RecoveryFile::write(at, QByteArray(64, 'n'), &why));
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
        EXPECT_TRUE(why.contains(at)) << why.toStdString();
        QByteArray read;
        EXPECT_FALSE(RecoveryFile::read(at, 64, &read));
        // Another record's rename onto it is refused too.
        const QString other = path("other.bin");
        ASSERT_TRUE(RecoveryFile::write(other, QByteArray("other"), &why)) << why.toStdString();
        EXPECT_FALSE(RecoveryFile::rename(other, at, &why));
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
    }
    EXPECT_EQ(contentOf(outside), QByteArray("untouched"));
    EXPECT_TRUE(QFileInfo(path("link.bin")).isSymLink());
}

}  // namespace
