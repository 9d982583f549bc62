// The two-processor upgrade up to its first erase: the base page read, the
// processors found waiting in their bootloaders (written again only once
// their bootloader has named them), the block the base will carry and its
// records. The stages themselves are in FirmwareUpgrade.cpp.
#include "FirmwareUpgrade.h"

#include "DriverReplacement.h"
#include "FirmwareUpgradeHost.h"
#include "FlashTarget.h"
#include "PortFailureText.h"
#include "Settings.h"
#include "Stm32Device.h"
#include "WaitingBootloader.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

namespace {

// Every byte 0xFF: the page was erased, the device's block is gone.
bool isErased(const BaseParameterBlock& block)
{
    return block.toBytes() == QByteArray(BaseParameterBlock::kSize, '\xFF');
}

}  // namespace

// Once per upgrade, before the first thing that may erase a processor.
void FirmwareUpgrade::warnPower()
{
    if (powerWarned_)
        return;
    powerWarned_ = true;
    host_.show(tr("升级过程中， 如果没有提示断电， 请勿断电"));
}

// Files another user put into the folder (while it was open to others) are
// no records of this program: they are left alone, and named.
void FirmwareUpgrade::noteForeignFiles()
{
    const QStringList foreign = KeptBaseBlocks(recoveryFolder_).foreignFiles();
    if (!foreign.isEmpty()) {
        host_.appendLog(tr("恢复文件夹 %1 中的这些文件不属于当前用户, 已忽略: %2")
                            .arg(QDir::toNativeSeparators(recoveryFolder_), foreign.join(QStringLiteral(", "))));
    }
}

// A base stage left unfinished may have left the base without a program,
// waiting in its bootloader in front of the line, where an awake bootloader
// could pass the page read on the way there for an erased page: such a
// processor is looked for first. So is one, after the scanner's program did
// not answer the page read, that holds the line instead (a first processor
// whose flash was cut short waits there too). The page read names the
// processor it read: one that the records know as a first processor had its
// bootloader awake in front of the line and took the hand-over meant for the
// base. (The images do not count here: the scanner's program handed the line
// over, and a base image that is no program for the base is refused after.)
FirmwareUpgrade::BasePage FirmwareUpgrade::readOrRestoreBasePage()
{
    if (!KeptBaseBlocks(recoveryFolder_).unfinishedStages().isEmpty()
        && recoverWaitingProcessor() == Waiting::Ended)
        return BasePage::Ended;
    // Once more after a processor found waiting was written.
    for (int round = 0; round < 2; ++round) {
        if (!connectToScanner())
            return BasePage::Ended;
        QByteArray page;
        quint16 processor = 0;
        const bool read = host_.readBasePage(&page, &processor, 0) && BaseParameterBlock::fromPage(page, &block_);
        // The read's full bar is no upgrade's end.
        host_.resetProgress();
        if (read && roleOf(processor, false) != ScannerProcessors::Role::Module) {
            baseProcessor_ = processor;
            return BasePage::Read;
        }
        if (read) {
            if (!writeWaitingModule(processor, kBootloaderBaud))
                return BasePage::Ended;
            continue;
        }
        modeUnanswered_ = !host_.configEntryFailure().isEmpty();
        if (!modeUnanswered_ || probed_)
            return BasePage::Unread;
        switch (recoverWaitingProcessor()) {
        case Waiting::None:
            return BasePage::Unread;
        case Waiting::Ended:
            return BasePage::Ended;
        case Waiting::Recovered:
            break;
        }
    }
    return BasePage::Unread;
}

// A scanner whose program did not answer: the message names the port and
// what happened there.
QString FirmwareUpgrade::unreadMessage() const
{
    const QString text = tr("检验出错, 请重新插拔雷达后, 再升级");
    if (!modeUnanswered_)
        return text;
    const PortFailureText::Reason reason = host_.portPresent(settings_.portName) ? PortFailureText::Reason::NoAnswer
                                                                                 : PortFailureText::Reason::Missing;
    return PortFailureText::withReason(text, reason, settings_.portName);
}

