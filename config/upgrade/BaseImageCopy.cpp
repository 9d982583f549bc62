#include "BaseImageCopy.h"

#include "BaseParameterBlock.h"
#include "IntelHexParser.h"
#include "RawBinaryParser.h"

#include <QSaveFile>

#include <cstring>
#include <string>

bool BaseImageCopy::isUsable(const QString& imagePath, QString* why)
{
    QByteArray data;
    return readData(imagePath, &data, why);
}

bool BaseImageCopy::write(const QString& imagePath, const BaseParameterBlock& block, const QString& copyPath,
                          QString* why)
{
    // Read again: the file may have changed on disk since it was checked.
    QByteArray image;
    if (!readData(imagePath, &image, why))
        return false;
    if (!block.patchInto(&image)) {
        *why = wrongSize();
        return false;
    }
    QSaveFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(image) != image.size() || !copy.commit()) {
        *why = tr("无法保存底座固件: %1").arg(copy.errorString());
        return false;
    }
    return true;
}

// The data the flash runner would write from the file, when they are exactly
// the base image's.
bool BaseImageCopy::readData(const QString& imagePath, QByteArray* data, QString* why)
{
    const std::string path = imagePath.toStdString();
    if (IntelHexParser::isHexPath(path)) {
        IntelHexParser hex;
        if (hex.load(path) != IntelHexParser::Status::Ok || hex.baseAddress() != kFlashStart
            || hex.size() != kImageSize) {
            *why = wrongSize();
            return false;
        }
        *data = QByteArray(reinterpret_cast<const char*>(hex.data().data()), static_cast<int>(hex.size()));
        return true;
    }
    // Opened once and read from what was opened, as the flash runner reads
    // it: a name swapped for a pipe or a file that changes size brings
    // nothing else in.
    RawBinaryParser raw;
    const RawBinaryParser::Status opened = raw.openInput(path);
    if (opened == RawBinaryParser::Status::SystemError) {
        *why = tr("无法读取底座固件: %1").arg(QString::fromLocal8Bit(std::strerror(raw.error())));
        return false;
    }
    if (opened != RawBinaryParser::Status::Ok || raw.isStandardStream() || raw.size() != kImageSize) {
        *why = wrongSize();
        return false;
    }
    data->resize(static_cast<int>(kImageSize));
    if (raw.readBlock(reinterpret_cast<uint8_t*>(data->data()), static_cast<size_t>(kImageSize)) != kImageSize) {
        *why = raw.sizeChanged() ? wrongSize()
                                 : tr("无法读取底座固件: %1").arg(QString::fromLocal8Bit(std::strerror(raw.error())));
        return false;
    }
    return true;
}

QString BaseImageCopy::wrongSize()
{
    return tr("底座固件的数据必须从 0x%1 开始, 正好 %2 字节, 升级未开始")
        .arg(kFlashStart, 8, 16, QLatin1Char('0'))
        .arg(kImageSize);
}
