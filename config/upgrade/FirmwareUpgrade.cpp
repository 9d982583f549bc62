#include "FirmwareUpgrade.h"

#include "BaseImageCopy.h"
#include "DeviceCheck.h"
#include "DeviceReplyText.h"
#include "DriverReplacement.h"
#include "FirmwareImageCheck.h"
#include "FirmwareImageName.h"
#include "FirmwareUpgradeHost.h"
#include "KalmeroDriver.h"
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
// the second stage, and the power cycle through the base.
constexpr int kSettleSteps = 15;
constexpr int kSettleStepMs = 200;
constexpr int kBeforeSecondStageSteps = 10;
constexpr int kBeforeSecondStageStepMs = 100;
constexpr int kPowerOffSteps = 30;
constexpr int kPowerOffStepMs = 100;
constexpr int kPowerOnMs = 1000;
constexpr int kAfterBootCommandMs = 100;

bool isRetryable(int stage)
{
    return stage == kStageSession || stage == kStageErase || stage == kStageBlock;
}

}  // namespace

const char* const FirmwareUpgrade::kBaseImageCopyName = "base-image-upgrade.bin";

FirmwareUpgrade::FirmwareUpgrade(Settings& settings, FirmwareUpgradeHost& host) : settings_(settings), host_(host) {}

bool FirmwareUpgrade::imagesReady(const Settings& settings)
{
    if (settings.mImagePending || settings.mImagePath.empty())
        return false;
    return !FirmwareImageName::isTwoProcessorModel(settings.model)
           || (!settings.pImagePending && !settings.pImagePath.empty());
}

bool FirmwareUpgrade::start()
{
    host_.clearLog();
    const bool twoProcessors = FirmwareImageName::isTwoProcessorModel(settings_.model);
    // Nothing to write, or an image that cannot be written as it is: the
    // device is not touched.
    if (!imagesReady(settings_) || !checkImages(twoProcessors))
        return false;
    if (!twoProcessors)
        return upgradeSingleStage();
    host_.insertLog(tr("开始检验雷达....."));
    if (!readBasePage()) {
        host_.show(tr("检验出错, 请重新插拔雷达后, 再升级"));
        host_.appendLog(tr("检验出错"));
        return false;
    }
    host_.appendLog(tr("检验成功"));
    while (!driverConnected()) {
        if (!connectDriver(static_cast<uint32_t>(settings_.baudRate), false)
            && !host_.ask(tr("连接雷达失败, 是否继续?")))
            return false;
    }
    return upgradeTwoStage();
}

// Each image reads whole and fits, the base image can carry the device's
// block, and an image built for another model is written only when the user
// says so.
bool FirmwareUpgrade::checkImages(bool twoProcessors)
{
    const QString mPath = QString::fromStdString(settings_.mImagePath);
    const QString pPath = QString::fromStdString(settings_.pImagePath);
    QString why;
    const bool usable = FirmwareImageCheck::check(mPath, kFlashStart, &mLength_, &why)
                        && (!twoProcessors
                            || (FirmwareImageCheck::check(pPath, kFlashStart, &pLength_, &why)
                                && BaseImageCopy::isUsable(pPath, &why)));
    if (!usable) {
        host_.show(why);
        return false;
    }
    QStringList codes{FirmwareImageName::modelCode(QFileInfo(mPath).fileName())};
    if (twoProcessors)
        codes << FirmwareImageName::modelCode(QFileInfo(pPath).fileName());
    for (const QString& code : qAsConst(codes)) {
        // A name that says no model (a download saved under another name)
        // was fetched for this model.
        if (code.isEmpty() || code == settings_.model)
            continue;
        if (!host_.askRisky(tr("固件型号 %1 与雷达型号 %2 不一致, 是否继续?").arg(code, settings_.model)))
            return cancelled();
        break;
    }
    return true;
}

bool FirmwareUpgrade::readBasePage()
{
    basePage_.clear();
    return host_.readBasePage(&basePage_);
}

// ---- one stage ------------------------------------------------------------

