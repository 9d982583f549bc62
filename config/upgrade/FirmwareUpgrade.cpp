#include "FirmwareUpgrade.h"

#include "BaseImageCopy.h"
#include "ConfigModeExit.h"
#include "DeviceCheck.h"
#include "DriverReplacement.h"
#include "FirmwareImageCheck.h"
#include "FirmwareImageName.h"
#include "FirmwareUpgradeHost.h"
#include "FirstStageExchanges.h"
#include "FlashRunner.h"
#include "FlashTarget.h"
#include "KalmeroDriver.h"
#include "KeptBaseBlocks.h"
#include "PortFailureText.h"
#include "Settings.h"

#include <QFileInfo>
#include <QStringList>

using kalmero::KalmeroDriver;

namespace {

// The flash runner's stage codes that a new attempt may cure: the session did
// not open, the erase failed, a block could not be written.
constexpr int kStageSession = 1;
constexpr int kStageErase = 5;
constexpr int kStageBlock = 7;
// More failed rounds than this and the user is asked before each new one.
constexpr int kSilentFailures = 3;

// The first stage's steps on the progress bar, and the link's before a flash.
constexpr int kFirstStageSteps = 18;
constexpr int kLinkSteps = 7;
// The waits of the first stage (ms): while its bootloader settles, before
// the second stage, and after the hand-over back to its bootloader.
constexpr int kSettleSteps = 15;
constexpr int kSettleStepMs = 200;
constexpr int kBeforeSecondStageSteps = 10;
constexpr int kBeforeSecondStageStepMs = 100;
constexpr int kAfterBootCommandMs = 100;

bool isRetryable(int stage)
{
    return stage == kStageSession || stage == kStageErase || stage == kStageBlock;
}

}  // namespace

FirmwareUpgrade::FirmwareUpgrade(Settings& settings, FirmwareUpgradeHost& host)
    : settings_(settings), host_(host), eraseWholeFlash_(settings.massErase != 0)
{
}

bool FirmwareUpgrade::imagesReady(const Settings& settings)
{
    if (settings.mImagePending || settings.mImagePath.empty())
        return false;
    return !FirmwareImageName::isTwoProcessorModel(settings.model)
           || (!settings.pImagePending && !settings.pImagePath.empty());
}

QString FirmwareUpgrade::otherModelQuestion(const QString& imageModel, const QString& model)
{
    // A name that says no model (a download saved under another name) was
    // fetched for this model.
    if (imageModel.isEmpty() || imageModel == model)
        return QString();
    return tr("固件型号 %1 与雷达型号 %2 不一致, 是否继续?").arg(imageModel, model);
}

bool FirmwareUpgrade::start()
{
    host_.clearLog();
    // Nothing of an earlier run shows while this one asks its questions.
    host_.resetProgress();
    const bool upgraded = run();
    if (!upgraded)
        host_.resetProgress();
    return upgraded;
}

bool FirmwareUpgrade::run()
{
    const bool twoProcessors = FirmwareImageName::isTwoProcessorModel(settings_.model);
    // Nothing to write, or an image that cannot be written as it is: the
    // device is not touched, and there is no power cut to warn about.
    if (!imagesReady(settings_) || !checkImages(twoProcessors))
        return false;
    if (!twoProcessors) {
        warnPower();
        return upgradeSingleStage();
    }
    // Without a place that outlives a restart for the device's block,
    // nothing is touched.
    QString why;
    recoveryFolder_ = host_.recoveryFolder(&why);
    if (recoveryFolder_.isEmpty())
        return notKept(why);
    host_.insertLog(tr("开始检验雷达....."));
    noteForeignFiles();
    switch (readOrRestoreBasePage()) {
    case BasePage::Ended:
        return false;
    case BasePage::Unread:
        host_.show(unreadMessage());
        host_.appendLog(tr("检验出错"));
        return false;
    case BasePage::Read:
        break;
    }
    host_.appendLog(tr("检验成功"));
    // Both images fit their processors, and the block the base will carry is
    // settled and kept, before anything is erased; only then is there a
    // power cut to warn about.
    if (!checkBaseImage() || !settleBlock() || !keepBlock())
        return false;
    warnPower();
    if (!connectToScanner())
        return false;
    const bool upgraded = upgradeTwoStage();
    // However a stage ended, the user learns what state the scanner is in.
    if (!upgraded && !reported_)
        endUnfinished();
    return upgraded;
}

