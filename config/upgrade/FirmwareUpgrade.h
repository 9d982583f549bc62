// Replaces the scanner's firmware through the STM32 system bootloaders: one
// stage (the "-M-" image into the first processor) for the one-processor
// models, two stages for the models whose name contains "M7" or "R5" (then
// the "-P-" image, carrying the device's own base parameter block, into the
// base processor). Every image is read once and checked before the scanner
// hears anything; the checked copy in memory is what is written.
// Every stage retries the failures a power cycle can cure, asks the user
// before it goes on once they keep coming, and ends with the check that the
// new firmware answers. The device's base parameter block is kept in the
// program's private data folder before anything is erased (and the upgrade
// stops when it cannot be), so that a base stage left unfinished can be
// finished by a later upgrade, after a restart too. Nothing is written into a
// processor that its bootloader has not named (GET ID) as the one meant: a
// processor found waiting in its bootloader is told apart by the records of
// earlier upgrades and the images, a kept block goes back only into the base
// processor its record names. Runs on the GUI thread inside
// the settings dialog's OK dispatch, which has taken the link from the
// acquisition and connected the process's driver object; the driver object is
// new and unconnected when an upgrade has run to its end.
#pragma once

#include "BaseParameterBlock.h"
#include "FirmwareImage.h"
#include "KeptBaseBlocks.h"
#include "PortFailureText.h"
#include "ScannerProcessors.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <string>

struct FlashTarget;
struct Settings;
class FirmwareUpgradeHost;
enum class HandOver;

class FirmwareUpgrade {
    // The upgrade's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    static constexpr quint32 kFlashStart = 0x08000000;
    // The base processor's bootloader, and the first one's unless the device
    // names another rate.
    static constexpr uint32_t kBootloaderBaud = 115200;
    // Where the progress bar stands when an upgrade has succeeded (the flash
    // runner's full scale).
    static constexpr int kProgressEnd = 1004;

    // Every image of the upgrade is written as the record's options say when
    // it starts: above all, the whole flash erased first or only the image's
    // pages (massErase).
    FirmwareUpgrade(Settings& settings, FirmwareUpgradeHost& host);
    FirmwareUpgrade(const FirmwareUpgrade&) = delete;
    FirmwareUpgrade& operator=(const FirmwareUpgrade&) = delete;

    // Whether the images the model takes are chosen and not used up by an
    // earlier upgrade.
    static bool imagesReady(const Settings& settings);
    // The question before an image built for another model is used; empty
    // when the image's model code (empty: none known) is the scanner's.
    static QString otherModelQuestion(const QString& imageModel, const QString& model);

    // The upgrade the model takes, with the log emptied and the progress bar
    // idle first. True when the new firmware was written and answered; the
    // bar is idle again when it was not.
    bool start();

private:
    enum class Next { Retry, GiveUp };
    enum class Flash { Written, Failed, Cancelled };
    // How the first stage's recovery got the scanner back.
    enum class Back { ConfigMode, Bootloader, GaveUp };
    // How the base page came: read, not at all, or the upgrade has ended
    // (and said why).
    enum class BasePage { Read, Unread, Ended };
    // The processor whose flash an unfinished flash may have erased.
    enum class Unprogrammed { None, Module, Base };
    // How a look for a processor waiting in its bootloader ended: none
    // answered, it was written and runs again, or the upgrade has ended.
    enum class Waiting { None, Recovered, Ended };
    // What a stage's flash attempts log and show; no log line when the
    // connect retry's is empty.
    struct FlashTexts {
        QString connectRetryLog;
        QString attempt;
        QString powerCycle;
    };

    bool run();
    bool checkImages(bool twoProcessors);
    void warnPower();
    void noteForeignFiles();
    BasePage readOrRestoreBasePage();
    QString unreadMessage() const;
    Waiting recoverWaitingProcessor();
    void noteUnusedRecords(quint16 waiting);
    ScannerProcessors::Role roleOf(quint16 productId, bool byImages) const;
    bool writeWaitingModule(quint16 productId, uint32_t baud);
    bool recoverWaitingBase(quint16 productId);
    bool restoreBase(quint16 productId);
    bool keepForRestore();
    bool checkBaseImage();
    bool settleBlock();
    QString chooseSerial(const QStringList& serials);
    QString chooseKeptSerial(const QStringList& serials);
    QString pickSerial(const QStringList& serials, const QString& question, const QString& choice);
    bool keepBlock();
    KeptBaseBlocks::Stage stageRecord(const QString& serial) const;
    bool openBaseStage();
    void noteModuleProcessor(quint16 productId);
    bool notKept(const QString& why);
    bool connectToScanner();
    bool makeBaseImageCopy();
    bool upgradeSingleStage();
    bool upgradeTwoStage();
    bool upgradeSecondStage();
    bool waitForModuleBootloader();
    bool checkFirstStage();
    Next recoverFirstStage(int stage);
    Back bringBack();
    bool bootloaderAnswers(uint32_t baud);
    void cycleModulePower();
    bool cancelled();
    bool enterBootloader(HandOver (FirmwareUpgradeHost::*prepare)(), bool newDriver, const QString& retryLog);
    Flash flashUntilWritten(const FlashTexts& texts, Unprogrammed processor, FlashTarget* target = nullptr,
                            uint32_t baud = kBootloaderBaud);
    Flash flashBaseImage(FlashTarget* target);
    void sayOtherProcessor(const FlashTarget& target);
    bool endQuietly(const QString& lastLine);
    void noteFlash(Unprogrammed processor, bool written, int stage);
    bool finish(bool upgraded, const QString& lastLine);
    bool endUnfinished(const QString& lastLine = QString());

    void useImage(const FirmwareImage& image, const std::string& path);
    bool connectDriver(uint32_t baud, bool evenParity);
    // text with the port and the reason of the last failed connect.
    QString connectFailed(const QString& text) const;
    bool driverConnected() const;
    void logAttempt(int stage);

    Settings& settings_;
    FirmwareUpgradeHost& host_;
    const bool eraseWholeFlash_;
    BaseParameterBlock block_;
    // Where the blocks are kept (KeptBaseBlocks); set by a two-stage upgrade.
    QString recoveryFolder_;
    // The images as the check read them, and the base image with the
    // device's block: nothing else is written.
    FirmwareImage mImage_;
    FirmwareImage pImage_;
    FirmwareImage baseImage_;
    // The image the next flash writes.
    const FirmwareImage* image_ = nullptr;
    // The serial number the block is kept under; empty when it was not kept.
    QString keptSerial_;
    // The product IDs of the base processor (from its page read) and of the
    // first processor (from the first stage's first session); 0 until known.
    quint16 baseProcessor_ = 0;
    quint16 moduleProcessor_ = 0;
    // The power warning has been shown.
    bool powerWarned_ = false;
    // A processor waiting in its bootloader has been looked for.
    bool probed_ = false;
    // The page read failed at the configuration mode: the scanner's program
    // did not answer.
    bool modeUnanswered_ = false;
    // The user agreed to write the base without its serial number and
    // parameters (its page was erased).
    bool erasedBlockAccepted_ = false;
    Unprogrammed unprogrammed_ = Unprogrammed::None;
    // The user has been told how the upgrade ended.
    bool reported_ = false;
    // Stage 1 of two: failures counted over the whole upgrade.
    int writeFailures_ = 0;
    int failedRounds_ = 0;
    bool offline_ = false;
    PortFailureText::Reason connectFailure_ = PortFailureText::Reason::Unknown;
    // The last device check saw the scanner back in its normal mode (no
    // check yet: nothing to say).
    bool checkLeftConfigMode_ = true;
};