bool FirmwareUpgrade::upgradeSingleStage()
{
    useImage(settings_.mImagePath, mLength_);
    host_.appendLog(tr("开始升级"));
    if (!enterBootloader(&FirmwareUpgradeHost::prepareModuleFlash, false, tr("初始化雷达失败.开启重试....")))
        return false;
    if (driverConnected())
        DriverReplacement::replace();

    switch (flashUntilWritten({QString(), tr("正在升级中......"), tr("雷达升级失败， 请快速给雷达断电上电, 然后继续")})) {
    case Flash::Cancelled:
        return false;
    case Flash::Failed:
        return finish(false, tr("雷达升级失败"));
    case Flash::Written:
        break;
    }

    DeviceCheck check(settings_, host_);
    if (!check.reconnect({false, true}))
        return false;
    const bool answered = check.run({true, false}).firstAnswered;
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
    const QString folder = host_.privateFolder();
    QString why;
    baseImageCopy_ = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kBaseImageCopyName);
    if (baseImageCopy_.isEmpty()
        || !BaseImageCopy::write(QString::fromStdString(settings_.pImagePath), basePage_, baseImageCopy_, &why)) {
        host_.show(why.isEmpty() ? tr("无法保存底座固件: %1").arg(tr("没有私有文件夹")) : why);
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
            const bool retry = host_.ask(tr("连接雷达失败,请检查雷达连接, 是否继续?"));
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
        int stage = 0;
        const bool written = host_.runFlash(&stage, firstAttempt);
        logAttempt(stage);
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
    useImage(settings_.mImagePath, mLength_);
    return true;
}

bool FirmwareUpgrade::checkFirstStage()
{
    host_.appendLog(tr("升级成功, 开始校验....."));
    if (KalmeroDriver* driver = KalmeroDriver::instance.load()) {
        std::string reply;
        int length = 0;
        if (driver->sendRepeatedCommandA5(reply, length, kDeviceTimeoutMs) == 0)
            appendReply(reply);
        host_.processEvents();
        driver->sendCommand40(kDeviceTimeoutMs);
    }
    DeviceCheck check(settings_, host_);
    if (!check.reconnect({true, true}))
        return false;
    // Here the results decide nothing: the second stage follows.
    check.run({true, true});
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
        if (KalmeroDriver* driver = KalmeroDriver::instance.load()) {
            std::string reply;
            int length = 0;
            if (driver->sendRepeatedCommandA5(reply, length, kDeviceTimeoutMs) == 0)
                appendReply(reply);
        }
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
    if (KalmeroDriver* driver = KalmeroDriver::instance.load()) {
        std::string reply;
        int length = 0;
        driver->sendTextCommand14(reply, length, kDeviceTimeoutMs);
    }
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
            host_.show(tr("连接雷达失败, 请快速检查雷达连接, 然后继续"));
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
        if (moduleBootloaderAnswers())
            return Back::Bootloader;
    }
}

// The wake-up byte at the first processor's bootloader rate, with the
// bootloader's framing; the driver object is new and unconnected afterwards.
// The base's program answered the configuration mode before this stage and
// nothing has handed the line to the base's bootloader since, so a
// bootloader that answers here is the first processor's.
bool FirmwareUpgrade::moduleBootloaderAnswers()
{
    const bool connected = connectDriver(settings_.bootloaderBaud, true);
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const bool answers = connected && driver->stm32_send_init_seq() == 0;
    host_.processEvents();
    DriverReplacement::replace();
    return answers;
}

void FirmwareUpgrade::cycleModulePower()
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    uint8_t state = 0;
    if (driver->switchLoadOff(&state, kLoadSwitchTimeoutMs) != 0) {
        host_.processEvents();
        driver->switchLoadOff(&state, kLoadSwitchTimeoutMs);
    }
    for (int step = 0; step < kPowerOffSteps; ++step) {
        host_.sleep(kPowerOffStepMs);
        host_.processEvents();
    }
    if (driver->switchLoadOn(&state, kLoadSwitchTimeoutMs) != 0)
        driver->switchLoadOn(&state, kLoadSwitchTimeoutMs);
    host_.processEvents();
    host_.sleep(kPowerOnMs);
    host_.processEvents();
}

