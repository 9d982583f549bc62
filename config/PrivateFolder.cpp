#include "PrivateFolder.h"

#include "FileErrorText.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include "FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
// The folder may already exist, made by us or planted by someone else in a
// shared folder: accept only a real folder (no link) that this user owns, and
// close it to everyone else. Files renamed into it are then out of other
// users' reach.
bool PrivateFolder::make(const QString& path, QString* why)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *why = FileErrorText::reason(errno);
        return false;
    }
    const FileDescriptor dir(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid()) {
        *why = tr("%1 不是本用户的私有文件夹").arg(path);
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) {
        *why = FileErrorText::reason(errno);
        return false;
    }
    return true;
}
#else
// The per-user folders Windows hands out are closed to other users already.
bool PrivateFolder::make(const QString& path, QString* why)
{
    if (QDir().mkpath(path))
        return true;
    *why = tr("无法创建 %1").arg(path);
    return false;
}
#endif
