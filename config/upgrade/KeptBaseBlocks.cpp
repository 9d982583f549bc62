/*
 * Stores blocks and stage records as files in folder_, with the serial number in the file name
 * and, for a stage, its state as the extension. A stage moves from prepared to unfinished by a
 * rename and ends when both files are removed, so the folder itself is the only state and nothing
 * is cached between calls. Reads check the serial number inside a file against its name before the
 * content counts. blockPath is the common gate: it gives an empty path without a folder or a valid
 * serial number, and the methods test it before they build a stage path.
 */
#include "KeptBaseBlocks.h"

#include "BaseParameterBlock.h"
#include "PrivateFolder.h"
#include "QGCFileDownload.h"
#include "RecoveryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace {

// A stage record: a few short lines; far less than this file.
constexpr qint64 kLongestStageFile = 256;

// These are file extensions as well as states: renaming a record from one to the other changes the
// state without touching its content.
const char* const kPrepared = "prepared";
const char* const kUnfinished = "unfinished";

const QLatin1String kModelKey("model=");
const QLatin1String kBaseKey("base=");
const QLatin1String kModuleKey("module=");

// The one record of an unfinished base stage that earlier versions kept.
QString legacyStageName()
{
    return QStringLiteral("base-stage-unfinished");
}

// A model name as the start dialog lists them; anything else in a record is
// no model.
bool isModelName(const QString& model)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return pattern.match(model).hasMatch();
}

// At least three digits, padded with zeros: 5 becomes "0x005", while a four-digit ID keeps all
// four. productIdOf reads both forms.
QString productIdText(quint16 id)
{
    return QStringLiteral("0x%1").arg(id, 3, 16, QLatin1Char('0'));
}

// "0x" and up to four hexadecimal digits; 0 for anything else.
quint16 productIdOf(const QString& text)
{
    if (!text.startsWith(QLatin1String("0x")) || text.size() < 3 || text.size() > 6)
        return 0;
    bool ok = false;
    const uint id = text.mid(2).toUInt(&ok, 16);
    // Four digits at most reach this cast, so the largest value, 0xffff, still fits in 16 bits.
    return ok ? static_cast<quint16>(id) : 0;
}

// The inverse of stageOf. A product ID of 0 or a model that isModelName refuses gets no line, so
// it reads back as the default, "not known", and the record is still written.
QByteArray stageBytes(const KeptBaseBlocks::Stage& stage)
{
    QString text = stage.serial + QLatin1Char('\n');
    if (isModelName(stage.model))
        text += kModelKey + stage.model + QLatin1Char('\n');
    if (stage.baseProcessor != 0)
        text += kBaseKey + productIdText(stage.baseProcessor) + QLatin1Char('\n');
    if (stage.moduleProcessor != 0)
        text += kModuleKey + productIdText(stage.moduleProcessor) + QLatin1Char('\n');
    return text.toLatin1();
}

// The record in `bytes`: its first line the serial number (a record of an
// earlier version holds nothing else), then what it knows; false when the
// first line is no serial number.
bool stageOf(const QByteArray& bytes, KeptBaseBlocks::Stage* stage)
{
    // split yields at least one element even for empty bytes, so first() below has something to
    // return. The newline after the last entry gives an empty last line, which matches no key.
    const QStringList lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
    // Filled apart from *stage, so the caller's record stays untouched when the serial number is
    // refused.
    KeptBaseBlocks::Stage parsed;
    parsed.serial = lines.first();
    if (!BaseParameterBlock::isValidSerial(parsed.serial))
        return false;
    // Lines with an unknown key are skipped, and the order of the keys does not matter.
    for (const QString& line : lines.mid(1)) {
        if (line.startsWith(kModelKey) && isModelName(line.mid(kModelKey.size())))
            parsed.model = line.mid(kModelKey.size());
        else if (line.startsWith(kBaseKey))
            parsed.baseProcessor = productIdOf(line.mid(kBaseKey.size()));
        else if (line.startsWith(kModuleKey))
            parsed.moduleProcessor = productIdOf(line.mid(kModuleKey.size()));
    }
    *stage = parsed;
    return true;
}

