// Installing a new program file in a temporary program folder: the staged
// file beside the untouched program, mode, backup, a program file at every
// step, nothing changed when a step fails, refusal of incomplete downloads
// and of files that are no program of this machine (a shared library among
// them), the flushes around the rename, and the removal of what an update
// left at the next start.
#include "ExecutableImage.h"
#include "FailingFiles.h"
#include "FileSizeLimit.h"
#include "ProgramInstaller.h"
#include "UpdateSite.h"
#include "WindowLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

class ProgramInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prepareFiles();
    }

    // The old program and the download, as at the start of an update.
    void prepareFiles()
    {
        program = dir.filePath(QStringLiteral("app/Orvilune"));
        download = dir.filePath(QStringLiteral("downloads/Orvilune_V02R03"));
        oldBytes = UpdateSite::standInBytes("old program");
        newBytes = UpdateSite::standInBytes("new program");
        ASSERT_TRUE(UpdateSite::writeFile(program, oldBytes));
        ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner));
        ASSERT_TRUE(UpdateSite::writeFile(download, newBytes));
    }

    // Both steps, with nothing between them.
    static ProgramInstaller::Result install(ProgramInstaller& installer, const QString& file)
    {
        const ProgramInstaller::Result staged = installer.stage(file);
        return staged.ok ? installer.replaceWithStaged() : staged;
    }
    ProgramInstaller::Result install(const QString& file, ProgramInstaller::FileOperations* files = nullptr)
    {
        ProgramInstaller installer(program, files);
        return install(installer, file);
    }

    QStringList programFolder() const
    {
        return QDir(QFileInfo(program).path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    QString program;
    QString download;
    QByteArray oldBytes;
    QByteArray newBytes;
};

// The new file first stands beside the program, which is not touched; then
// it takes the program's place with the program's permission bits (not
// those of the download, not its special bits), and the old file is kept as
// the backup.
TEST_F(ProgramInstallerTest, TheNewFileIsStagedThenTakesThePlaceWithTheProgramsModeAndTheOldOneIsKeptAsBackup)
{
    const struct {
        int programMode;
        int installedMode;
    } modes[] = {{0700, 0700}, {0750, 0750}, {0755, 0755}, {04755, 0755}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.programMode);
        prepareFiles();
        QFile::remove(QFileInfo(program).path() + QStringLiteral("/backup_Orvilune"));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), mode_t(mode.programMode)), 0);
        // A download that everyone may write must not stay so once installed.
        ASSERT_TRUE(QFile::setPermissions(download, QFileDevice::Permissions(0x7777)));
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &before), 0);

        ProgramInstaller installer(program);
        const ProgramInstaller::Result staged = installer.stage(download);
        ASSERT_TRUE(staged.ok) << staged.message.toStdString();
        const QString staging = QFileInfo(program).path() + QStringLiteral("/.Orvilune.update");
        EXPECT_EQ(installer.stagingFile(), staging);
        EXPECT_EQ(UpdateSite::readFile(staging), newBytes);
        EXPECT_EQ(UpdateSite::modeOf(staging), mode.installedMode);
        EXPECT_EQ(UpdateSite::readFile(program), oldBytes);
        struct stat staying {};
        ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &staying), 0);
        EXPECT_EQ(staying.st_ino, before.st_ino);
        EXPECT_EQ(programFolder(), (QStringList{QStringLiteral(".Orvilune.update"), QStringLiteral("Orvilune")}));

        const ProgramInstaller::Result placed = installer.replaceWithStaged();
        ASSERT_TRUE(placed.ok) << placed.message.toStdString();
        EXPECT_EQ(UpdateSite::readFile(program), newBytes);
        EXPECT_EQ(UpdateSite::modeOf(program), mode.installedMode);
        const QString backup = QFileInfo(program).path() + QStringLiteral("/backup_Orvilune");
        EXPECT_EQ(installer.backupFile(), backup);
        EXPECT_EQ(UpdateSite::readFile(backup), oldBytes);
        EXPECT_EQ(programFolder(), (QStringList{QStringLiteral("Orvilune"), QStringLiteral("backup_Orvilune")}));
    }

    // The installed file is a program that runs.
    QProcess run;
    run.start(program, QStringList());
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().startsWith("stand-in program"));
}