// A processor whose bootloader holds the line, named by GET ID, is written
// again when it is known for one of this model's processors: the first one
// with the first image, the base with the base image and a block that was
// confirmed for it. One that cannot be told is left as it is.
FirmwareUpgrade::Waiting FirmwareUpgrade::recoverWaitingProcessor()
{
    probed_ = true;
    QList<uint32_t> bauds{kBootloaderBaud};
    const auto moduleBaud = static_cast<uint32_t>(settings_.bootloaderBaud);
    if (moduleBaud != 0 && moduleBaud != kBootloaderBaud)
        bauds << moduleBaud;
    uint32_t baud = kBootloaderBaud;
    const quint16 found = WaitingBootloader::find(settings_.portName, bauds, host_, &baud);
    if (found == 0)
        return Waiting::None;
    const QString name = ScannerProcessors::name(found);
    host_.appendLog(tr("处理器 %1 在引导程序中等待").arg(name));
    noteUnusedRecords(found);
    switch (roleOf(found, true)) {
    case ScannerProcessors::Role::Module:
        return writeWaitingModule(found, baud) ? Waiting::Recovered : Waiting::Ended;
    case ScannerProcessors::Role::Base:
        return recoverWaitingBase(found) ? Waiting::Recovered : Waiting::Ended;
    case ScannerProcessors::Role::Unknown:
        break;
    }
    const QString text =
        tr("端口 %1 上有一个处理器 %2 在引导程序中等待, 无法确认它是雷达的主处理器还是底座处理器, 未写入任何数据")
            .arg(settings_.portName, name);
    host_.show(text);
    endQuietly(text);
    return Waiting::Ended;
}

// The records of unfinished base stages that do not belong to the waiting
// processor stay as they are; the log says why each is not used.
void FirmwareUpgrade::noteUnusedRecords(quint16 waiting)
{
    const QString unknown = tr("未知");
    for (const KeptBaseBlocks::Stage& stage : KeptBaseBlocks(recoveryFolder_).unfinishedStages()) {
        if (stage.model == settings_.model && stage.baseProcessor == waiting)
            continue;
        const QString model = stage.model.isEmpty() ? unknown : stage.model;
        const QString base = stage.baseProcessor == 0 ? unknown : ScannerProcessors::name(stage.baseProcessor);
        host_.appendLog(tr("底座参数记录 (序列号 %1) 属于型号 %2 的底座处理器 %3, 不是等待中的处理器 %4: 未使用, 记录保留")
                            .arg(stage.serial, model, base, ScannerProcessors::name(waiting)));
    }
}

// By the records alone, or where they say nothing also by the images.
ScannerProcessors::Role FirmwareUpgrade::roleOf(quint16 productId, bool byImages) const
{
    const ScannerProcessors processors(KeptBaseBlocks(recoveryFolder_).stages(), settings_.model);
    return byImages ? processors.roleOf(productId, mImage_, pImage_) : processors.recordedRoleOf(productId);
}

// The first processor waits in its bootloader without a program: with the
// user's word the first image goes into it (that processor alone), and it
// runs again.
bool FirmwareUpgrade::writeWaitingModule(quint16 productId, uint32_t baud)
{
    unprogrammed_ = Unprogrammed::Module;
    const QString name = ScannerProcessors::name(productId);
    const QString file = QFileInfo(QString::fromStdString(settings_.mImagePath)).fileName();
    if (!host_.ask(tr("雷达的主处理器 %1 在引导程序中等待, 没有可运行的程序. 是否将固件 %2 写入主处理器?").arg(name, file))) {
        cancelled();
        endUnfinished();
        return false;
    }
    warnPower();
    useImage(mImage_, settings_.mImagePath);
    FlashTarget target;
    target.productId = productId;
    switch (flashUntilWritten({QString(), tr("正在恢复主处理器固件...."), tr("雷达升级失败， 请快速给雷达断电上电, 然后继续")},
                              Unprogrammed::Module, &target, baud)) {
    case Flash::Cancelled:
        endUnfinished();
        return false;
    case Flash::Failed:
        return endUnfinished(tr("雷达升级失败"));
    case Flash::Written:
        break;
    }
    host_.appendLog(tr("主处理器固件已恢复"));
    DriverReplacement::replace();
    return true;
}