// The serial number in a file name between `prefix` and `suffix`.
QString serialInName(const QString& name, const QString& prefix, const QString& suffix)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return QString();
    // With sixteen digits, "base-stage-" (11 characters) and ".prepared" (9) the name has 36
    // characters, so this takes 36 - 11 - 9 = 16 from position 11.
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
    // The reason is not passed on: with an empty download path takeOver has nothing to move and
    // succeeds.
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
    // One byte more than a block is asked for, so that an overlong file reaches fromBytes as too
    // long instead of being cut to a block's size.
    if (path.isEmpty() || !RecoveryFile::read(path, BaseParameterBlock::kSize + 1, &bytes))
        return false;
    // A file whose block names another device is no block of this one.
    BaseParameterBlock kept;
    if (!BaseParameterBlock::fromBytes(bytes, &kept) || kept.serialText() != serial)
        return false;
    *block = kept;
    return true;
}

bool KeptBaseBlocks::prepareBaseStage(const Stage& stage, QString* why) const
{
    // stagePath builds a name from whatever it is given, so blockPath serves here as the check of
    // folder and serial number; its path is not used.
    if (blockPath(stage.serial).isEmpty()) {
        *why = noPathWhy();
        return false;
    }
    // Whatever holds the name the stage will take must not refuse it later,
    // when the first processor has been written already.
    return RecoveryFile::isFreeForWrite(stagePath(stage.serial, kUnfinished), why)
           && RecoveryFile::write(stagePath(stage.serial, kPrepared), stageBytes(stage), why);
}

// Changes one record only, the open one if there is one, because the readers prefer it to a
// prepared one. The other fields are kept as read, and an ID already noted causes no write.
bool KeptBaseBlocks::noteModuleProcessor(const QString& serial, quint16 productId) const
{
    if (blockPath(serial).isEmpty())
        return false;
    for (const char* state : {kUnfinished, kPrepared}) {
        Stage stage;
        if (!readStage(serial, state, &stage))
            continue;
        if (stage.moduleProcessor == productId)
            return true;
        stage.moduleProcessor = productId;
        QString unused;
        return RecoveryFile::write(stagePath(serial, state), stageBytes(stage), &unused);
    }
    return false;
}

bool KeptBaseBlocks::openBaseStage(const Stage& stage, QString* why) const
{
    if (blockPath(stage.serial).isEmpty()) {
        *why = noPathWhy();
        return false;
    }
    // Only tells whether a record exists. The record on disk wins over the `stage` passed in, so a
    // module processor noted since the preparation survives the opening.
    Stage found;
    if (readStage(stage.serial, kUnfinished, &found))
        return true;
    // The prepared record becomes the open one without a byte written.
    if (readStage(stage.serial, kPrepared, &found))
        return RecoveryFile::rename(stagePath(stage.serial, kPrepared), stagePath(stage.serial, kUnfinished), why);
    // Without a usable prepared record the open one is written from `stage`; this is the one path
    // here that needs new content on disk.
    return RecoveryFile::write(stagePath(stage.serial, kUnfinished), stageBytes(stage), why);
}

void KeptBaseBlocks::closeBaseStage(const QString& serial) const
{
    if (blockPath(serial).isEmpty())
        return;
    // The open record goes first: if the program stops between the two removals, the prepared one
    // left behind does not count as unfinished.
    RecoveryFile::remove(stagePath(serial, kUnfinished));
    RecoveryFile::remove(stagePath(serial, kPrepared));
}

QStringList KeptBaseBlocks::unfinishedBaseStages() const
{
    QStringList serials;
    for (const Stage& stage : unfinishedStages())
        serials << stage.serial;
    return serials;
}

QList<KeptBaseBlocks::Stage> KeptBaseBlocks::unfinishedStages() const
{
    return stagesIn(kUnfinished);
}

QList<KeptBaseBlocks::Stage> KeptBaseBlocks::stages() const
{
    QList<Stage> all = stagesIn(kUnfinished);
    // The serial numbers already open. A prepared file can exist beside an open one, since
    // prepareBaseStage accepts a regular file under the open name.
    QStringList open;
    for (const Stage& stage : qAsConst(all))
        open << stage.serial;
    for (const Stage& stage : stagesIn(kPrepared)) {
        if (!open.contains(stage.serial))
            all << stage;
    }
    // Appending the prepared records after the open ones broke the order. Text comparison is
    // enough, because serial numbers of equal length sort as text just as they do as numbers.
    std::sort(all.begin(), all.end(), [](const Stage& a, const Stage& b) { return a.serial < b.serial; });
    return all;
}

QStringList KeptBaseBlocks::keptSerials() const
{
    if (folder_.isEmpty())
        return QStringList();
    const QString prefix = QStringLiteral("base-block-");
    const QString suffix = QStringLiteral(".bin");
    QStringList serials;
    // The name only nominates a file; find must also read a block that carries the same serial
    // number before it is listed.
    for (const QString& name : QDir(folder_).entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files, QDir::Name)) {
        const QString serial = serialInName(name, prefix, suffix);
        BaseParameterBlock block;
        if (!serial.isEmpty() && find(serial, &block))
            serials << serial;
    }
    return serials;
}