// What an update cut short leaves beside the program goes at the next
// ordinary start, and nothing else.
TEST_F(ProgramInstallerTest, TheNextStartRemovesTheBackupAndTheStagedFileAndNothingElse)
{
    const QString folder = QFileInfo(program).path();
    ASSERT_TRUE(UpdateSite::writeFile(folder + QStringLiteral("/backup_Orvilune"), "backup"));
    ASSERT_TRUE(UpdateSite::writeFile(folder + QStringLiteral("/.Orvilune.update"), "staged"));
    ASSERT_TRUE(UpdateSite::writeFile(folder + QStringLiteral("/backup_Other"), "someone else's"));
    ASSERT_TRUE(UpdateSite::writeFile(folder + QStringLiteral("/.Other.update"), "someone else's"));
    ProgramInstaller::removeLeftoversOf(program);
    EXPECT_EQ(programFolder(), (QStringList{QStringLiteral(".Other.update"), QStringLiteral("Orvilune"),
                                            QStringLiteral("backup_Other")}));
    EXPECT_EQ(UpdateSite::readFile(program), oldBytes);
}

// A new program started from its staging name is the program it is
// installed as; any other name is its own.
TEST(ProgramInstallerNamesTest, AStagedProgramIsTheProgramItIsInstalledAs)
{
    EXPECT_EQ(ProgramInstaller::programFileFor(QStringLiteral("/opt/app/.Orvilune.update")),
              QStringLiteral("/opt/app/Orvilune"));
    EXPECT_EQ(ProgramInstaller::stagingFileFor(QStringLiteral("/opt/app/Orvilune")),
              QStringLiteral("/opt/app/.Orvilune.update"));
    for (const char* own : {"/opt/app/Orvilune", "/opt/app/.update", "/opt/app/..update", "/opt/app/Orvilune.update",
                            "/opt/app/.Orvilune"}) {
        EXPECT_EQ(ProgramInstaller::programFileFor(QString::fromLatin1(own)), QString::fromLatin1(own)) << own;
    }
}

TEST_F(ProgramInstallerTest, LeftoversOfAnEarlierUpdateAreReplaced)
{
    const QString folder = QFileInfo(program).path();
    ASSERT_TRUE(UpdateSite::writeFile(folder + QStringLiteral("/backup_Orvilune"), "older backup"));
    ASSERT_TRUE(UpdateSite::writeFile(folder + QStringLiteral("/.Orvilune.update"), "half a copy"));
    const ProgramInstaller::Result result = install(download);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(UpdateSite::readFile(program), newBytes);
    EXPECT_EQ(UpdateSite::readFile(folder + QStringLiteral("/backup_Orvilune")), oldBytes);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.Orvilune.update")));
}

TEST_F(ProgramInstallerTest, WithoutAProgramFileTheNewOneIsInstalledWithoutBackup)
{
    ASSERT_TRUE(QFile::remove(program));
    const ProgramInstaller::Result result = install(download);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(UpdateSite::readFile(program), newBytes);
    EXPECT_EQ(UpdateSite::modeOf(program), 0755);
    EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
}

bool endsWith(const QString& path, const char* name)
{
    return FailingFiles::named(path, name);
}

TEST_F(ProgramInstallerTest, AFailedStepLeavesTheOldProgramInPlaceAndSaysWhy)
{
    const struct {
        const char* name;
        FailingFiles::Match match;
        const char* reason;  // in the message
    } cases[] = {
        {"copy beside the program", [](const char* op, const QString&, const QString&) { return !qstrcmp(op, "copy"); },
         "injected copy failure"},
        {"permission change", [](const char* op, const QString&, const QString&) { return !qstrcmp(op, "chmod"); },
         "injected chmod failure"},
        {"old backup cannot be removed",
         [](const char* op, const QString& from, const QString&) {
             return !qstrcmp(op, "remove") && endsWith(from, "backup_Orvilune");
         },
         "injected remove failure"},
        {"backup neither linked nor copied",
         [](const char* op, const QString&, const QString& to) {
             return (!qstrcmp(op, "link") || !qstrcmp(op, "copy")) && endsWith(to, "backup_Orvilune");
         },
         "injected copy failure"},
        {"backup copy not onto the disk",
         [](const char* op, const QString& from, const QString& to) {
             return (!qstrcmp(op, "link") && endsWith(to, "backup_Orvilune"))
                    || (!qstrcmp(op, "flush") && endsWith(from, "backup_Orvilune"));
         },
         "injected flush failure"},
        {"new file into place",
         [](const char* op, const QString& from, const QString&) {
             return !qstrcmp(op, "replace") && endsWith(from, ".Orvilune.update");
         },
         "injected replace failure"},
        {"new file onto the disk",
         [](const char* op, const QString& from, const QString&) {
             return !qstrcmp(op, "flush") && endsWith(from, ".Orvilune.update");
         },
         "injected flush failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepareFiles();
        const QString backup = QFileInfo(program).path() + QStringLiteral("/backup_Orvilune");
        const bool staleBackup = QByteArray(c.name).contains("old backup");
        if (staleBackup) {
            ASSERT_TRUE(UpdateSite::writeFile(backup, "older backup"));
        }
        FailingFiles files(c.match);
        const ProgramInstaller::Result result = install(download, &files);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.contains(QLatin1String(c.reason))) << result.message.toStdString();
        EXPECT_EQ(UpdateSite::readFile(program), oldBytes);
        EXPECT_EQ(UpdateSite::modeOf(program), 0700);
        // No half-made file is left beside the program.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(program).path() + QStringLiteral("/.Orvilune.update")));
        EXPECT_EQ(QFileInfo::exists(backup), staleBackup);
        QFile::remove(backup);
    }
}