// Each image is read once and passes the check (the copies read are what is
// written), the base image can carry the device's block, and an image built
// for another model is written only when the user says so.
bool FirmwareUpgrade::checkImages(bool twoProcessors)
{
    const QString mPath = QString::fromStdString(settings_.mImagePath);
    const QString pPath = QString::fromStdString(settings_.pImagePath);
    QString why;
    const bool usable = FirmwareImageCheck::check(mPath, kFlashStart, &mImage_, &why)
                        && (!twoProcessors
                            || (FirmwareImageCheck::check(pPath, kFlashStart, &pImage_, &why)
                                && BaseImageCopy::isUsable(pImage_, &why)));
    if (!usable) {
        host_.show(why);
        return false;
    }
    QStringList codes{FirmwareImageName::modelCode(QFileInfo(mPath).fileName())};
    if (twoProcessors)
        codes << FirmwareImageName::modelCode(QFileInfo(pPath).fileName());
    for (const QString& code : qAsConst(codes)) {
        const QString question = otherModelQuestion(code, settings_.model);
        if (question.isEmpty())
            continue;
        if (!host_.askRisky(question))
            return cancelled();
        break;
    }
    return true;
}

// Nothing has been erased: the reason is all there is to say.
bool FirmwareUpgrade::notKept(const QString& why)
{
    const QString stopped = tr("无法保存底座参数, 升级未开始: %1").arg(why);
    host_.appendLog(stopped);
    host_.show(stopped);
    return false;
}

// The scanner's program at the model's rate, with normal framing.
bool FirmwareUpgrade::connectToScanner()
{
    while (!driverConnected()) {
        if (!connectDriver(static_cast<uint32_t>(settings_.baudRate), false)
            && !host_.ask(connectFailed(tr("连接雷达失败, 是否继续?"))))
            return false;
    }
    return true;
}

// The copy of the checked base image that carries the device's block.
bool FirmwareUpgrade::makeBaseImageCopy()
{
    QString why;
    if (BaseImageCopy::make(pImage_, block_, &baseImage_, &why))
        return true;
    host_.show(why);
    return false;
}

// ---- one stage ------------------------------------------------------------

bool FirmwareUpgrade::upgradeSingleStage()
{
    useImage(mImage_, settings_.mImagePath);
    host_.appendLog(tr("开始升级"));
    if (!enterBootloader(&FirmwareUpgradeHost::prepareModuleFlash, false, tr("初始化雷达失败.开启重试....")))
        return false;
    if (driverConnected())
        DriverReplacement::replace();

    switch (flashUntilWritten({QString(), tr("正在升级中......"), tr("雷达升级失败， 请快速给雷达断电上电, 然后继续")},
                              Unprogrammed::Module)) {
    case Flash::Cancelled:
        // After the erase the user must learn that the scanner has no program.
        if (unprogrammed_ != Unprogrammed::None)
            endUnfinished();
        return false;
    case Flash::Failed:
        return unprogrammed_ != Unprogrammed::None ? endUnfinished(tr("雷达升级失败"))
                                                   : finish(false, tr("雷达升级失败"));
    case Flash::Written:
        break;
    }

    // The check takes a while; a full bar would say it is over.
    host_.setProgressRange(0);
    DeviceCheck check(settings_, host_);
    if (!check.reconnect({false, true}))
        return false;
    const DeviceCheck::Outcome outcome = check.run({true, false});
    const bool answered = outcome.firstAnswered;
    checkLeftConfigMode_ = outcome.leftConfigMode;
    settings_.mImagePending = true;
    // The log says what the check found; only check one decides.
    host_.appendLog(answered ? tr("校验成功") : tr("校验失败"));
    return finish(answered, answered ? tr("雷达升级成功!!!") : tr("雷达升级失败"));
}

// ---- two stages -----------------------------------------------------------

