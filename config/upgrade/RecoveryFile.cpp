#include "RecoveryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include "FileDescriptor.h"
#include "FileErrorText.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>

#include <string>
#include <windows.h>
#endif

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

#ifdef Q_OS_UNIX

namespace {

// A name in an open folder: every step below works on the folder it was
// checked in, whatever happens to the path meanwhile.
struct Place {
    FileDescriptor folder;
    QByteArray name;
};

bool openPlace(const QString& path, Place* place, QString* why)
{
    const QFileInfo info(path);
    place->name = QFile::encodeName(info.fileName());
    place->folder =
        FileDescriptor(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (place->folder.isOpen())
        return true;
    *why = FileErrorText::reason(errno);
    return false;
}

// Nothing, or a regular file: a link there would take the write elsewhere.
bool isFree(const Place& place, const QString& path, QString* why)
{
    struct stat info;
    if (::fstatat(place.folder.get(), place.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        *why = FileErrorText::reason(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        *why = RecoveryFile::tr("%1 是符号链接, 未写入").arg(shown(path));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = RecoveryFile::tr("%1 不是普通文件, 未写入").arg(shown(path));
        return false;
    }
    return true;
}

bool syncFolder(const Place& place, QString* why)
{
    if (::fsync(place.folder.get()) == 0)
        return true;
    *why = FileErrorText::reason(errno);
    return false;
}

// A short write with no error is the disk filling up.
bool writeAll(int fd, const QByteArray& bytes, int* error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? errno : ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

// A new file of this process beside the target, named so that it is never
// taken for a record.
FileDescriptor createTemporary(const Place& place, QByteArray* name, int* error)
{
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        *name = '.' + place.name + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        FileDescriptor file(::openat(place.folder.get(), name->constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.isOpen())
            return file;
        if (errno != EEXIST)
            break;
    }
    *error = errno;
    return FileDescriptor();
}

// The whole content, synced, in an open file of mode 0600 whatever the umask.
bool fill(int fd, const QByteArray& bytes, int* error)
{
    if (::fchmod(fd, 0600) != 0) {
        *error = errno;
        return false;
    }
    if (!writeAll(fd, bytes, error))
        return false;
    if (::fsync(fd) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

// The content in a new file, then the file under the name: the old content
// stays until the new one is whole on disk.
bool replaceWith(const Place& place, const QByteArray& bytes, QString* why)
{
    QByteArray temporary;
    int error = 0;
    FileDescriptor file = createTemporary(place, &temporary, &error);
    if (!file.isOpen()) {
        *why = FileErrorText::reason(error);
        return false;
    }
    bool done = fill(file.get(), bytes, &error);
    file.reset();
    if (done
        && ::renameat(place.folder.get(), temporary.constData(), place.folder.get(), place.name.constData()) != 0) {
        error = errno;
        done = false;
    }
    if (!done) {
        ::unlinkat(place.folder.get(), temporary.constData(), 0);
        *why = FileErrorText::reason(error);
        return false;
    }
    return syncFolder(place, why);
}

}  // namespace

bool RecoveryFile::write(const QString& path, const QByteArray& bytes, QString* why)
{
    Place place;
    return openPlace(path, &place, why) && isFree(place, path, why) && replaceWith(place, bytes, why);
}

bool RecoveryFile::read(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    // Not blocking on a fifo planted at the name.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    QByteArray content(static_cast<int>(maxBytes), '\0');
    qint64 done = 0;
    while (done < maxBytes) {
        const ssize_t got = ::read(file.get(), content.data() + done, static_cast<size_t>(maxBytes - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += got;
    }
    content.truncate(static_cast<int>(done));
    *bytes = content;
    return true;
}

QStringList RecoveryFile::foreignEntries(const QString& folder)
{
    QStringList names;
    const QByteArray native = QFile::encodeName(folder);
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot, QDir::Name)) {
        struct stat info;
        const QByteArray path = native + '/' + QFile::encodeName(name);
        if (::lstat(path.constData(), &info) == 0 && info.st_uid != ::geteuid())
            names << name;
    }
    return names;
}

bool RecoveryFile::rename(const QString& from, const QString& to, QString* why)
{
    Place place;
    if (!openPlace(to, &place, why) || !isFree(place, to, why))
        return false;
    const QByteArray fromName = QFile::encodeName(QFileInfo(from).fileName());
    if (::renameat(place.folder.get(), fromName.constData(), place.folder.get(), place.name.constData()) != 0) {
        *why = FileErrorText::reason(errno);
        return false;
    }
    return syncFolder(place, why);
}

bool RecoveryFile::isFreeForWrite(const QString& path, QString* why)
{
    Place place;
    return openPlace(path, &place, why) && isFree(place, path, why);
}

bool RecoveryFile::remove(const QString& path)
{
    Place place;
    QString unused;
    if (!openPlace(path, &place, &unused))
        return false;
    if (::unlinkat(place.folder.get(), place.name.constData(), 0) != 0 && errno != ENOENT)
        return false;
    return syncFolder(place, &unused);
}

#else

// Windows: the per-user data folder is closed to other users by its ACL;
// QSaveFile syncs the new file before it takes the name.

bool RecoveryFile::isFreeForWrite(const QString& path, QString* why)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        *why = tr("%1 是符号链接, 未写入").arg(shown(path));
        return false;
    }
    if (info.exists() && !info.isFile()) {
        *why = tr("%1 不是普通文件, 未写入").arg(shown(path));
        return false;
    }
    return true;
}

bool RecoveryFile::write(const QString& path, const QByteArray& bytes, QString* why)
{
    if (!isFreeForWrite(path, why))
        return false;
    // Unbuffered: a failed write shows at once, not as a commit that
    // "succeeds" with a short file.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *why = file.errorString();
    return false;
}

// Other users cannot enter the per-user data folder.
QStringList RecoveryFile::foreignEntries(const QString&)
{
    return QStringList();
}

bool RecoveryFile::read(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    QString unused;
    QFile file(path);
    if (!isFreeForWrite(path, &unused) || !file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.read(maxBytes);
    return true;
}

// QFile::rename does not replace a file; this does, in one step.
bool RecoveryFile::rename(const QString& from, const QString& to, QString* why)
{
    if (!isFreeForWrite(to, why))
        return false;
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *why = qt_error_string(static_cast<int>(::GetLastError()));
    return false;
}

bool RecoveryFile::remove(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

#endif