// A disk that fills up while the new program is copied beside the old one:
// the reason is the system's, in the window's language, and the old program
// stays.
TEST_F(ProgramInstallerTest, AFullDiskSaysWhyInTheWindowsLanguage)
{
    const struct {
        WindowLanguage language;
        const char* message;
    } windows[] = {
        {WindowLanguage::Chinese, "无法将新程序复制到 %1：文件超出了系统允许的大小"},
        {WindowLanguage::English, "Cannot copy the new program to %1: the file is larger than the system allows"},
    };
    ASSERT_GT(newBytes.size(), 4096);
    const QString staging = QFileInfo(program).path() + QStringLiteral("/.Orvilune.update");
    for (const auto& window : windows) {
        SCOPED_TRACE(window.message);
        const ScopedWindowLanguage language(window.language);
        ASSERT_TRUE(language.ok());
        ProgramInstaller::Result result;
        {
            const FileSizeLimit fullDisk(4096);
            ASSERT_TRUE(fullDisk.ok());
            result = install(download);
        }
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.startsWith(QString::fromUtf8(window.message).arg(staging)))
            << result.message.toStdString();
        EXPECT_EQ(UpdateSite::readFile(program), oldBytes);
        EXPECT_FALSE(QFileInfo::exists(staging));
    }
}

// The old program stays where it is until one rename puts the new file in
// its place: whatever step the installation is at (a power cut could end it
// at any), there is a whole program file, the old or the new one. The
// backup is a second name for the old file.
TEST_F(ProgramInstallerTest, ThereIsAWholeProgramFileAtEveryStep)
{
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &before), 0);
    QStringList missing;
    FailingFiles files([&](const char* op, const QString& from, const QString& to) {
        const QByteArray bytes = UpdateSite::readFile(program);
        if (bytes != oldBytes && bytes != newBytes)
            missing << QStringLiteral("%1 %2 %3").arg(QLatin1String(op), QFileInfo(from).fileName(), QFileInfo(to).fileName());
        return false;
    });
    ProgramInstaller installer(program, &files);
    const ProgramInstaller::Result result = install(installer, download);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(missing.isEmpty()) << "no whole program file before: " << missing.join('|').toStdString();
    EXPECT_EQ(UpdateSite::readFile(program), newBytes);
    struct stat backup {};
    ASSERT_EQ(::stat(QFile::encodeName(installer.backupFile()).constData(), &backup), 0);
    EXPECT_EQ(backup.st_ino, before.st_ino);
    EXPECT_EQ(backup.st_dev, before.st_dev);
}

// Where the file system has no hard links, the backup is a copy, on the disk
// before the new file takes the program's place.
TEST_F(ProgramInstallerTest, WithoutHardLinksTheBackupIsACopyOnTheDisk)
{
    QStringList steps;
    FailingFiles files([&](const char* op, const QString& from, const QString& to) {
        steps << QStringLiteral("%1 %2 %3").arg(QLatin1String(op), QFileInfo(from).fileName(), QFileInfo(to).fileName()).trimmed();
        return !qstrcmp(op, "link");
    });
    ProgramInstaller installer(program, &files);
    const ProgramInstaller::Result result = install(installer, download);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(UpdateSite::readFile(program), newBytes);
    EXPECT_EQ(UpdateSite::readFile(installer.backupFile()), oldBytes);
    const int copied = steps.indexOf(QStringLiteral("copy Orvilune backup_Orvilune"));
    const int flushed = steps.indexOf(QStringLiteral("flush backup_Orvilune"));
    const int intoPlace = steps.indexOf(QStringLiteral("replace .Orvilune.update Orvilune"));
    EXPECT_GE(copied, 0) << steps.join('|').toStdString();
    EXPECT_LT(copied, flushed);
    EXPECT_LT(flushed, intoPlace);
}