bool FirmwareUpgrade::upgradeTwoStage()
{
    if (settings_.mImagePending || settings_.mImagePath.empty())
        return false;
    if (!makeBaseImageCopy()) {
        // Nothing has been erased: the reason is all there is to say.
        reported_ = true;
        return false;
    }
    host_.setProgressRange(kFirstStageSteps);
    host_.setProgressValue(0);
    host_.processEvents();
    host_.appendLog(tr("开始更新固件"));
    if (KalmeroDriver* driver = KalmeroDriver::instance.load()) {
        driver->eventSignal.detachAll();
        host_.bindProgress(*driver);
    }
    if (!host_.readBootloaderBaud()) {
        host_.appendLog(tr("初始化失败"));
        return false;
    }
    if (!waitForModuleBootloader())
        return false;
    DriverReplacement::replace();
    host_.setProgressValue(kFirstStageSteps - 1);
    host_.processEvents();

    writeFailures_ = 0;
    failedRounds_ = 0;
    offline_ = false;
    bool firstAttempt = true;
    for (;;) {
        if (!connectDriver(settings_.bootloaderBaud, true)) {
            const bool retry = host_.ask(connectFailed(tr("连接雷达失败,请检查雷达连接, 是否继续?")));
            DriverReplacement::replace();
            if (!retry)
                return false;
            continue;
        }
        host_.setProgressValue(kFirstStageSteps);
        host_.processEvents();
        host_.setProgressRange(kLinkSteps);
        host_.setProgressValue(0);
        host_.processEvents();
        host_.appendLog(tr("开始一级雷达升级"));
        // After the first attempt only the processor it found is written.
        FlashTarget target;
        target.productId = moduleProcessor_;
        target.beforeChange = [this](quint16 productId) {
            noteModuleProcessor(productId);
            return true;
        };
        int stage = 0;
        const bool written = host_.runFlash(*image_, &stage, firstAttempt, &target);
        if (moduleProcessor_ == 0)
            moduleProcessor_ = target.found;
        sayOtherProcessor(target);
        logAttempt(stage);
        noteFlash(Unprogrammed::Module, written, stage);
        if (written)
            return checkFirstStage();
        if (recoverFirstStage(stage) == Next::GiveUp)
            return false;
        firstAttempt = false;
    }
}

// The first processor's bootloader has the line (after the baud rate query);
// it is given time to start.
bool FirmwareUpgrade::waitForModuleBootloader()
{
    host_.setProgressValue(1);
    host_.appendLog(tr("初始化中...."));
    for (int step = 0; step < kSettleSteps; ++step) {
        host_.sleep(kSettleStepMs);
        host_.setProgressValue(2 + step);
        host_.processEvents();
    }
    host_.appendLog(tr("初始化完成."));
    if (settings_.mImagePending || settings_.mImagePath.empty())
        return false;
    useImage(mImage_, settings_.mImagePath);
    return true;
}

bool FirmwareUpgrade::checkFirstStage()
{
    // The check and the base stage's hand-over take a while; a full bar would
    // say it is over.
    host_.setProgressRange(0);
    host_.appendLog(tr("升级成功, 开始校验....."));
    FirstStageExchanges exchanges(host_);
    exchanges.syncBurst();
    host_.processEvents();
    exchanges.endSession();
    DeviceCheck check(settings_, host_);
    if (!check.reconnect({true, true}))
        return false;
    // Here the results decide nothing: the second stage follows. Nothing
    // after it shows the first processor out of its configuration mode
    // either: the base stage only restarts the base processor.
    checkLeftConfigMode_ = check.run({true, true}).leftConfigMode;
    host_.processEvents();
    settings_.mImagePending = true;
    host_.appendLog(tr("校验成功, 开始二级雷达升级..."));
    for (int step = 0; step < kBeforeSecondStageSteps; ++step) {
        host_.sleep(kBeforeSecondStageStepMs);
        host_.processEvents();
    }
    const bool upgraded = upgradeSecondStage();
    settings_.pImagePending = true;
    return upgraded;
}

