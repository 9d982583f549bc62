/*
 * Loads an image and turns the first thing wrong with it into one sentence for the user. check
 * runs the load, then loadFailure, then contentFailure, and an empty reason from both means the
 * image is usable. The order matters: addresses and vector table are looked at only once the load
 * reported Ok.
 */
#include "FirmwareImageCheck.h"

#include "FileErrorText.h"
#include "IntelHexParser.h"

#include <QDir>

#include <string>

namespace {

// Pads to eight hex digits, so 0x8000000 is shown as 0x08000000.
QString hexAddress(quint32 address)
{
    return QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0'));
}

}  // namespace

// On failure the caller's image is reset to an empty one, so refused bytes cannot be written by
// mistake; on success *why stays untouched. Path and reason are filled in by one arg call, which
// keeps a "%2" in a file name as it is.
bool FirmwareImageCheck::check(const QString& path, quint32 startAddress, FirmwareImage* image, QString* why)
{
    const std::string name = path.toStdString();
    const FirmwareImage::Status status = image->load(name, FirmwareImage::kindOf(name), startAddress);
    QString reason = loadFailure(status, *image);
    if (reason.isEmpty())
        reason = contentFailure(*image, startAddress);
    if (reason.isEmpty())
        return true;
    *image = FirmwareImage();
    *why = tr("固件 %1 不能使用: %2, 雷达未改动").arg(QDir::toNativeSeparators(path), reason);
    return false;
}

QString FirmwareImageCheck::loadFailure(FirmwareImage::Status status, const FirmwareImage& image)
{
    switch (status) {
    case FirmwareImage::Status::Ok:
        return QString();
    case FirmwareImage::Status::Missing:
        return tr("文件不存在");
    case FirmwareImage::Status::NotAFile:
        return tr("不是普通文件");
    case FirmwareImage::Status::OpenFailed:
    case FirmwareImage::Status::ReadFailed:
        // Both leave the switch for the system's own reason at the end.
        break;
    case FirmwareImage::Status::Empty:
        return tr("文件是空的");
    case FirmwareImage::Status::FileTooLarge:
        return tr("文件过大 (最多 %1 字节)").arg(FirmwareImage::maximumFileSize(image.kind()));
    case FirmwareImage::Status::TooLarge:
        return tr("数据大于任何雷达的闪存 (最多 %1 字节)").arg(IntelHexParser::maximumImageSize());
    case FirmwareImage::Status::Changed:
        return tr("文件在读取时被改动");
    case FirmwareImage::Status::Invalid:
        return tr("不是有效的 Intel HEX 文件 (第 %1 行)").arg(image.line());
    case FirmwareImage::Status::CutShort:
        return tr("Intel HEX 文件不完整, 缺少结束记录");
    case FirmwareImage::Status::NoData:
        return tr("固件不含数据");
    }
    return tr("无法读取 (%1)").arg(FileErrorText::reason(image.error(), FileErrorText::Access::Read));
}

// Every image these scanners take is written at the flash's start and boots
// from there: it starts at the start address, with a vector table.
QString FirmwareImageCheck::contentFailure(const FirmwareImage& image, quint32 startAddress)
{
    // Compared first, so a HEX file whose lowest byte lies at 0x08004000 is refused for its
    // address when 0x08000000 is asked for, before its vector table is judged.
    if (image.startAddress() != startAddress)
        return tr("固件的起始地址是 %1, 升级从 %2 开始写入")
            .arg(hexAddress(image.startAddress()), hexAddress(startAddress));
    if (!image.isProgramForAKnownProcessor())
        return tr("不是这台雷达的程序 (栈指针 %1, 复位地址 %2)")
            .arg(hexAddress(image.initialStackPointer()), hexAddress(image.resetAddress()));
    return QString();
}
