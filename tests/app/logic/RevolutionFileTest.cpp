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

#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>


namespace {

// Runs `body` in Chinese, then with the English catalogue installed.
// Translators need the application object; this program has none of its own.
void inBothLanguages(const std::function<void(bool inEnglish)>& body)
{
    int argc = 1;
    char name[] = "app_logic_test";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    QTranslator english;
    ASSERT_TRUE(english.load(":/english.qm"));
    body(false);
    QCoreApplication::installTranslator(&english);
    body(true);
    QCoreApplication::removeTranslator(&english);
}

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
    inBothLanguages([&](bool inEnglish) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target.toStdString());
            const QString error = RevolutionFile::write(c.target, revolution({makeNode(0x2D01, 4000)}));
            const QString expected = inEnglish ? QStringLiteral("Cannot save the file %1: %2").arg(c.target, c.english)
                                               : QStringLiteral("无法保存文件 %1：%2").arg(c.target, QString::fromUtf8(c.chinese));
            EXPECT_EQ(error.toStdString(), expected.toStdString());
        }
    });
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

// What lies at a path, without following a link there.
mode_t typeAt(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

bool makeSymLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// A socket file bound in the test's folder; closed (the file stays) on exit.
class BoundSocket
{
public:
    explicit BoundSocket(const QString& path)
        : fd_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd_ < 0 || name.size() >= int(sizeof(address.sun_path)))
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~BoundSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// A name that is, or leads through links to, a device, a named pipe, a
// socket or a folder is refused, before a save is even pending and again
// when the revolution comes, with a word naming what is there in the
// program's language; what is there stays as it was. (A link to the real
// /dev/full was turned into a regular file by root.) The device here is a
// node of the test's own, made as root can.
TEST(RevolutionFileTest, ANameThatIsOrLeadsToSomethingElseThanAFileIsRefusedAndLeftAlone)
{
    initAppResources();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString device = dir.filePath("null");
    const bool haveDevice = ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    // Short: a socket's path has room for about a hundred bytes.
    QTemporaryDir socketDir(QDir::tempPath() + "/rf-XXXXXX");
    ASSERT_TRUE(socketDir.isValid());
    const QString socketPath = socketDir.filePath("s");
    const BoundSocket socket(socketPath);
    ASSERT_TRUE(socket.bound());
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    for (const auto& [link, target] : {std::pair{"to-pipe.txt", pipe}, std::pair{"to-socket.txt", socketPath},
                                       std::pair{"to-folder.txt", folder}, std::pair{"to-null.txt", device},
                                       std::pair{"to-link.txt", dir.filePath("to-pipe.txt")},
                                       std::pair{"loop-a.txt", dir.filePath("loop-b.txt")},
                                       std::pair{"loop-b.txt", dir.filePath("loop-a.txt")}})
        ASSERT_TRUE(makeSymLink(target, dir.filePath(link))) << link;

    const struct {
        QString name;
        QString thing;  // what lies at the end of the links
        mode_t type;    // and stays there
        const char* chinese;
        const char* english;
    } cases[] = {
        {pipe, pipe, S_IFIFO, "它是命名管道，不是普通文件", "it is a named pipe, not a regular file"},
        {socketPath, socketPath, S_IFSOCK, "它是套接字，不是普通文件", "it is a socket, not a regular file"},
        {dir.filePath("to-pipe.txt"), pipe, S_IFIFO, "它链接到 %1，那是命名管道，不是普通文件",
         "it links to %1, which is a named pipe, not a regular file"},
        {dir.filePath("to-link.txt"), pipe, S_IFIFO, "它链接到 %1，那是命名管道，不是普通文件",
         "it links to %1, which is a named pipe, not a regular file"},
        {dir.filePath("to-socket.txt"), socketPath, S_IFSOCK, "它链接到 %1，那是套接字，不是普通文件",
         "it links to %1, which is a socket, not a regular file"},
        {dir.filePath("to-folder.txt"), folder, S_IFDIR, "它链接到 %1，那是文件夹，不是普通文件",
         "it links to %1, which is a folder, not a regular file"},
        {device, device, S_IFCHR, "它是设备文件，不是普通文件", "it is a device, not a regular file"},
        {dir.filePath("to-null.txt"), device, S_IFCHR, "它链接到 %1，那是设备文件，不是普通文件",
         "it links to %1, which is a device, not a regular file"},
        {dir.filePath("loop-a.txt"), dir.filePath("loop-a.txt"), S_IFLNK, "它的符号链接层数太多或成环",
         "its symbolic links go too deep or round in a circle"},
    };
    inBothLanguages([&](bool inEnglish) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name.toStdString());
            if (c.type == S_IFCHR && !haveDevice)
                continue;  // not root: no device node of the test's own
            QString reason = inEnglish ? QString::fromLatin1(c.english) : QString::fromUtf8(c.chinese);
            if (reason.contains(QLatin1String("%1")))
                reason = reason.arg(c.thing);
            const QString expected = (inEnglish ? QStringLiteral("Cannot save the file %1: %2")
                                                : QStringLiteral("无法保存文件 %1：%2"))
                                         .arg(c.name, reason);
            EXPECT_EQ(RevolutionFile::refusal(c.name).toStdString(), expected.toStdString());
            EXPECT_EQ(RevolutionFile::write(c.name, revolution({makeNode(0x2D01, 4000)})).toStdString(),
                      expected.toStdString());
            EXPECT_EQ(typeAt(c.thing), c.type);
        }
    });
    EXPECT_EQ(typeAt(dir.filePath("to-pipe.txt")), mode_t(S_IFLNK));
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QStringList left = {"folder", "loop-a.txt", "loop-b.txt", "pipe", "to-folder.txt", "to-link.txt",
                        "to-null.txt", "to-pipe.txt", "to-socket.txt"};
    if (haveDevice)
        left << "null";
    left.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                         QDir::Name),
              left)
        << "no leftover";
}

// A link to a file, or to a file yet to be made, is the way to that file:
// the save replaces (or makes) it and the link stays a link to it.
TEST(RevolutionFileTest, ALinkToAFileSavesIntoThatFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("data"));
    const QString file = dir.filePath("data/scan.txt");
    ASSERT_TRUE(writeFile(file, QByteArray(4096, 'x')));
    for (const auto& [link, target] : {std::pair{"scan.txt", QStringLiteral("data/scan.txt")},
                                       std::pair{"new.txt", QStringLiteral("data/new.txt")}}) {
        SCOPED_TRACE(link);
        ASSERT_TRUE(makeSymLink(target, dir.filePath(link)));
        EXPECT_EQ(RevolutionFile::refusal(dir.filePath(link)), QString());
        EXPECT_EQ(RevolutionFile::write(dir.filePath(link), revolution({makeNode(0x2D01, 4000)})), QString());
        EXPECT_EQ(typeAt(dir.filePath(link)), mode_t(S_IFLNK));
        EXPECT_EQ(readAll(dir.filePath(target)), QByteArray("angle:90   ,   distance:1000\n"));
    }
    EXPECT_EQ(QDir(dir.filePath("data")).entryList(QDir::Files), (QStringList{"new.txt", "scan.txt"}));
}

TEST(RevolutionFileTest, AnEmptyNameIsReported)
{
    EXPECT_FALSE(RevolutionFile::write(QString(), revolution({makeNode(0x2D01, 4000)})).isEmpty());
}

}  // namespace
