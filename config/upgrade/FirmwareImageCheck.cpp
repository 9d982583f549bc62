#include "FirmwareImageCheck.h"

#include "IntelHexParser.h"
#include "RawBinaryParser.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <string>

namespace {

QString hexAddress(quint32 address)
{
    return QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0'));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

bool FirmwareImageCheck::check(const QString& path, quint32 startAddress, quint32* dataLength, QString* why)
{
    const QFileInfo file(path);
    const std::string name = path.toStdString();
    QString reason;
    bool usable = false;
    if (!file.exists()) {
        reason = tr("文件不存在");
    } else if (!file.isFile() || name.empty() || name[0] == '-') {
        // A path beginning with '-' would be read from the standard input.
        reason = tr("不是普通文件");
    } else if (file.size() == 0) {
        reason = tr("文件是空的");
    } else if (IntelHexParser::isHexPath(name)) {
        usable = checkHex(name, startAddress, dataLength, &reason);
    } else {
        usable = checkRaw(name, dataLength, &reason);
    }
    if (!usable)
        *why = tr("固件 %1 不能使用: %2, 未向雷达发送任何数据").arg(QDir::toNativeSeparators(path), reason);
    return usable;
}

bool FirmwareImageCheck::checkHex(const std::string& path, quint32 startAddress, quint32* dataLength, QString* reason)
{
    IntelHexParser hex;
    switch (hex.load(path)) {
    case IntelHexParser::Status::OpenFailed:
        *reason = tr("无法读取 (%1)").arg(systemError(hex.openError()));
        return false;
    case IntelHexParser::Status::NotAFile:
        *reason = tr("不是普通文件");
        return false;
    case IntelHexParser::Status::Invalid:
        *reason = tr("不是有效的 Intel HEX 文件 (第 %1 行)").arg(hex.line());
        return false;
    case IntelHexParser::Status::CutShort:
        *reason = tr("Intel HEX 文件不完整, 缺少结束记录");
        return false;
    case IntelHexParser::Status::TooLarge:
        *reason = tooLarge();
        return false;
    case IntelHexParser::Status::Ok:
        break;
    }
    if (hex.size() == 0) {
        *reason = tr("固件不含数据");
        return false;
    }
    if (hex.baseAddress() != startAddress) {
        *reason = tr("固件的起始地址是 %1, 升级从 %2 开始写入").arg(hexAddress(hex.baseAddress()), hexAddress(startAddress));
        return false;
    }
    *dataLength = hex.size();
    return true;
}

bool FirmwareImageCheck::checkRaw(const std::string& path, quint32* dataLength, QString* reason)
{
    RawBinaryParser raw;
    switch (raw.openInput(path)) {
    case RawBinaryParser::Status::InvalidFile:
        *reason = tr("不是普通文件");
        return false;
    case RawBinaryParser::Status::SystemError:
        *reason = tr("无法读取 (%1)").arg(systemError(raw.error()));
        return false;
    case RawBinaryParser::Status::Ok:
        break;
    }
    if (raw.size() == 0) {
        *reason = tr("文件是空的");
        return false;
    }
    if (raw.size() > IntelHexParser::maximumImageSize()) {
        *reason = tooLarge();
        return false;
    }
    *dataLength = static_cast<quint32>(raw.size());
    return true;
}

QString FirmwareImageCheck::tooLarge()
{
    return tr("数据大于任何雷达的闪存 (最多 %1 字节)").arg(IntelHexParser::maximumImageSize());
}
