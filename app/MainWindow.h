// The program's main window: the live scan plot under a tool bar of actions.
// It owns the acquisition worker and the dialogs, takes over from the start
// dialog, connects and disconnects the scanner through the worker, reacts to
// its status reports and to port errors, shows every revolution and saves one
// on request, steers the scanner's frequency toward the frequency dialog's
// value, cycles its sampling rate, sets its rotation direction, calibrates its
// zero angle behind a password, and stores the user's preferences. It also
// updates the program itself, shows the about box and applies the two skins.
#pragma once

#include "DeviceRecords.h"
#include "FrequencyEstimator.h"
#include "PictureWatch.h"
#include "ProgramUpdate.h"
#include "ProgramUpdateHost.h"
#include "Settings.h"
#include "lsignal.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QMutex>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class LoginForm;
class MainInterfaceThread;
class Plot;
class PlotWindow;
class QAction;
class QColor;
class QGCFileDownload;
class QLabel;
class SampleRateDialog;
class ScanDialog;
class SelectUI;
class SettingsDialog;
class Ui_MainWindow;

namespace kalmero {
class KalmeroDriver;
}

class MainWindow : public QMainWindow, private ProgramUpdateHost {
    Q_OBJECT

public:
    // How the window puts questions and notices to the user; tests replace
    // them. A null member keeps the current one.
    struct Prompts {
        // Runs a prepared message box; returns the button chosen.
        std::function<int(QMessageBox&)> showBox;
        // The file to save a revolution to; empty when the user cancelled.
        std::function<QString(const QString& caption, const QString& folder, const QString& filter)>
            saveFileName;
    };

    // How long the stream pause waits for the worker to report the stream
    // closed, and how long the destructor waits for the worker to end.
    static constexpr int kStreamPauseTimeoutMs = 10000;
    static constexpr int kWorkerExitTimeoutMs = 20000;
    // Period of the frequency control, and how long any device command (also
    // an awaited in-stream frequency reply) may take.
    static constexpr int kFrequencyPeriodMs = 100;
    static constexpr int kReplyTimeoutMs = 2000;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The hand-over from an accepted start dialog, which stays alive and is
    // read again for every connect.
    void initFromSelect(SelectUI* select);
    void setAppPath(const QString& path);
    // Writes the start dialog's choices and the skin to the preference store.
    void saveSettings();

    // Driver notifications. onDriverEvent runs on the driver's scan thread.
    void onDriverEvent(unsigned int value);
    void onDriverProgress(unsigned char step);

    // Takes the link from the worker: requests a disconnect and waits, with
    // the GUI alive, until the worker reports the stream closed. False (after
    // telling the user) when it did not within the time-out, and (silently)
    // when the user connects again meanwhile.
    bool pauseStream();
    // Opens the port from the GUI thread after a stream pause; false (after
    // telling the user) when it cannot be opened. The port stays open.
    bool openPort();

    void setPrompts(const Prompts& prompts);
    // The program's own: modal message boxes and the save dialog below.
    Prompts standardPrompts() const;

    // Shows the window maximised, as main does after the start dialog, with
    // its frame inside its screen's available area also where the system
    // does not maximise it.
    void showOnScreen();
    // Moves and shrinks the window, as far as needed, so that its frame lies
    // inside its screen's available area.
    void keepOnScreen();

    // Moves a dialog that is about to open over the window to where it hides
    // the least of the revolution the plot shows.
    void placeOverPlot(QWidget* dialog) const;
    // The save dialog the program uses (the default of Prompts::saveFileName),
    // placed like the other dialogs; empty when the user cancels.
    QString askSaveFileName(const QString& caption, const QString& folder, const QString& filter) const;
    void setStreamPauseTimeout(int ms);

