#include "BaseImageCopy.h"

#include "BaseParameterBlock.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool BaseImageCopy::isUsable(const QString& imagePath, QString* why)
{
    const QFileInfo image(imagePath);
    if (imagePath.contains(QLatin1String(".hex")) || !image.isFile() || image.size() != kImageSize) {
        *why = tr("底座固件必须是%1字节的二进制(.bin)文件, 升级未开始").arg(kImageSize);
        return false;
    }
    return true;
}

bool BaseImageCopy::write(const QString& imagePath, const QByteArray& page, const QString& copyPath, QString* why)
{
    if (!isUsable(imagePath, why))
        return false;
    BaseParameterBlock block;
    if (!BaseParameterBlock::fromPage(page, &block)) {
        *why = tr("读取的底座参数不完整");
        return false;
    }
    QFile source(imagePath);
    if (!source.open(QIODevice::ReadOnly)) {
        *why = tr("无法读取底座固件: %1").arg(source.errorString());
        return false;
    }
    QByteArray image = source.readAll();
    // Changed on disk since it was checked.
    if (image.size() != kImageSize || !block.patchInto(&image)) {
        *why = tr("底座固件必须是%1字节的二进制(.bin)文件, 升级未开始").arg(kImageSize);
        return false;
    }
    QSaveFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(image) != image.size() || !copy.commit()) {
        *why = tr("无法保存底座固件: %1").arg(copy.errorString());
        return false;
    }
    return true;
}
