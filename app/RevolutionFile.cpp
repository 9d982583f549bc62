#include "RevolutionFile.h"

#include "FileErrorText.h"
#include "ScanConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// As many links as the system itself follows in one name.
constexpr int kMaxLinks = 40;

enum class Kind { Absent, Regular, Folder, Device, Pipe, Socket, Special };

// What lies at the path itself; a link there is not followed. What cannot
// be looked at counts as absent: writing there will say why.
Kind kindAt(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Kind::Absent;
    if (S_ISREG(info.st_mode))
        return Kind::Regular;
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return Kind::Device;
    if (S_ISFIFO(info.st_mode))
        return Kind::Pipe;
    if (S_ISSOCK(info.st_mode))
        return Kind::Socket;
    return Kind::Special;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return Kind::Absent;
    if (info.isDir())
        return Kind::Folder;
    return info.isFile() ? Kind::Regular : Kind::Special;
#endif
}

bool takesAFile(Kind kind)
{
    return kind == Kind::Absent || kind == Kind::Regular;
}

QString kindWord(Kind kind)
{
    switch (kind) {
    case Kind::Folder:
        return RevolutionFile::tr("文件夹");
    case Kind::Device:
        return RevolutionFile::tr("设备文件");
    case Kind::Pipe:
        return RevolutionFile::tr("命名管道");
    case Kind::Socket:
        return RevolutionFile::tr("套接字");
    default:
        return RevolutionFile::tr("特殊文件");
    }
}

}  // namespace

QByteArray RevolutionFile::format(const QVector<node_info>& nodes)
{
    QByteArray text;
    text.reserve(nodes.size() * 32);
    for (const node_info& node : nodes) {
        text += QStringLiteral("angle:%1   ,   distance:%2\n")
                    .arg(QString::number(ScanConversion::angleDegrees(node), 'g', 5),
                         QString::number(ScanConversion::distanceMm(node), 'g', 5))
                    .toLatin1();
    }
    return text;
}

QString RevolutionFile::refusal(const QString& fileName)
{
    return resolve(fileName).refusal;
}

// The save puts its new file in the place of what the name leads to, by a
// rename: only a file may be replaced so, never a device or the like.
RevolutionFile::Target RevolutionFile::resolve(const QString& fileName)
{
    Target target{fileName, false, QString()};
    for (int links = 0; QFileInfo(target.path).isSymLink(); ++links) {
        if (links == kMaxLinks) {
            target.refusal = refused(fileName, tr("它的符号链接层数太多或成环"));
            return target;
        }
        target.path = QFileInfo(target.path).symLinkTarget();
        target.linked = true;
    }
    target.refusal = whatIsThere(fileName, target);
    return target;
}

QString RevolutionFile::whatIsThere(const QString& fileName, const Target& target)
{
    const Kind kind = kindAt(target.path);
    if (takesAFile(kind))
        return QString();
    // A folder of that very name has its reason already.
    if (!target.linked && kind == Kind::Folder)
        return failure(fileName, EISDIR, QString());
    const QString reason = target.linked ? tr("它链接到 %1，那是%2，不是普通文件")
                                               .arg(QDir::toNativeSeparators(target.path), kindWord(kind))
                                         : tr("它是%1，不是普通文件").arg(kindWord(kind));
    return refused(fileName, reason);
}

QString RevolutionFile::write(const QString& fileName, const QVector<node_info>& nodes)
{
    const Target target = resolve(fileName);
    if (!target.refusal.isEmpty())
        return target.refusal;
    // QSaveFile refuses this itself, before the system is asked.
    const QFileInfo existing(target.path);
    if (existing.exists() && !existing.isWritable())
        return failure(fileName, EACCES, QString());

    // No link lies at the target path: the commit's rename puts the new file
    // exactly there, and a link that led to it keeps leading to it.
    QSaveFile file(target.path);
    const QByteArray text = format(nodes);
    // The reason is read right after the call that failed, before anything
    // else can change it. The buffered text is flushed before the commit,
    // which would not report a short write (a full disk).
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return failure(fileName, errno, file.errorString());
    errno = 0;
    if (file.write(text) != text.size() || !file.flush())
        return failure(fileName, errno, file.errorString());
    // Something else may have taken the file's place while it was written.
    const QString refusalNow = whatIsThere(fileName, target);
    if (!refusalNow.isEmpty()) {
        file.cancelWriting();
        return refusalNow;
    }
    errno = 0;
    if (!file.commit())
        return failure(fileName, errno, file.errorString());
    return QString();
}

QString RevolutionFile::failure(const QString& fileName, int error, const QString& systemText)
{
    return refused(fileName, FileErrorText::reason(error, systemText));
}

QString RevolutionFile::refused(const QString& fileName, const QString& reason)
{
    return tr("无法保存文件 %1：%2").arg(QDir::toNativeSeparators(fileName), reason);
}
