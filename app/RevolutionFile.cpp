#include "RevolutionFile.h"

#include "ScanConversion.h"

#include <QDir>
#include <QSaveFile>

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
    QSaveFile file(fileName);
    const QByteArray text = format(nodes);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
                         && file.commit();
    if (written)
        return QString();
    return tr("无法保存文件 %1：%2")
        .arg(QDir::toNativeSeparators(fileName), file.errorString());
}