FirmwareUpgrade::Next FirmwareUpgrade::recoverFirstStage(int stage)
{
    const bool offline = !host_.portPresent(settings_.portName);
    if (!offline) {
        FirstStageExchanges(host_).syncBurst();
        if (stage == kStageErase || stage == kStageBlock)
            ++writeFailures_;
        offline_ = false;
    }
    // Every failed round counts, whatever failed: a write that never takes
    // or a port that keeps vanishing must not keep the upgrade going on its own.
    ++failedRounds_;
    host_.processEvents();
    DriverReplacement::replace();
    if (isRetryable(stage) && failedRounds_ > kSilentFailures && !host_.ask(tr("初始化雷达失败, 是否继续?"))) {
        cancelled();
        return Next::GiveUp;
    }
    if (offline) {
        host_.show(tr("雷达已经离线， 请迅速检测雷达"));
        offline_ = true;
    }
    if (!isRetryable(stage)) {
        host_.appendLog(tr("一级雷达升级失败"));
        // Refused before anything was erased: the box said why already.
        if (stage == FlashRunner::StageRange) {
            endQuietly(tr("雷达升级失败"));
            return Next::GiveUp;
        }
        host_.show(tr("雷达升级失败， 请检查软件权限和目录, 需断电雷达后再尝试"));
        return Next::GiveUp;
    }
    if (writeFailures_ > 1)
        host_.show(tr("请重新给雷达断电上电， 然后再继续操作"));
    switch (bringBack()) {
    case Back::GaveUp:
        return Next::GiveUp;
    case Back::Bootloader:
        // Awake already: the next attempt writes.
        return Next::Retry;
    case Back::ConfigMode:
        break;
    }
    FirstStageExchanges(host_).handBackToBootloader();
    host_.sleep(kAfterBootCommandMs);
    DriverReplacement::replace();
    return Next::Retry;
}

// Until the scanner is back: in configuration mode, with the first processor
// restarted through the base's load switch (not in the round right after
// the port had gone: the power went with the cable), or with the first
// processor's bootloader answering by itself, where a processor whose flash
// was cut short waits when its power returns. Every round after the first
// waits for the user's word, so that a device that never comes back does not
// keep the upgrade going on its own.
FirmwareUpgrade::Back FirmwareUpgrade::bringBack()
{
    for (int round = 0;; ++round) {
        if (round > 0) {
            if (!host_.ask(tr("初始化雷达失败, 是否继续?"))) {
                cancelled();
                return Back::GaveUp;
            }
            // A port that is back gets the power cycle through the base.
            offline_ = !host_.portPresent(settings_.portName);
        }
        if (!connectDriver(static_cast<uint32_t>(settings_.baudRate), false)) {
            host_.processEvents();
            host_.show(connectFailed(tr("连接雷达失败, 请快速检查雷达连接, 然后继续")));
            DriverReplacement::replace();
            host_.processEvents();
            continue;
        }
        if (!offline_)
            cycleModulePower();
        quint8 mode = 0;
        const bool entered = host_.enterConfigMode(false, &mode);
        host_.processEvents();
        if (entered)
            return Back::ConfigMode;
        DriverReplacement::replace();
        if (bootloaderAnswers(settings_.bootloaderBaud))
            return Back::Bootloader;
    }
}

// The wake-up byte at a bootloader's rate, with the bootloader's framing, on
// a new driver object; the driver object is new and unconnected afterwards.
// Whose bootloader answered is not taken for granted: the first stage's next
// attempt writes only the processor its first attempt found.
bool FirmwareUpgrade::bootloaderAnswers(uint32_t baud)
{
    const bool connected = connectDriver(baud, true);
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const bool answers = connected && driver->stm32_send_init_seq() == 0;
    host_.processEvents();
    DriverReplacement::replace();
    return answers;
}

void FirmwareUpgrade::cycleModulePower()
{
    FirstStageExchanges(host_).cycleModulePower();
}

bool FirmwareUpgrade::upgradeSecondStage()
{
    if (settings_.pImagePending || baseImage_.empty())
        return false;
    useImage(baseImage_, settings_.pImagePath);
    host_.appendLog(tr("初始化二级雷达"));
    if (!enterBootloader(&FirmwareUpgradeHost::prepareBaseFlash, true, tr("初始化二级雷达失败.开启重试....")))
        return false;
    DriverReplacement::replace();

    // Only the base processor whose page was read is written, and its stage
    // is noted as open only when its erase begins: a later upgrade that finds
    // it without a program knows whose block to put back.
    FlashTarget target;
    target.productId = baseProcessor_;
    target.beforeChange = [this](quint16) { return openBaseStage(); };
    switch (flashBaseImage(&target)) {
    case Flash::Cancelled:
        return false;
    case Flash::Failed:
        return endUnfinished(tr("二级雷达升级失败, 雷达升级失败"));
    case Flash::Written:
        break;
    }
    if (!keptSerial_.isEmpty())
        KeptBaseBlocks(recoveryFolder_).closeBaseStage(keptSerial_);
    return finish(true, tr("二级雷达升级完成, 雷达升级成功!!!"));
}