QStringList KeptBaseBlocks::foreignFiles() const
{
    return folder_.isEmpty() ? QStringList() : RecoveryFile::foreignEntries(folder_);
}

bool KeptBaseBlocks::takeOver(const QString& oldFolder, QString* why) const
{
    // The test for the same folder protects the blocks: moveBlock would find each one as already
    // kept here and then remove that very file as the old copy.
    if (folder_.isEmpty() || oldFolder.isEmpty() || QDir(oldFolder) == QDir(folder_))
        return true;
    const QString prefix = QStringLiteral("base-block-");
    const QString suffix = QStringLiteral(".bin");
    const QDir old(oldFolder);
    // Stops at the first block that cannot be written. Blocks moved before it stay here, and a
    // later call carries on with those still in the old folder.
    for (const QString& name : old.entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files)) {
        const QString serial = serialInName(name, prefix, suffix);
        if (!serial.isEmpty() && !moveBlock(old.filePath(name), serial, why))
            return false;
    }
    // The stage record comes last, so a failed block move leaves it in the old folder together
    // with that block.
    return moveStage(old.filePath(legacyStageName()), why);
}

// A block that names another device than its file, or none, stays where it is.
bool KeptBaseBlocks::moveBlock(const QString& oldPath, const QString& serial, QString* why) const
{
    BaseParameterBlock here;
    // A readable block here wins without being compared with the old one, which is then removed.
    if (!find(serial, &here)) {
        // Read through a KeptBaseBlocks on the old folder, so the old file passes the same checks
        // as one kept here.
        BaseParameterBlock block;
        if (!KeptBaseBlocks(QFileInfo(oldPath).absolutePath()).find(serial, &block))
            return true;
        if (!keep(block, why))
            return false;
    }
    // Reached only when this folder holds a block for the serial number. A stop before this line
    // leaves two copies, and the next takeover removes the old one.
    RecoveryFile::remove(oldPath);
    return true;
}

// A missing or unreadable old record is no failure: it returns true, so it cannot block the
// program's folder.
bool KeptBaseBlocks::moveStage(const QString& oldPath, QString* why) const
{
    QByteArray bytes;
    Stage stage;
    if (!RecoveryFile::read(oldPath, kLongestStageFile, &bytes) || !stageOf(bytes, &stage))
        return true;
    // The old record stood for an open stage, so it is written as unfinished, unless such a record
    // exists here, which then stays as it is.
    if (!unfinishedBaseStages().contains(stage.serial)
        && !RecoveryFile::write(stagePath(stage.serial, kUnfinished), stageBytes(stage), why))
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
    // Checks nothing itself: callers make sure beforehand that there is a folder and that the
    // serial number is valid.
    return folder_ + QStringLiteral("/base-stage-") + serial + QLatin1Char('.') + QLatin1String(state);
}

// A record names the device of its file name, or none.
bool KeptBaseBlocks::readStage(const QString& serial, const char* state, Stage* stage) const
{
    QByteArray bytes;
    Stage found;
    if (blockPath(serial).isEmpty() || !RecoveryFile::read(stagePath(serial, state), kLongestStageFile, &bytes)
        || !stageOf(bytes, &found) || found.serial != serial)
        return false;
    *stage = found;
    return true;
}

QList<KeptBaseBlocks::Stage> KeptBaseBlocks::stagesIn(const char* state) const
{
    if (folder_.isEmpty())
        return {};
    const QString prefix = QStringLiteral("base-stage-");
    const QString suffix = QLatin1Char('.') + QLatin1String(state);
    QList<Stage> stages;
    // Sorted by name, which with a fixed prefix and suffix means by serial number;
    // unfinishedStages relies on this for its ascending order.
    const QStringList names = QDir(folder_).entryList({prefix + QLatin1Char('*') + suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // A file name without a valid serial number reaches readStage as an empty string and is
        // refused there, like a record that names another device.
        Stage stage;
        if (readStage(serialInName(name, prefix, suffix), state, &stage))
            stages << stage;
    }
    return stages;
}

QString KeptBaseBlocks::noPathWhy() const
{
    // Meant for use after blockPath returned an empty path: it tests the folder first, and with a
    // folder present only the serial number can be the cause.
    return folder_.isEmpty() ? tr("没有私有文件夹") : tr("序列号无效");
}