TEST_F(ProgramInstallerTest, AMissingOrEmptyDownloadIsNotInstalled)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"missing", [](const QString& path) { QFile::remove(path); }},
        {"empty", [](const QString& path) { UpdateSite::writeFile(path, QByteArray()); }},
        {"a folder",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkpath(path);
         }},
        {"a link",
         [&](const QString& path) {
             QFile::remove(path);
             QFile::link(program, path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("downloads/%1").arg(QLatin1String(c.name)));
        UpdateSite::writeFile(path, newBytes);
        c.make(path);
        const ProgramInstaller::Result result = install(path);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_EQ(UpdateSite::readFile(program), oldBytes);
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
    }
}

// What the power cut needs: the new file on the disk before it replaces
// the program, the folder's new entries on the disk after.
TEST_F(ProgramInstallerTest, TheNewFileIsFlushedBeforeItsRenameAndTheFolderAfter)
{
    QStringList steps;
    FailingFiles files([&](const char* op, const QString& from, const QString& to) {
        steps << QStringLiteral("%1 %2 %3").arg(QLatin1String(op), QFileInfo(from).fileName(), QFileInfo(to).fileName()).trimmed();
        return false;
    });
    const ProgramInstaller::Result result = install(download, &files);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    const int flushNew = steps.indexOf(QStringLiteral("flush .Orvilune.update"));
    const int backup = steps.indexOf(QStringLiteral("link Orvilune backup_Orvilune"));
    const int intoPlace = steps.indexOf(QStringLiteral("replace .Orvilune.update Orvilune"));
    const int flushFolder = steps.indexOf(QStringLiteral("flush app"));
    EXPECT_GE(flushNew, 0) << steps.join('|').toStdString();
    EXPECT_LT(flushNew, backup);
    EXPECT_LT(backup, intoPlace);
    EXPECT_GT(flushFolder, intoPlace) << steps.join('|').toStdString();
}

// Whatever comes as the new program is installed only when it is a program
// of the kind this one is: not an error page, not a build for another
// machine, not a part of one.
TEST_F(ProgramInstallerTest, AFileThatIsNoProgramOfThisMachineIsNotInstalled)
{
    auto patched = [&](int at, QByteArray bytes) {
        QByteArray image = newBytes;
        image.replace(at, bytes.size(), bytes);
        return image;
    };
    QByteArray windowsProgram(512, '\0');
    windowsProgram.replace(0, 2, "MZ");
    windowsProgram[0x3C] = char(0x80);
    windowsProgram.replace(0x80, 6, QByteArray("PE\0\0\x64\x86", 6));  // x86-64
    windowsProgram[0x80 + 22] = 0x22;  // an executable image
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"an HTML page", "<html>502 Bad Gateway</html>\n"},
        {"a cut ELF header", newBytes.left(40)},
        {"another machine", patched(18, QByteArray("\xb7\x00", 2))},  // AArch64
        {"another class", patched(4, QByteArray("\x01", 1))},
        {"another byte order", patched(5, QByteArray("\x02", 1))},
        {"an object file", patched(16, QByteArray("\x01\x00", 2))},
        {"a shared library", UpdateSite::bytesOf(UpdateSite::NewProgram::SharedLibrary)},
        {"a Windows program", windowsProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UpdateSite::writeFile(download, c.bytes));
        const ProgramInstaller::Result result = install(download);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.contains(QStringLiteral("下载的文件不是本机可以运行的程序"))) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QStringLiteral("已安装的程序没有改变")));
        EXPECT_EQ(UpdateSite::readFile(program), oldBytes);
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
    }
    EXPECT_EQ(ExecutableImage::of(download).format, ExecutableImage::Format::Pe);
    EXPECT_EQ(ExecutableImage::of(download).machine, 0x8664);
}

// What the installation takes for a program: an executable, a
// position-independent one too (a shared object with a program
// interpreter), but no shared library.
TEST(ExecutableImageTest, ExecutablesAreProgramsSharedLibrariesAreNot)
{
    using NewProgram = UpdateSite::NewProgram;
    const struct {
        const char* name;
        NewProgram program;
        bool runs;
    } cases[] = {
        {"position-independent executable", NewProgram::StandIn, true},
        {"another one", NewProgram::CrashesAtStart, true},
        {"executable (an ELF header, then zeros)", NewProgram::HeaderThenZeros, true},
        {"shared library", NewProgram::SharedLibrary, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(UpdateSite::writeFile(path, UpdateSite::bytesOf(c.program)));
        EXPECT_EQ(ExecutableImage::of(path).format == ExecutableImage::Format::Elf, c.runs);
        EXPECT_EQ(ExecutableImage::runsLike(path, QCoreApplication::applicationFilePath()), c.runs);
    }
}

}  // namespace
