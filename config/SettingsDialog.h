// The settings dialog: the firmware and update pages the user works with, the
// parameter pages of the device, the live Settings record, and the OK
// dispatcher that takes the serial link over from the acquisition before any
// device work. Everything here runs on the GUI thread; long operations keep
// the windows alive by processing pending events between short sleeps.
#pragma once

#include "ConfigExchange.h"
#include "Settings.h"
#include "lsignal.h"

#include <QByteArray>
#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class BaseParameterBlock;
class FirmwareImage;
struct FlashTarget;
class QComboBox;
class QLineEdit;
class QGCFileDownload;
class Ui_SettingsDialog;
class DialogPrompts;
class SerialPortLister;

namespace kalmero {
class KalmeroDriver;
}

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // The update server used when the settings store names none.
    static const char* const defaultBaseUrl;
    // The settings store key that overrides it.
    static const char* const baseUrlKey;
    // How long OK waits for the acquisition to let go of the link.
    static constexpr int linkReleaseTimeoutMs = 10000;

    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The live record. Callers copy it at once and keep no reference.
    Settings& settings();
    // Copies the page widgets into the live record. Does nothing while the
    // dialog's signals are blocked, unless forced.
    void applyToSettings(bool force);
    // A private per-user folder for the scratch image.
    static QString writableDirectory();
    // The scratch image of the base page that earlier versions left in it,
    // "temp-<process id>.bin"; the base page is kept in memory now, and the
    // main window removes such a file at its end.
    static QString scratchFilePath();
    QString updateBaseUrl() const;
    // Shifts and stores the zero angle by *offsetDegrees (0.0 afterwards once
    // the device was in configuration mode), reporting progress through
    // calibrationStart; *message receives the text the caller shows. True
    // when every step went out and the zero angle was stored.
    bool calibrateAngle(double* offsetDegrees, QString* message, bool clockwise);

    // Replaceable parts; the defaults are the real message boxes and the
    // machine's serial ports. A null pointer keeps the current one.
    void setPrompts(std::shared_ptr<DialogPrompts> prompts);
    void setSerialPortLister(std::shared_ptr<SerialPortLister> lister);
    void setLinkReleaseTimeout(int ms);
    // The flash runner's fixed pauses (ms); the default sleeps. An empty
    // function restores it.
    using Pause = std::function<void(int ms)>;
    void setRunnerPause(Pause pause);

    void showMessage(const QString& text);
    bool askQuestion(const QString& text);
    // A dispatch, a list fetch or another operation of the dialog runs: it
    // holds the process's driver object across its event processing, so
    // nothing may replace the object now.
    bool operationRunning() const;
    // With Cancel as the default.
    bool askRiskyQuestion(const QString& text);

    // Configuration mode, for the operations of every page. They use the
    // process's driver, which the caller has connected with normal framing.
    // True when the device answered the mode entry (without its error text);
    // whether it is in the mode, the caller tells from the mode byte. message
    // becomes "success" or a failure text on some paths and is left alone on
    // the others; configEntryFailure names the command a failed entry ended at.
    bool enterConfigMode(QString& message);
    QString configEntryFailedAt() const { return configEntryFailure; }
    // Reads the module parameters into the module page.
    bool readModuleConfig();
    void parseModuleConfig(const QString& dump);
    // Asks the device for its first processor's bootloader baud rate and
    // stores it in the live record.
    bool readBootloaderBaud();
    // Hand the link to the first processor's or the base processor's
    // bootloader; the device confirms the switch.
    bool prepareModuleFlash();
    bool prepareBaseFlash();

    // Flash operations on the process's driver, which the caller has
    // connected to a processor's bootloader: runs the operation
    // `flashOperation` with the live record's runner options and leaves how
    // far it got in *stage. firstAttempt adds the 5 s wait before the
    // bootloader is woken. A write writes `image`, which is in memory already.
    // `target`, when given, names the processor the run must find and takes
    // what the run hands back (FlashTarget).
    bool runFlashOperation(int* stage, bool firstAttempt, const FirmwareImage* image = nullptr,
                           FlashTarget* target = nullptr);
    // Writes the live record's image file into the base processor's flash
    // from its start, at the model's baud rate.
    bool writeImage();

    // While an operation runs the dialog stays up: closing, Escape, reject,
    // accept and hide are all refused.
    void setVisible(bool visible) override;
    // Tells whether the program is being replaced by a newer one (the
    // program update from the download on): no upgrade starts meanwhile,
    // since the restart would end it half done. None: never.
    void setProgramReplacementQuery(std::function<bool()> replacingProgram);
    void done(int result) override;