    // Read-outs for tests and measuring tools.
    MainInterfaceThread* worker() const { return workerThread; }
    Plot* plot() const;
    QString frequencyText() const;
    QString rateText() const { return rateLabel; }
    // The scanner's last known scan frequency in Hz; 0 while none is known.
    double deviceFrequency() const { return currentFrequency.load(); }
    bool isConnected() const { return connected; }
    bool isSavePending() const { return savePending; }
    // Driver objects put in place after a port error so far.
    int driverReplacements() const { return replacementCount; }

    // The program's self-update; tests set its program file.
    ProgramUpdate& programUpdate() { return *programUpdater; }
    void parseUpdateList(const QString& text);
    // The new program that has taken over from this one, which is ending;
    // empty unless an update has handed over.
    QString handedOverTo() const { return handedOver; }

signals:
    void connectDataConnectionSignal(Settings settings, bool connect);
    void globalSettingsChangedSignal(Settings globalSettings);
    void exitThreadSignal();
    void exceptionSignal();

public slots:
    void on_actionconnnect_triggered(bool checked);
    void disconnectSlot(bool checked);
    void exceptionSlot();
    void dataConnectionStatusSlot(bool isConnected, QString message, bool isWaiting);
    void DeviceStatusInfo(QString model, QString info, int rate, double frequency = 0);
    void modelVersion(uchar max, uchar min, uchar hardversion);
    void motorDir(bool clockwise);
    void Qmeessage(QString info);
    void mainMesssage(QString info);
    void on_actionSettings_triggered();

    void scanDataSlot(QVector<node_info>& info);
    void on_actionSave_triggered();

    // Frequency dialog, next sampling rate, rotation direction.
    void on_actionAdd_triggered();
    void on_actionDis_triggered();
    void on_actionrotate_left_triggered();
    void on_actionrotate_right_triggered();
    void on_actionExchange_triggered();

    // Calibration mode: entered after a login, left by unchecking; the
    // progress of the device calibration.
    void on_actionUnlock_triggered(bool checked);
    void calibrationStartSlot(int total, int value);

    // Self-update, about box and skins.
    void checkForUpdatesSlot();
    void cancleCheckForUpdatesSlot();
    void ondownloadProgress(qlonglong curr, qlonglong total);
    void ondownloadFinished(QString remoteFile, QString localFile);
    void onerror(QString errorMsg);
    void on_actionupdate_triggered();
    void on_actionhelp_triggered();
    void onaction_black_triggered();
    void onaction_blue_triggered();

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Settings recordCopy();
    Settings recordFromSelect();
    void setConnectAction(bool connectedLook);
    void setSaveAvailable(bool available);
    void showBox(const QString& info, const QString& styleSheet);
    bool deviceOperationRunning() const { return driverOperationDepth > 0; }

    // Driver objects: bind the window's handlers, and replace the object
    // after a port error once the worker has let go of it.
    kalmero::KalmeroDriver* ensureDriverBound();
    void requestDriverReplacement();
    void onWorkerIdle(quint64 requestStamp, int workerState);
    void replaceDriver();
    void emitRequest(const Settings& record, bool connect);
    bool waitForStreamClosed();

    // Frequency control, sampling rate and rotation.
    bool inCalibrationMode() const;
    // Stream pause and port opening; the driver to use, or null when the
    // action has to end.
    kalmero::KalmeroDriver* takeLink();
    void adoptFrequency(double frequency);
    void forgetFrequency();
    bool readDeviceFrequency(kalmero::KalmeroDriver* driver);
    void openFrequencyDialog();
    void setRotation(bool toClockwise);
    void frequencyTick();
    bool hasFrequencyControl() const;
    bool guiOwnsLink(const kalmero::KalmeroDriver* driver) const;
    int currentFrequencyX100() const;
    void releaseLostStep(const kalmero::KalmeroDriver* driver);
    void stepWhileScanning(kalmero::KalmeroDriver* driver, int differenceX100);
    void runStepLoop(int targetX100, int differenceX100);
    void followDeviceFrequency();
    void showControlFrequency();