// The base waits in its bootloader: its page is read from that processor
// alone, the block it is to carry settled (its own, or one kept for it), and
// the base image written into it; its program runs again.
bool FirmwareUpgrade::recoverWaitingBase(quint16 productId)
{
    unprogrammed_ = Unprogrammed::Base;
    QByteArray page;
    quint16 processor = 0;
    const bool read = host_.readBasePage(&page, &processor, productId) && BaseParameterBlock::fromPage(page, &block_);
    host_.resetProgress();
    if (!read)
        return endUnfinished(tr("无法读取底座处理器 %1 的参数").arg(ScannerProcessors::name(productId)));
    baseProcessor_ = processor;
    if (!checkBaseImage())
        return false;
    if (!settleBlock()) {
        endUnfinished();
        return false;
    }
    return restoreBase(productId);
}

// The base image with the settled block, through the base bootloader that
// has the line already, into that processor alone; its program starts when
// it is written.
bool FirmwareUpgrade::restoreBase(quint16 productId)
{
    if (!makeBaseImageCopy())
        return endUnfinished();
    warnPower();
    useImage(baseImage_, settings_.pImagePath);
    host_.appendLog(tr("正在恢复底座固件...."));
    FlashTarget target;
    target.productId = productId;
    target.beforeChange = [this](quint16) { return keepForRestore(); };
    switch (flashBaseImage(&target)) {
    case Flash::Cancelled:
        endUnfinished();
        return false;
    case Flash::Failed:
        return endUnfinished(tr("二级雷达升级失败, 雷达升级失败"));
    case Flash::Written:
        break;
    }
    if (BaseParameterBlock::isValidSerial(block_.serialText()))
        KeptBaseBlocks(recoveryFolder_).closeBaseStage(block_.serialText());
    host_.appendLog(tr("底座固件已恢复"));
    DriverReplacement::replace();
    return true;
}

// Before the waiting base is written: its block kept, and its stage open,
// for as long as the write has not succeeded.
bool FirmwareUpgrade::keepForRestore()
{
    const QString serial = block_.serialText();
    if (!BaseParameterBlock::isValidSerial(serial))
        return true;
    const KeptBaseBlocks kept(recoveryFolder_);
    QString why;
    BaseParameterBlock stored;
    if ((kept.find(serial, &stored) && stored.toBytes() == block_.toBytes()) || kept.keep(block_, &why)) {
        if (kept.openBaseStage(stageRecord(serial), &why))
            return true;
    }
    host_.show(tr("无法保存底座参数: %1").arg(why));
    return false;
}

// The base image is a program for the base processor the page was read
// from; found out before anything is erased.
bool FirmwareUpgrade::checkBaseImage()
{
    const stm32_device* device = stm32_find_device(baseProcessor_);
    if (baseProcessor_ == 0 || device->id == 0 || pImage_.isProgramFor(*device))
        return true;
    const QString text = tr("固件 %1 不是这台雷达的底座处理器 (%2) 的程序, 升级未开始, 雷达未改动")
                             .arg(QDir::toNativeSeparators(QString::fromStdString(settings_.pImagePath)),
                                  QString::fromLatin1(device->name));
    host_.show(text);
    endQuietly(text);
    return false;
}

