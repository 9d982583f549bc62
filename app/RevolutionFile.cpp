#include "RevolutionFile.h"

#include "FileErrorText.h"
#include "ScanConversion.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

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

QString RevolutionFile::write(const QString& fileName, const QVector<node_info>& nodes)
{
    // QSaveFile refuses these two itself, before the system is asked.
    const QFileInfo target(fileName);
    if (target.isDir())
        return failure(fileName, EISDIR, QString());
    if (target.exists() && !target.isWritable())
        return failure(fileName, EACCES, QString());

    QSaveFile file(fileName);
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
    errno = 0;
    if (!file.commit())
        return failure(fileName, errno, file.errorString());
    return QString();
}

QString RevolutionFile::failure(const QString& fileName, int error, const QString& systemText)
{
    return tr("无法保存文件 %1：%2")
        .arg(QDir::toNativeSeparators(fileName), FileErrorText::reason(error, systemText));
}
