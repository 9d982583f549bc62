#include "ProgramInstaller.h"

#include "ExecutableImage.h"
#include "FileErrorText.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <system_error>
#else
#include "FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

const QFileDevice::Permissions ProgramInstaller::kProgramPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
    | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::ExeOther;

namespace {

QString sibling(const QString& file, const QString& name)
{
    return QFileInfo(file).absolutePath() + QLatin1Char('/') + name;
}

// Removes what an earlier run left at `path`, a dangling link too; true when
// nothing stands there any more.
bool removeLeftover(ProgramInstaller::FileOperations& files, const QString& path, QString* why)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return files.remove(path, why);
}

}  // namespace

// The system's reason is read right after the call that failed, in the
// window's language where it has a text there.
bool ProgramInstaller::FileOperations::copy(const QString& from, const QString& to, QString* why)
{
    QFile source(from);
    errno = 0;
    if (source.copy(to))
        return true;
    *why = FileErrorText::reason(errno, source.errorString());
    return false;
}

bool ProgramInstaller::FileOperations::setPermissions(const QString& path, QFileDevice::Permissions permissions,
                                                      QString* why)
{
    QFile file(path);
    errno = 0;
    if (file.setPermissions(permissions))
        return true;
    *why = FileErrorText::reason(errno, file.errorString());
    return false;
}

bool ProgramInstaller::FileOperations::remove(const QString& path, QString* why)
{
    QFile file(path);
    errno = 0;
    if (file.remove())
        return true;
    *why = FileErrorText::reason(errno, file.errorString());
    return false;
}

#ifdef Q_OS_WIN
namespace {

QString lastSystemError()
{
    return QString::fromStdString(std::system_category().message(static_cast<int>(GetLastError())));
}

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Where the image of a running program steps aside to let the new file in.
QString asideOf(const QString& path)
{
    return path + QLatin1String(".previous");
}

}  // namespace

bool ProgramInstaller::FileOperations::link(const QString& from, const QString& to, QString* why)
{
    if (CreateHardLinkW(nativePath(to).c_str(), nativePath(from).c_str(), nullptr))
        return true;
    *why = lastSystemError();
    return false;
}

// The image of a running program can be renamed but not replaced: it steps
// aside first (the backup holds the same file meanwhile), and the next start
// removes it.
bool ProgramInstaller::FileOperations::replace(const QString& from, const QString& to, QString* why)
{
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), kFlags))
        return true;
    if (GetLastError() != ERROR_ACCESS_DENIED
        || !MoveFileExW(nativePath(to).c_str(), nativePath(asideOf(to)).c_str(), kFlags)) {
        *why = lastSystemError();
        return false;
    }
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    *why = lastSystemError();
    MoveFileExW(nativePath(asideOf(to)).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH);
    return false;
}

// A folder's entries cannot be flushed on their own here; NTFS journals them.
bool ProgramInstaller::FileOperations::flush(const QString& path, QString* why)
{
    if (QFileInfo(path).isDir())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        *why = file.errorString();
        return false;
    }
    if (::_commit(file.handle()) == 0)
        return true;
    *why = FileErrorText::reason(errno);
    return false;
}
#else
bool ProgramInstaller::FileOperations::link(const QString& from, const QString& to, QString* why)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *why = FileErrorText::reason(errno);
    return false;
}

bool ProgramInstaller::FileOperations::replace(const QString& from, const QString& to, QString* why)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *why = FileErrorText::reason(errno);
    return false;
}

bool ProgramInstaller::FileOperations::flush(const QString& path, QString* why)
{
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0 && ::fsync(fd.get()) == 0)
        return true;
    *why = FileErrorText::reason(errno);
    return false;
}
#endif

namespace {

const char kStagingSuffix[] = ".update";

}  // namespace

ProgramInstaller::ProgramInstaller(const QString& programFile, FileOperations* operations)
    : program_(QFileInfo(programFile).absoluteFilePath()),
      backup_(backupFileFor(program_)),
      staging_(stagingFileFor(program_)),
      files_(operations ? operations : &defaultOperations_)
{
}

QString ProgramInstaller::backupFileFor(const QString& programFile)
{
    return sibling(programFile, QLatin1String("backup_") + QFileInfo(programFile).fileName());
}

QString ProgramInstaller::stagingFileFor(const QString& programFile)
{
    return sibling(programFile, QLatin1Char('.') + QFileInfo(programFile).fileName() + QLatin1String(kStagingSuffix));
}

QString ProgramInstaller::programFileFor(const QString& runningFile)
{
    const QString name = QFileInfo(runningFile).fileName();
    const int suffix = int(sizeof(kStagingSuffix)) - 1;
    if (name.size() <= suffix + 1 || !name.startsWith(QLatin1Char('.')) || !name.endsWith(QLatin1String(kStagingSuffix)))
        return runningFile;
    return sibling(runningFile, name.mid(1, name.size() - 1 - suffix));
}