bool FirmwareUpgrade::upgradeSecondStage()
{
    if (settings_.pImagePending || baseImageCopy_.isEmpty())
        return false;
    useImage(baseImageCopy_.toStdString(), pLength_);
    host_.appendLog(tr("初始化二级雷达"));
    const QString retryLog = tr("初始化二级雷达失败.开启重试....");
    if (!enterBootloader(&FirmwareUpgradeHost::prepareBaseFlash, true, retryLog))
        return false;
    DriverReplacement::replace();

    switch (flashUntilWritten({retryLog, tr("开始二级雷达升级...."), tr("二级雷达升级失败， 请快速给雷达断电上电, 然后继续")})) {
    case Flash::Cancelled:
        return false;
    case Flash::Failed:
        return finish(false, tr("二级雷达升级失败, 雷达升级失败"));
    case Flash::Written:
        break;
    }
    return finish(true, tr("二级雷达升级完成, 雷达升级成功!!!"));
}

// ---- shared ---------------------------------------------------------------

// The device hands the line to a processor's bootloader (`prepare`); a device
// that does not confirm it gets one more try, and then the flash attempt
// itself tells whether the bootloader listens. A link that is down is
// connected again first, on a new driver object where `newDriver` says so;
// each failure is logged and asked about.
bool FirmwareUpgrade::enterBootloader(bool (FirmwareUpgradeHost::*prepare)(), bool newDriver, const QString& retryLog)
{
    int retries = 1;
    for (;;) {
        if (!driverConnected()) {
            if (newDriver)
                DriverReplacement::replace();
            if (!connectDriver(static_cast<uint32_t>(settings_.baudRate), false)) {
                DriverReplacement::replace();
                host_.appendLog(retryLog);
                if (!host_.ask(tr("连接雷达失败, 请检查雷达连接, 是否继续?")))
                    return false;
                retries = 1;
                continue;
            }
        }
        if ((host_.*prepare)()) {
            host_.appendLog(tr("初始化雷达成功"));
            return true;
        }
        if (retries-- == 0)
            return true;
    }
}

// Writes the image through the bootloader until it is written. The failures
// a power cycle can cure are retried after the user's power cycle; from the
// fourth failed round on, whatever failed, the user is asked first.
FirmwareUpgrade::Flash FirmwareUpgrade::flashUntilWritten(const FlashTexts& texts)
{
    int failedRounds = 0;
    bool firstAttempt = true;
    for (;;) {
        if (!connectDriver(kBootloaderBaud, true)) {
            DriverReplacement::replace();
            if (!texts.connectRetryLog.isEmpty())
                host_.appendLog(texts.connectRetryLog);
            if (!host_.ask(tr("连接雷达失败, 请检查雷达连接, 是否继续?")))
                return Flash::Cancelled;
            continue;
        }
        host_.appendLog(texts.attempt);
        int stage = 0;
        const bool written = host_.runFlash(&stage, firstAttempt);
        logAttempt(stage);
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

bool FirmwareUpgrade::finish(bool upgraded, const QString& lastLine)
{
    host_.appendLog(lastLine);
    host_.show(upgraded ? tr("升级雷达成功") : tr("升级雷达失败"));
    host_.setProgressValue(kProgressEnd);
    host_.processEvents();
    DriverReplacement::replace();
    return upgraded;
}

bool FirmwareUpgrade::cancelled()
{
    host_.appendLog(tr("升级已取消"));
    return false;
}

// The range covers the image's data alone (not the length of a HEX file's
// text): what lies in flash above it stays.
void FirmwareUpgrade::useImage(const std::string& path, quint32 length)
{
    settings_.startAddress = kFlashStart;
    settings_.length = length;
    settings_.verify = true;
    settings_.execute = true;
    settings_.skipErase = 0;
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
    return result == 0;
}

bool FirmwareUpgrade::driverConnected() const
{
    const KalmeroDriver* driver = KalmeroDriver::instance.load();
    return driver && driver->isConnected;
}

void FirmwareUpgrade::appendReply(const std::string& reply)
{
    QString text = DeviceReplyText::forLog(reply);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!text.isEmpty())
        host_.appendLog(text);
}

void FirmwareUpgrade::logAttempt(int stage)
{
    host_.appendLog(QStringLiteral("RETRY: %1").arg(stage));
}