    // Calibration mode.
    void enterCalibrationMode();
    void leaveCalibrationMode();
    void showCalibrationTexts();
    void turnPicture(bool toTheLeft);
    bool pictureStandsStill() const;
    bool waitForStepsShown();
    void moveBaseLine(int steps);
    void saveCalibration();

    // The self-update's host: the update page of the settings dialog, the
    // boxes, the download delay and the restart.
    void processEvents() override;
    void setCheckEnabled(bool enabled) override;
    bool askToUpdate(const QString& title, const QString& text) override;
    void showNotice(const QString& title, const QString& text) override;
    void showMessage(const QString& text) override;
    void setProgress(int maximum, int value) override;
    void resetProgress() override;
    void startDelay(int ms) override;
    void stopDelay() override;
    bool deviceWorkRunning() override;
    void showNote(const QString& text) override;
    void hideNote() override;
    bool releaseScanner() override;
    void showHandOver(bool shown) override;
    void endForNewProgram(const QString& programFile) override;
    void applySkin(const char* name, const char* styleSheet, const QColor& background);

    Ui_MainWindow* ui = nullptr;
    PlotWindow* plotWindow = nullptr;
    ScanDialog* scanDialog = nullptr;
    SelectUI* selectUI = nullptr;
    SettingsDialog* settingsDialog = nullptr;
    SampleRateDialog* sampleRateDialog = nullptr;
    MainInterfaceThread* workerThread = nullptr;
    QLabel* frequencyLabel = nullptr;
    QGCFileDownload* clientDownloader = nullptr;
    double baseLine = 0;
    double angleOffset = 0;  // degrees
    QString modelName;
    QString rateLabel;
    QString deviceInfoText;
    quint8 rateCode = 0;
    std::atomic<double> currentFrequency{0};
    double mouseAngle = 0;  // radians
    LoginForm* loginForm = nullptr;
    bool portErrorShown = false;
    bool connected = false;
    // A disconnect request went out while connected; no status has come since.
    bool streamClosing = false;
    // Connect requests sent; one not yet answered (the close of a stream it
    // waits behind is no answer).
    quint64 connectRequestsSent = 0;
    bool connectOutstanding = false;
    bool saveActionEnabled = false;
    bool calibrating = false;  // logged in to the calibration mode
    // The measured frequency: the previous revolution's stamp and the last
    // few estimates.
    FrequencyEstimator frequencyEstimate;
    // When the picture was last drawn, and the calibration steps it has not
    // shown yet.
    PictureWatch picture;
    int frequencyTimerId = -1;
    int downloadTimerId = -1;
    std::atomic<bool> frequencyStepReady{true};
    QMutex frequencyMutex;
    // Since when the frequency control waits for an in-stream reply.
    QElapsedTimer asyncStepClock;
    QString saveFileName;
    bool savePending = false;
    QString skin = QStringLiteral("lightblue");
    bool clockwise = true;
    QString appPath;
    std::unique_ptr<ProgramUpdate> programUpdater;
    QString handedOver;

    Prompts prompts;
    int streamPauseTimeoutMs = kStreamPauseTimeoutMs;
    // Nesting depth of long device commands whose progress callback is
    // processing events: slots that would touch the device wait meanwhile.
    int driverOperationDepth = 0;
    // Nesting depth of the actions that take the link for a few commands
    // (frequency dialog, sampling rate, rotation); the program update waits.
    int linkActionDepth = 0;
    // Requests sent to the worker; a driver replacement waits for the worker
    // to have served all of them.
    quint64 requestsSent = 0;
    bool replacementPending = false;
    bool replacementProbeInFlight = false;
    int replacementCount = 0;
    // The handlers' bindings on the current driver object; they go with the
    // object or with the window, whichever goes first.
    class DriverBinding : public lsignal::slot {
    public:
        bool isBound() const { return data_ != nullptr; }
    };
    kalmero::KalmeroDriver* boundDriver = nullptr;  // compared, never dereferenced
    DriverBinding eventBinding;
    DriverBinding progressBinding;
};