// ---- shared ---------------------------------------------------------------

// The device hands the line to a processor's bootloader (`prepare`); a device
// that does not hand it over gets one more try, and then the flash attempt
// itself tells whether the bootloader listens. A hand-over whose answer was
// lost may have happened: it is not tried again, the flash attempt tells. A
// link that is down is connected again first, on a new driver object where
// `newDriver` says so; each failure is logged and asked about.
bool FirmwareUpgrade::enterBootloader(HandOver (FirmwareUpgradeHost::*prepare)(), bool newDriver, const QString& retryLog)
{
    int retries = 1;
    for (;;) {
        if (!driverConnected()) {
            if (newDriver)
                DriverReplacement::replace();
            if (!connectDriver(static_cast<uint32_t>(settings_.baudRate), false)) {
                DriverReplacement::replace();
                host_.appendLog(retryLog);
                if (!host_.ask(connectFailed(tr("连接雷达失败, 请检查雷达连接, 是否继续?"))))
                    return false;
                retries = 1;
                continue;
            }
        }
        const HandOver handOver = (host_.*prepare)();
        if (handOver == HandOver::Confirmed) {
            host_.appendLog(tr("初始化雷达成功"));
            return true;
        }
        if (handOver == HandOver::Unknown || retries-- == 0)
            return true;
    }
}

// Writes the image through the bootloader until it is written. The failures
// a power cycle can cure are retried after the user's power cycle; from the
// fourth failed round on, whatever failed, the user is asked first.
FirmwareUpgrade::Flash FirmwareUpgrade::flashUntilWritten(const FlashTexts& texts, Unprogrammed processor,
                                                           FlashTarget* target, uint32_t baud)
{
    int failedRounds = 0;
    bool firstAttempt = true;
    for (;;) {
        if (!connectDriver(baud, true)) {
            DriverReplacement::replace();
            if (!texts.connectRetryLog.isEmpty())
                host_.appendLog(texts.connectRetryLog);
            if (!host_.ask(connectFailed(tr("连接雷达失败, 请检查雷达连接, 是否继续?"))))
                return Flash::Cancelled;
            continue;
        }
        host_.appendLog(texts.attempt);
        int stage = 0;
        const bool written = host_.runFlash(*image_, &stage, firstAttempt, target);
        if (target)
            sayOtherProcessor(*target);
        logAttempt(stage);
        noteFlash(processor, written, stage);
        if (written)
            return Flash::Written;
        if (!isRetryable(stage))
            return Flash::Failed;
        ++failedRounds;
        DriverReplacement::replace();
        if (failedRounds > kSilentFailures && !host_.ask(tr("初始化雷达失败, 是否继续?"))) {
            cancelled();
            return Flash::Cancelled;
        }
        host_.show(texts.powerCycle);
        firstAttempt = false;
    }
}

// The base image through the base bootloader, with the base stage's texts.
FirmwareUpgrade::Flash FirmwareUpgrade::flashBaseImage(FlashTarget* target)
{
    return flashUntilWritten({tr("初始化二级雷达失败.开启重试...."), tr("开始二级雷达升级...."),
                              tr("二级雷达升级失败， 请快速给雷达断电上电, 然后继续")},
                             Unprogrammed::Base, target);
}

// The bootloader named another processor than the one meant: the runner left
// it as it found it, and the user learns why nothing was written.
void FirmwareUpgrade::sayOtherProcessor(const FlashTarget& target)
{
    if (target.productId == 0 || target.found == 0 || target.found == target.productId)
        return;
    const QString text = tr("引导程序属于处理器 %1, 不是要写入的处理器 %2, 未写入任何数据")
                             .arg(ScannerProcessors::name(target.found), ScannerProcessors::name(target.productId));
    host_.appendLog(text);
    host_.show(text);
}

// A run that got as far as the erase may have left the processor without a
// program; a written one leaves it programmed.
void FirmwareUpgrade::noteFlash(Unprogrammed processor, bool written, int stage)
{
    if (written) {
        if (unprogrammed_ == processor)
            unprogrammed_ = Unprogrammed::None;
    } else if (stage >= FlashRunner::StageTransfer) {
        unprogrammed_ = processor;
    }
}

