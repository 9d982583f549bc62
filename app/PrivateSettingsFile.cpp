/*
 * Creates the settings folder and file if needed and strips the access of other users, the folder
 * first. On systems other than Unix it does nothing and reports success.
 */
#include "PrivateSettingsFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include "FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// Must directly follow the failed system call, since the reason comes from errno.
bool fail(const QString& path)
{
    qWarning() << "PrivateSettingsFile: cannot make" << path << "private:" << std::strerror(errno);
    return false;
}

// Opened first, then changed through the descriptor, so the check and the
// change concern the same object.
bool closeToOthers(const QString& path, int flags, mode_t mode)
{
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        return fail(path);
    // Only the owner's bits are kept: 0644 becomes 0600. A mode that is already private is left
    // alone.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), info.st_mode & 0700) != 0)
        return fail(path);
    return true;
}

}  // namespace

bool PrivateSettingsFile::prepare(const QString& fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) {
        qWarning() << "PrivateSettingsFile: cannot create" << parent;
        return false;
    }
    // Made apart from its parents so that it is private from the start; an existing folder is
    // tightened below.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return fail(folder);
    // Without O_TRUNC, existing settings survive the open.
    return closeToOthers(folder, O_RDONLY | O_DIRECTORY, 0)
           && closeToOthers(fileName, O_RDONLY | O_CREAT, 0600);
}

#else

bool PrivateSettingsFile::prepare(const QString&)
{
    return true;
}

#endif
