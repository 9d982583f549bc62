#include "KeptBaseBlocks.h"

#include "BaseParameterBlock.h"
#include "PrivateFolder.h"
#include "QGCFileDownload.h"
#include "RecoveryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace {

// A serial number the device may report: far less than this file.
constexpr qint64 kLongestStageFile = 64;

const char* const kPrepared = "prepared";
const char* const kUnfinished = "unfinished";

// The one record of an unfinished base stage that earlier versions kept.
QString legacyStageName()
{
    return QStringLiteral("base-stage-unfinished");
}

// The serial number a stage record holds; empty when it is none.
QString readStageSerial(const QString& path)
{
    QByteArray bytes;
    if (!RecoveryFile::read(path, kLongestStageFile, &bytes))
        return QString();
    const QString serial = QString::fromLatin1(bytes);
    return BaseParameterBlock::isValidSerial(serial) ? serial : QString();
}

// The serial number in a file name between `prefix` and `suffix`.
QString serialInName(const QString& name, const QString& prefix, const QString& suffix)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return QString();
    const QString serial = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    return BaseParameterBlock::isValidSerial(serial) ? serial : QString();
}

}  // namespace

KeptBaseBlocks::KeptBaseBlocks(QString folder) : folder_(std::move(folder)) {}

QString KeptBaseBlocks::programFolder(QString* why)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (data.isEmpty()) {
        *why = tr("没有程序数据文件夹");
        return QString();
    }
    if (!QDir().mkpath(data)) {
        *why = tr("无法创建文件夹 %1").arg(QDir::toNativeSeparators(data));
        return QString();
    }
    const QString folder = data + QStringLiteral("/recovery");
    if (!PrivateFolder::make(folder, why))
        return QString();
    // Earlier versions kept them in the download folder, inside the
    // temporary folder that the next restart empties.
    QString noDownloads;
    const QString downloads = QGCFileDownload::privateFolder(&noDownloads);
    if (!KeptBaseBlocks(folder).takeOver(downloads, why))
        return QString();
    return folder;
}

bool KeptBaseBlocks::keep(const BaseParameterBlock& block, QString* why) const
{
    const QString path = blockPath(block.serialText());
    if (path.isEmpty()) {
        *why = noPathWhy();
        return false;
    }
    return RecoveryFile::write(path, block.toBytes(), why);
}

bool KeptBaseBlocks::find(const QString& serial, BaseParameterBlock* block) const
{
    const QString path = blockPath(serial);
    QByteArray bytes;
    if (path.isEmpty() || !RecoveryFile::read(path, BaseParameterBlock::kSize + 1, &bytes))
        return false;
    // A file whose block names another device is no block of this one.
    BaseParameterBlock kept;
    if (!BaseParameterBlock::fromBytes(bytes, &kept) || kept.serialText() != serial)
        return false;
    *block = kept;
    return true;
}

bool KeptBaseBlocks::prepareBaseStage(const QString& serial, QString* why) const
{
    if (blockPath(serial).isEmpty()) {
        *why = noPathWhy();
        return false;
    }
    // Whatever holds the name the stage will take must not refuse it later,
    // when the first processor has been written already.
    return RecoveryFile::isFreeForWrite(stagePath(serial, kUnfinished), why)
           && RecoveryFile::write(stagePath(serial, kPrepared), serial.toLatin1(), why);
}

bool KeptBaseBlocks::openBaseStage(const QString& serial, QString* why) const
{
    if (blockPath(serial).isEmpty()) {
        *why = noPathWhy();
        return false;
    }
    const QString open = stagePath(serial, kUnfinished);
    const QString prepared = stagePath(serial, kPrepared);
    if (readStageSerial(prepared) == serial)
        return RecoveryFile::rename(prepared, open, why);
    return RecoveryFile::write(open, serial.toLatin1(), why);
}

void KeptBaseBlocks::closeBaseStage(const QString& serial) const
{
    if (blockPath(serial).isEmpty())
        return;
    RecoveryFile::remove(stagePath(serial, kUnfinished));
    RecoveryFile::remove(stagePath(serial, kPrepared));
}

QStringList KeptBaseBlocks::unfinishedBaseStages() const
{
    if (folder_.isEmpty())
        return QStringList();
    const QString prefix = QStringLiteral("base-stage-");
    const QString suffix = QLatin1Char('.') + QLatin1String(kUnfinished);
    QStringList serials;
    const QStringList names = QDir(folder_).entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // A record names the device of its file name, or none.
        const QString serial = serialInName(name, prefix, suffix);
        if (!serial.isEmpty() && readStageSerial(stagePath(serial, kUnfinished)) == serial)
            serials << serial;
    }
    return serials;
}

bool KeptBaseBlocks::takeOver(const QString& oldFolder, QString* why) const
{
    if (folder_.isEmpty() || oldFolder.isEmpty() || QDir(oldFolder) == QDir(folder_))
        return true;
    const QString prefix = QStringLiteral("base-block-");
    const QString suffix = QStringLiteral(".bin");
    const QDir old(oldFolder);
    for (const QString& name : old.entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files)) {
        const QString serial = serialInName(name, prefix, suffix);
        if (!serial.isEmpty() && !moveBlock(old.filePath(name), serial, why))
            return false;
    }
    return moveStage(old.filePath(legacyStageName()), why);
}

// A block that names another device than its file, or none, stays where it is.
bool KeptBaseBlocks::moveBlock(const QString& oldPath, const QString& serial, QString* why) const
{
    BaseParameterBlock here;
    if (!find(serial, &here)) {
        BaseParameterBlock block;
        if (!KeptBaseBlocks(QFileInfo(oldPath).absolutePath()).find(serial, &block))
            return true;
        if (!keep(block, why))
            return false;
    }
    RecoveryFile::remove(oldPath);
    return true;
}

bool KeptBaseBlocks::moveStage(const QString& oldPath, QString* why) const
{
    const QString serial = readStageSerial(oldPath);
    if (serial.isEmpty())
        return true;
    if (!unfinishedBaseStages().contains(serial)
        && !RecoveryFile::write(stagePath(serial, kUnfinished), serial.toLatin1(), why))
        return false;
    RecoveryFile::remove(oldPath);
    return true;
}

QString KeptBaseBlocks::blockPath(const QString& serial) const
{
    if (folder_.isEmpty() || !BaseParameterBlock::isValidSerial(serial))
        return QString();
    return folder_ + QStringLiteral("/base-block-") + serial + QStringLiteral(".bin");
}

QString KeptBaseBlocks::stagePath(const QString& serial, const char* state) const
{
    return folder_ + QStringLiteral("/base-stage-") + serial + QLatin1Char('.') + QLatin1String(state);
}

QString KeptBaseBlocks::noPathWhy() const
{
    return folder_.isEmpty() ? tr("没有私有文件夹") : tr("序列号无效");
}