// The end of an upgrade that did not complete (of a one-stage upgrade only
// once its flash may have been erased): the last line and the box say what
// state the scanner is left in and what to do.
bool FirmwareUpgrade::endUnfinished(const QString& lastLine)
{
    if (!lastLine.isEmpty())
        host_.appendLog(lastLine);
    QString state;
    switch (unprogrammed_) {
    case Unprogrammed::Base:
        state = tr("雷达升级失败: 底座处理器没有程序, 请不要断电, 重新运行升级");
        break;
    case Unprogrammed::Module:
        // Alone, a processor without a program waits in its bootloader for as
        // long as it has power; behind the base it is reached again after a
        // power cycle.
        state = FirmwareImageName::isTwoProcessorModel(settings_.model)
                    ? tr("雷达升级失败: 主处理器没有程序, 底座参数未改动, 请给雷达断电上电后重新运行升级")
                    : tr("雷达升级失败: 主处理器没有程序, 请不要断电, 重新运行升级");
        break;
    case Unprogrammed::None:
        state = tr("雷达升级未完成, 底座参数未改动, 请给雷达断电上电后重新运行升级");
        break;
    }
    host_.appendLog(state);
    host_.resetProgress();
    host_.show(state);
    reported_ = true;
    host_.processEvents();
    DriverReplacement::replace();
    return false;
}

// The new firmware may be in place while the check could not bring the
// scanner out of its configuration mode (then it does not scan): the end
// says so, and how to get it scanning.
bool FirmwareUpgrade::finish(bool upgraded, const QString& lastLine)
{
    reported_ = true;
    host_.appendLog(lastLine);
    if (!checkLeftConfigMode_)
        host_.appendLog(ConfigModeExit::powerCycleAdvice());
    if (upgraded) {
        host_.setProgressRange(kProgressEnd);
        host_.setProgressValue(kProgressEnd);
    } else {
        host_.resetProgress();
    }
    host_.show(ConfigModeExit::withAdvice(upgraded ? tr("升级雷达成功") : tr("升级雷达失败"), checkLeftConfigMode_));
    host_.processEvents();
    DriverReplacement::replace();
    return upgraded;
}

// An end the boxes before have told the user about already.
bool FirmwareUpgrade::endQuietly(const QString& lastLine)
{
    reported_ = true;
    host_.appendLog(lastLine);
    host_.resetProgress();
    host_.processEvents();
    DriverReplacement::replace();
    return false;
}

bool FirmwareUpgrade::cancelled()
{
    host_.appendLog(tr("升级已取消"));
    return false;
}

// The range covers the image's data alone (not the length of a HEX file's
// text): what lies in flash above it stays. `path` is the file the image was
// read from, for the record.
void FirmwareUpgrade::useImage(const FirmwareImage& image, const std::string& path)
{
    image_ = &image;
    settings_.startAddress = image.startAddress();
    settings_.length = image.size();
    settings_.verify = true;
    settings_.execute = true;
    settings_.skipErase = 0;
    settings_.massErase = eraseWholeFlash_ ? 1 : 0;
    settings_.imageFile = path;
}

bool FirmwareUpgrade::connectDriver(uint32_t baud, bool evenParity)
{
    if (!KalmeroDriver::instance.load())
        KalmeroDriver::createInstance();
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const std::string port = settings_.portName.toStdString();
    const int result = driver->connect(port.c_str(), baud, evenParity);
    host_.bindProgress(*driver);
    // Kept for the question, which may come after the driver was replaced.
    if (result != 0)
        connectFailure_ = PortFailureText::forDriver(driver);
    return result == 0;
}

QString FirmwareUpgrade::connectFailed(const QString& text) const
{
    return PortFailureText::withReason(text, connectFailure_, settings_.portName);
}

bool FirmwareUpgrade::driverConnected() const
{
    const KalmeroDriver* driver = KalmeroDriver::instance.load();
    return driver && driver->isConnected;
}

void FirmwareUpgrade::logAttempt(int stage)
{
    host_.appendLog(QStringLiteral("RETRY: %1").arg(stage));
}