// The block the base is to carry. A page with a serial number holds the
// device's own. An erased page (the device's block is gone) first offers
// the blocks kept for unfinished base stages of this base processor, else
// every kept block, by serial number; the base is written without a block
// only when the user takes none and agrees after being told that the serial
// number and parameters are lost (Cancel the default).
bool FirmwareUpgrade::settleBlock()
{
    if (BaseParameterBlock::isValidSerial(block_.serialText()) || erasedBlockAccepted_)
        return true;
    if (!isErased(block_))
        return host_.askRisky(tr("底座参数没有有效的序列号, 无法保存副本, 是否继续?")) || cancelled();
    const KeptBaseBlocks kept(recoveryFolder_);
    QStringList unfinished;
    for (const KeptBaseBlocks::Stage& stage : kept.unfinishedStages()) {
        BaseParameterBlock block;
        if (stage.model == settings_.model && stage.baseProcessor == baseProcessor_ && kept.find(stage.serial, &block))
            unfinished << stage.serial;
    }
    const QString serial = unfinished.isEmpty() ? chooseKeptSerial(kept.keptSerials()) : chooseSerial(unfinished);
    BaseParameterBlock chosen;
    if (!serial.isEmpty() && kept.find(serial, &chosen)) {
        block_ = chosen;
        host_.appendLog(tr("使用已保存的底座参数 (序列号 %1)").arg(serial));
        return true;
    }
    if (!host_.askRisky(tr("底座参数已被擦除 (全部为 0xFF), 没有选用已保存的底座参数. 继续升级, 雷达的序列号和底座参数将丢失. 是否继续?")))
        return cancelled();
    erasedBlockAccepted_ = true;
    return true;
}

// The user names the connected device's serial number among those whose
// base stage is unfinished; empty when the user cancelled.
QString FirmwareUpgrade::chooseSerial(const QStringList& serials)
{
    return pickSerial(serials, tr("使用已保存的底座参数 (序列号 %1) 继续?"),
                      tr("多台雷达的底座升级未完成, 底座处理器无法说明所连接的是哪一台. 请按雷达上的标签选择它的序列号:"));
}

// The same among every kept block, for a base whose page is erased; empty
// when there is none or the user cancelled.
QString FirmwareUpgrade::chooseKeptSerial(const QStringList& serials)
{
    return pickSerial(serials, tr("底座参数已被擦除. 使用已保存的底座参数 (序列号 %1) 继续?"),
                      tr("底座参数已被擦除. 请按雷达上的标签选择它的序列号, 使用为它保存的底座参数:"));
}

// One serial number is asked about (`question` names it), several are
// chosen from; empty when there is none or the user cancelled.
QString FirmwareUpgrade::pickSerial(const QStringList& serials, const QString& question, const QString& choice)
{
    if (serials.isEmpty())
        return QString();
    if (serials.size() == 1)
        return host_.ask(question.arg(serials.first())) ? serials.first() : QString();
    const int chosen = host_.choose(choice, serials);
    return chosen >= 0 && chosen < serials.size() ? serials.at(chosen) : QString();
}

// Kept, with the record that will mark the base stage open, before anything
// is erased. A block without a valid serial number cannot be kept under one
// (the user has agreed to go on without it).
bool FirmwareUpgrade::keepBlock()
{
    keptSerial_.clear();
    const QString serial = block_.serialText();
    if (!BaseParameterBlock::isValidSerial(serial))
        return true;
    const KeptBaseBlocks kept(recoveryFolder_);
    QString why;
    if (!kept.prepareBaseStage(stageRecord(serial), &why) || !kept.keep(block_, &why))
        return notKept(why);
    keptSerial_ = serial;
    return true;
}

KeptBaseBlocks::Stage FirmwareUpgrade::stageRecord(const QString& serial) const
{
    KeptBaseBlocks::Stage stage;
    stage.serial = serial;
    stage.model = settings_.model;
    stage.baseProcessor = baseProcessor_;
    stage.moduleProcessor = moduleProcessor_;
    return stage;
}

// Right before the base's erase: its stage is open from now on.
bool FirmwareUpgrade::openBaseStage()
{
    if (keptSerial_.isEmpty())
        return true;
    QString why;
    if (KeptBaseBlocks(recoveryFolder_).openBaseStage(stageRecord(keptSerial_), &why))
        return true;
    host_.show(tr("无法保存底座参数: %1").arg(why));
    return false;
}

// The first processor as its bootloader named it, for a later upgrade that
// finds it waiting there; a record that cannot take it stays as it was.
void FirmwareUpgrade::noteModuleProcessor(quint16 productId)
{
    if (!keptSerial_.isEmpty())
        KeptBaseBlocks(recoveryFolder_).noteModuleProcessor(keptSerial_, productId);
}