public slots:
    // From the acquisition worker (queued): remembers whether it streams.
    void dataConnectionStatusSlot(bool isConnected, QString message, bool isWaiting);
    // From the main window: the connection fields and the version bytes.
    void globalSettingsChangedSlot(Settings globalSettings);

signals:
    // Asks the main window to stop the acquisition; always false.
    void disconnectSignal(bool connect);
    void calibrationStart(int total, int value);
    void pumpEventsSignal(int value);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_openFirmwaretoolButton_clicked();
    void on_firmwarelineEdit_editingFinished();
    void on_oktoolButton_clicked();
    void on_updatetoolButton_clicked();
    void on_updatefirmwaretoolButton_clicked();
    void ondownloadProgress(qlonglong curr, qlonglong total);
    void ondownloadFinished(QString remoteFile, QString localFile);
    void onerror(QString errorMsg);
    void getVersion(QString localFile);
    void on_SettingsTable_widget_currentChanged(int index);
    void onpumpEventsSlot(int value);

private:
    // The driver's progress receiver, bound at most once to each driver
    // object; the binding goes when the driver or the dialog goes.
    class ProgressBinding : public lsignal::slot {
    public:
        bool isBound() const { return data_ != nullptr; }
    };

    // The calibration's view of the dialog.
    class CalibrationHost;
    // A dispatch (or the verification, guarded alike) from its start to its
    // end, however it ends: the controls are locked and the dialog held up
    // meanwhile, and given back afterwards.
    class DispatchScope {
    public:
        explicit DispatchScope(SettingsDialog& dialog) : dialog_(dialog)
        {
            dialog_.dispatching = true;
            dialog_.lockControls();
        }
        ~DispatchScope() { dialog_.finishDispatch(); }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        SettingsDialog& dialog_;
    };
    // The upgrade's and the verification's view of the dialog.
    class UpgradeHost;

    void onDriverProgress(unsigned char value);
    void bindProgressReceiver(kalmero::KalmeroDriver* driver);

    bool refusesUpgradeDuringProgramUpdate();
    void lockControls();
    bool takeLinkFromAcquisition();
    bool connectDriver();
    void runPageAction();
    void runFirmwarePage();
    bool refusesUpgradePort() const;
    void waitForUpdateList();
    void finishDispatch();
    void releaseAfterListFetch();
    void chooseVersionToDownload(const QStringList& versions);
    void settleDownloadProgress(bool finished);
    // The progress bar as it stands while nothing runs.
    void resetProgressBar();
    void downloadFailed(const QString& message);
    // The message that refuses `address`, or nothing when it may be fetched.
    static QString refusalOfAddress(const QString& address);
    void clearParameterComboBoxes();
    void loadStyleSheets();
    void fillKeyMaps();

    bool completeConfigEntry(kalmero::KalmeroDriver* driver, QString& message);
    bool switchIntoConfigMode(kalmero::KalmeroDriver* driver, QString& message);
    bool switchIntoConfigModeByText(kalmero::KalmeroDriver* driver, QString& message, const std::string& firstAnswer);
    // Ends the session the way checkModeFirst entered it; true when the
    // device showed its normal mode again.
    bool leaveConfigMode();
    bool prepareFlash(ConfigExchange::Command command);
    ConfigExchange::Answer handOver(ConfigExchange::Command command);
    void appendReplyToLog(const std::string& reply, bool removeMaster = false);

    // One run of the flash runner as the dialog's operations set it up. Each
    // sets every option, so that nothing of an earlier file choice or run
    // (above all a whole-flash erase) carries over.
    struct FlashJob {
        qint32 operation = 0;
        quint32 startAddress = 0;
        quint32 length = 0;
        std::string imageFile;
        bool massErase = false;
        bool execute = true;
    };
    void prepareFlashJob(const FlashJob& job);
    void replaceDriver();
    bool connectBootloaderLink(uint32_t baud);
    bool openBaseBootloader(uint32_t baud);
    void closeBootloaderLink();
    bool readPageThroughLink(quint16 productId);
    void prepareBasePageRead(bool execute);
    bool showBasePage(const QByteArray& page);
    bool collectBasePage(BaseParameterBlock* block);

    // Page operations.
    // The base page's block, through the base processor's bootloader; both
    // leave a new, unconnected driver object once they reached the bootloader.
    bool readBaseConfig();
    bool saveBaseConfig();
    // The page of the base processor `productId` whose bootloader has the
    // line already (its program cannot start): no hand-over, and the
    // bootloader stays, since there is no program to start.
    bool readWaitingBasePage(quint16 productId);
    bool checkVoltage();
    // The firmware page's upgrade with the chosen images, and the online one
    // that downloads them first.
    bool startUpgrade();
    bool downloadFirmwareFiles();
    bool takeImagePath(const QString& path);
    bool takeShownImagePath();
    bool waitForImageDownload(const QString& name);
    // The service routine behind the service word, guarded like a dispatch.
    bool runVerification();
    static QString serviceWord();

    Ui_SettingsDialog* ui = nullptr;
    Settings currentSettings;
    qint32 flashOperation = 0;
    qint32 baseTabAction = 1;  // 1 read the base block, 0 save it
    bool checkModeFirst = true;
    quint8 deviceMode = 0;
    bool busy = false;
    bool acquisitionConnected = false;
    bool waitingForUpdateList = false;
    bool downloadInFlight = false;
    bool downloadSucceeded = false;
    QString baseUrl;
    QGCFileDownload* downloader = nullptr;
    QMap<QString, QLineEdit*> moduleLineEdits;
    QMap<QString, QComboBox*> moduleComboBoxes;
    QMap<QString, QLineEdit*> baseLineEdits;
    QMap<QString, QComboBox*> baseComboBoxes;
    QVector<QString> pendingDownloads;
    QMap<QString, QString> mImageFiles;
    QMap<QString, QString> pImageFiles;

    // A dispatch runs; unlike `busy` it stays set while the dispatch waits
    // for the update list, so that no second dispatch can start meanwhile.
    bool dispatching = false;
    int linkReleaseTimeout = linkReleaseTimeoutMs;
    std::shared_ptr<DialogPrompts> prompts;
    std::shared_ptr<SerialPortLister> portLister;
    std::function<bool()> replacingProgram;
    ProgressBinding progressBinding;
    const void* progressBoundTo = nullptr;  // the signal progressBinding is on

    // The firmware field's path whose images the record holds; empty when
    // the record holds none of the field's (a download replaced them).
    QString chosenImagePath;
    // A list fetch runs (set before the request, cleared by its end).
    bool fetchingList = false;
    // The base page as this dialog's last read brought it, in memory from the
    // read to the save, and the processor it was read from (its product ID);
    // a save writes nothing else, and only into that processor.
    QByteArray basePageRead;
    quint16 basePageProcessor = 0;
    // The command of the last configuration-mode entry that the device did
    // not carry out ("0x11", "0xF0"); empty after an entry it answered.
    QString configEntryFailure;
    // The last hand-over to a bootloader went unanswered: the bootloader may
    // have the line.
    bool handOverUnknown = false;
    Pause runnerPause;
};
