/*
 * Copies a base firmware image with a parameter block patched in, once its start address and size
 * match exactly.
 */
#include "BaseImageCopy.h"

#include "BaseParameterBlock.h"
#include "FirmwareImage.h"

#include <QByteArray>

#include <vector>

bool BaseImageCopy::isUsable(const FirmwareImage& image, QString* why)
{
    if (image.startAddress() == kFlashStart && image.size() == kImageSize)
        return true;
    *why = wrongSize();
    return false;
}

bool BaseImageCopy::make(const FirmwareImage& image, const BaseParameterBlock& block, FirmwareImage* copy,
                         QString* why)
{
    if (!isUsable(image, why))
        return false;
    // A deep copy, so patching leaves the caller's image untouched.
    QByteArray data(reinterpret_cast<const char*>(image.bytes().data()), static_cast<int>(image.size()));
    // *copy is assigned only after this succeeds; a failure leaves it as it was.
    if (!block.patchInto(&data)) {
        *why = wrongSize();
        return false;
    }
    *copy = FirmwareImage(image.kind(), image.startAddress(), std::vector<uint8_t>(data.begin(), data.end()));
    return true;
}

QString BaseImageCopy::wrongSize()
{
    // The address shows as eight zero-padded hex digits, the size in decimal.
    return tr("底座固件的数据必须从 0x%1 开始, 正好 %2 字节, 升级未开始")
        .arg(kFlashStart, 8, 16, QLatin1Char('0'))
        .arg(kImageSize);
}