void ProgramInstaller::removeLeftoversOf(const QString& programFile)
{
    const QString program = QFileInfo(programFile).absoluteFilePath();
    QStringList leftovers{backupFileFor(program), stagingFileFor(program)};
#ifdef Q_OS_WIN
    leftovers << asideOf(program);
#endif
    for (const QString& leftover : leftovers) {
        if ((QFileInfo::exists(leftover) || QFileInfo(leftover).isSymLink()) && !QFile::remove(leftover))
            qWarning() << "cannot remove what an earlier update left" << leftover;
    }
}

ProgramInstaller::Result ProgramInstaller::stage(const QString& downloadedFile)
{
    QString why;
    if (!copyToStaging(downloadedFile, &why))
        return unchangedAfter(why);
    Result result;
    result.ok = true;
    return result;
}

ProgramInstaller::Result ProgramInstaller::replaceWithStaged()
{
    QString why;
    const bool hadProgram = QFileInfo::exists(program_);
    if (hadProgram && !makeBackup(&why))
        return unchangedAfter(why);
    if (!files_->replace(staging_, program_, &why)) {
        // The program is as it was: its backup is no longer needed.
        if (hadProgram)
            discard(backup_);
        return unchangedAfter(tr("无法将新程序改名为 %1：%2").arg(program_, why));
    }
    flushFolder();
    Result result;
    result.ok = true;
    return result;
}

void ProgramInstaller::removeBackup()
{
    discard(backup_);
}

void ProgramInstaller::discardStaged()
{
    discard(staging_);
}

ProgramInstaller::Result ProgramInstaller::unchangedAfter(const QString& failure)
{
    discard(staging_);
    Result result;
    result.message = failure + QLatin1Char('\n') + tr("已安装的程序没有改变。");
    return result;
}

// The new entries are in the program's folder. The program is in place
// whatever this says: a failure is only noted.
void ProgramInstaller::flushFolder()
{
    QString why;
    if (!files_->flush(QFileInfo(program_).absolutePath(), &why))
        qWarning() << "cannot flush the program folder" << QFileInfo(program_).absolutePath() << why;
}

// The new file beside the program, complete and executable, before anything
// of the old program is touched.
bool ProgramInstaller::copyToStaging(const QString& downloadedFile, QString* why)
{
    const QFileInfo download(downloadedFile);
    if (!download.isFile() || download.isSymLink() || download.size() <= 0) {
        *why = tr("下载的文件 %1 不存在或为空").arg(downloadedFile);
        return false;
    }
    QString reason;
    if (!removeLeftover(*files_, staging_, &reason)) {
        *why = tr("无法删除旧的临时文件 %1：%2").arg(staging_, reason);
        return false;
    }
    if (!files_->copy(downloadedFile, staging_, &reason)) {
        *why = tr("无法将新程序复制到 %1：%2").arg(staging_, reason);
        return false;
    }
    if (QFileInfo(staging_).size() != download.size()) {
        *why = tr("新程序复制到 %1 时不完整").arg(staging_);
        return false;
    }
    if (!ExecutableImage::runsLike(staging_, ExecutableImage::runningProgram())) {
        *why = tr("下载的文件不是本机可以运行的程序");
        return false;
    }
    if (!files_->setPermissions(staging_, programPermissions(), &reason)) {
        *why = tr("无法设置 %1 的权限：%2").arg(staging_, reason);
        return false;
    }
    // On the disk before it replaces anything: else a power cut could leave
    // an empty program.
    if (!files_->flush(staging_, &reason)) {
        *why = tr("无法将 %1 写入磁盘：%2").arg(staging_, reason);
        return false;
    }
    return true;
}

// Who may read, write and run the program stays as it was; the special bits
// (set-user-ID and the like) are not taken over.
QFileDevice::Permissions ProgramInstaller::programPermissions() const
{
    const QFileInfo program(program_);
    if (!program.exists())
        return kProgramPermissions;
    constexpr QFileDevice::Permissions kModeBits =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    return program.permissions() & kModeBits;
}

// The program stays where it is: the backup is a second name for it, or
// where the file system has no hard links a copy on the disk.
bool ProgramInstaller::makeBackup(QString* why)
{
    QString reason;
    if (!removeLeftover(*files_, backup_, &reason)) {
        *why = tr("无法删除旧的备份 %1：%2").arg(backup_, reason);
        return false;
    }
    if (files_->link(program_, backup_, &reason))
        return true;
    qWarning() << "cannot link" << backup_ << "to the program:" << reason << "- copying it";
    if (files_->copy(program_, backup_, &reason) && files_->flush(backup_, &reason))
        return true;
    discard(backup_);
    *why = tr("无法备份 %1 为 %2：%3").arg(program_, backup_, reason);
    return false;
}

void ProgramInstaller::discard(const QString& path)
{
    if (!QFileInfo::exists(path))
        return;
    QString why;
    if (!files_->remove(path, &why))
        qWarning() << "cannot remove" << path << why;
}
