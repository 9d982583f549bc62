#include "KeptBaseBlocks.h"

#include "BaseParameterBlock.h"

#include <QFile>
#include <QSaveFile>

#include <utility>

namespace {

// A serial number the device may report: far less than this file.
constexpr qint64 kLongestStageFile = 64;

bool writeWhole(const QString& path, const QByteArray& bytes, QString* why)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *why = file.errorString();
    return false;
}

}  // namespace

KeptBaseBlocks::KeptBaseBlocks(QString folder) : folder_(std::move(folder)) {}

bool KeptBaseBlocks::keep(const BaseParameterBlock& block, QString* why) const
{
    const QString path = blockPath(block.serialText());
    if (path.isEmpty()) {
        *why = noPathWhy();
        return false;
    }
    return writeWhole(path, block.toBytes(), why);
}

bool KeptBaseBlocks::find(const QString& serial, BaseParameterBlock* block) const
{
    const QString path = blockPath(serial);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file whose block names another device is no block of this one.
    BaseParameterBlock kept;
    if (!BaseParameterBlock::fromBytes(file.read(BaseParameterBlock::kSize + 1), &kept) || kept.serialText() != serial)
        return false;
    *block = kept;
    return true;
}

bool KeptBaseBlocks::openBaseStage(const QString& serial, QString* why) const
{
    if (blockPath(serial).isEmpty()) {
        *why = noPathWhy();
        return false;
    }
    return writeWhole(stagePath(), serial.toLatin1(), why);
}

void KeptBaseBlocks::closeBaseStage(const QString& serial) const
{
    // Another device's unfinished stage stays noted.
    if (!folder_.isEmpty() && unfinishedBaseStage() == serial)
        QFile::remove(stagePath());
}

QString KeptBaseBlocks::unfinishedBaseStage() const
{
    if (folder_.isEmpty())
        return QString();
    QFile file(stagePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString serial = QString::fromLatin1(file.read(kLongestStageFile));
    return BaseParameterBlock::isValidSerial(serial) ? serial : QString();
}

QString KeptBaseBlocks::blockPath(const QString& serial) const
{
    if (folder_.isEmpty() || !BaseParameterBlock::isValidSerial(serial))
        return QString();
    return folder_ + QStringLiteral("/base-block-") + serial + QStringLiteral(".bin");
}

QString KeptBaseBlocks::noPathWhy() const
{
    return folder_.isEmpty() ? tr("没有私有文件夹") : tr("序列号无效");
}

QString KeptBaseBlocks::stagePath() const
{
    return folder_ + QStringLiteral("/base-stage-unfinished");
}
