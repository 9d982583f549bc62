#include "MainWindow.h"

#include "CrashHandler.h"
#include "KalmeroDriver.h"
#include "LoginForm.h"
#include "MainInterfaceThread.h"
#include "Plot.h"
#include "PlotWindow.h"
#include "PortFailureText.h"
#include "PreferenceStore.h"
#include "QGCFileDownload.h"
#include "RateLabel.h"
#include "SampleRateDialog.h"
#include "ScanDialog.h"
#include "SelectUI.h"
#include "Serial.h"
#include "SettingsDialog.h"
#include "ui_MainWindow.h"
#include "ui_SampleRateDialog.h"
#include "ui_SelectUI.h"
#include "WindowPlacement.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QRegExp>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <memory>

using kalmero::KalmeroDriver;

namespace {

const char* const kPlayIcon = ":/images/play.png";
const char* const kPauseIcon = ":/images/Pause.png";
const char* const kLightSheet = "background:white; color:rgb(0,0,0)";
const char* const kDarkSheet = "background:#0d2261; color:rgb(255,255,255)";
const char* const kPortErrorWord = "端口异常";
const char* const kConnectFailedWord = "连接雷达失败";
const char* const kStartFailedWord = "开启雷达失败";

constexpr double kOriginM7 = 4.71238898038469;     // 3 pi / 2
constexpr double kOriginOther = 1.5707963267948966;  // pi / 2
constexpr int kStartPollMs = 10;
constexpr int kStartTimeoutMs = 10000;
constexpr int kPausePollMs = 200;
// A driver replacement that has to wait for a device command of the GUI
// thread or an operation of the settings dialog to end looks again after
// this long.
constexpr int kReplacementRetryMs = 100;

bool isFramedModel(const QString& model)
{
    return model.contains(QLatin1String("K3")) || model.contains(QLatin1String("J9"));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("KALMERO"));
    setStyleSheet(QStringLiteral("background:#0d2261"));

    plotWindow = new PlotWindow(this);
    setCentralWidget(plotWindow);

    ui->actionSave->setEnabled(false);
    ui->actionrotate_right->setEnabled(false);
    ui->actionrotate_left->setEnabled(false);

    settingsDialog = new SettingsDialog(this);
    settingsDialog->setModal(true);

    clientDownloader = new QGCFileDownload(this);
    programUpdater = std::make_unique<ProgramUpdate>(*clientDownloader, *static_cast<ProgramUpdateHost*>(this));
    settingsDialog->setProgramReplacementQuery([this] { return programUpdater && programUpdater->isReplacingProgram(); });
    connect(clientDownloader, &QGCFileDownload::downloadProgress, this, &MainWindow::ondownloadProgress);
    connect(clientDownloader, &QGCFileDownload::downloadFinished, this, &MainWindow::ondownloadFinished);
    connect(clientDownloader, &QGCFileDownload::error, this, &MainWindow::onerror);

    scanDialog = new ScanDialog(this);
    scanDialog->close();
    scanDialog->setModal(true);
    sampleRateDialog = new SampleRateDialog(this);
    sampleRateDialog->hide();
    sampleRateDialog->setModal(true);

    frequencyLabel = new QLabel(QStringLiteral("0.0Hz"));
    QFont font = frequencyLabel->font();
    font.setPixelSize(30);
    frequencyLabel->setFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(frequencyLabel->sizePolicy().hasHeightForWidth());
    frequencyLabel->setSizePolicy(policy);
    frequencyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    frequencyLabel->setStyleSheet(QStringLiteral("color:rgb(240,240,240)"));
    ui->mainToolBar->addWidget(frequencyLabel);
    // The tool bar has no title, so its menu entry would be blank, and once
    // hidden nothing would bring it back: it cannot be hidden. A menu without
    // a visible entry is not shown.
    ui->mainToolBar->toggleViewAction()->setVisible(false);

    workerThread = new MainInterfaceThread();
    workerThread->moveToThread(workerThread);
    workerThread->start(QThread::TimeCriticalPriority);
    QElapsedTimer startWait;
    startWait.start();
    while (!workerThread->isStarted()) {
        if (startWait.hasExpired(kStartTimeoutMs)) {
            qWarning() << "the acquisition thread did not start";
            break;
        }
        QThread::msleep(kStartPollMs);
    }

    loginForm = new LoginForm(this);
    loginForm->setModal(true);
    loginForm->close();

    MainInterfaceThread::registerMetaTypes();

    prompts = standardPrompts();

    if (auto* button = settingsDialog->findChild<QAbstractButton*>(QStringLiteral("checkForUpdates")))
        connect(button, &QAbstractButton::pressed, this, &MainWindow::checkForUpdatesSlot);
    if (auto* button = settingsDialog->findChild<QAbstractButton*>(QStringLiteral("CanceltoolButton")))
        connect(button, &QAbstractButton::pressed, this, &MainWindow::cancleCheckForUpdatesSlot);
    connect(ui->action_black, &QAction::triggered, this, &MainWindow::onaction_black_triggered);
    connect(ui->action_blue, &QAction::triggered, this, &MainWindow::onaction_blue_triggered);
    connect(settingsDialog, &SettingsDialog::disconnectSignal, this, &MainWindow::disconnectSlot);
    connect(this, &MainWindow::connectDataConnectionSignal, workerThread,
            &MainInterfaceThread::connectDataConnectionSlot, Qt::QueuedConnection);
    connect(this, &MainWindow::globalSettingsChangedSignal, settingsDialog,
            &SettingsDialog::globalSettingsChangedSlot);
    connect(settingsDialog, &SettingsDialog::calibrationStart, this, &MainWindow::calibrationStartSlot);
    connect(workerThread, &MainInterfaceThread::dataConnectionStatusSignal, this,
            &MainWindow::dataConnectionStatusSlot, Qt::QueuedConnection);
    // Queued, not blocking: the destructor bounds its wait for the worker.
    connect(this, &MainWindow::exitThreadSignal, workerThread, &MainInterfaceThread::exitThreadSlot,
            Qt::QueuedConnection);
    connect(workerThread, &MainInterfaceThread::sendingScanInfo, this, &MainWindow::scanDataSlot,
            Qt::QueuedConnection);
    connect(workerThread, &MainInterfaceThread::sendingDeviceStatusInfo, this,
            [this](QString model, QString info, int rate, double frequency) {
                DeviceStatusInfo(model, info, rate, frequency);
            },
            Qt::QueuedConnection);
    connect(workerThread, &MainInterfaceThread::sendingVersion, this, &MainWindow::modelVersion,
            Qt::QueuedConnection);
    connect(workerThread, &MainInterfaceThread::dataConnectionStatusSignal, settingsDialog,
            &SettingsDialog::dataConnectionStatusSlot, Qt::QueuedConnection);
    connect(workerThread, &MainInterfaceThread::sendingMotorDIR, this, &MainWindow::motorDir,
            Qt::QueuedConnection);
    connect(this, &MainWindow::exceptionSignal, this, &MainWindow::exceptionSlot, Qt::QueuedConnection);

    ensureDriverBound();
}

MainWindow::~MainWindow()
{
    const QString scratch = SettingsDialog::scratchFilePath();
    if (QFile::exists(scratch))
        QFile::remove(scratch);

    // The worker closes a running stream (stopping the driver), reports and
    // leaves its event loop.
    emit exitThreadSignal();
    QThread::msleep(200);
    workerThread->quit();
    const bool ended = workerThread->wait(kWorkerExitTimeoutMs);
    if (!ended) {
        // It is stuck inside the driver: neither it nor the driver object may
        // be taken apart now. Both are left to the end of the process.
        qWarning() << "the acquisition thread did not end within" << kWorkerExitTimeoutMs
                   << "ms; leaving it and the driver object";
        KalmeroDriver::instance.store(nullptr);
    }

    if (frequencyTimerId > 0)
        killTimer(frequencyTimerId);
    frequencyTimerId = -1;
    if (downloadTimerId > 0)
        killTimer(downloadTimerId);
    downloadTimerId = -1;

    if (ended)
        delete workerThread;
    workerThread = nullptr;
    delete settingsDialog;
    delete scanDialog;
    delete frequencyLabel;
    programUpdater.reset();
    delete clientDownloader;
    delete plotWindow;
    delete loginForm;
    delete ui;
}

// ---------------------------------------------------------------- seams

void MainWindow::setPrompts(const Prompts& replacement)
{
    if (replacement.showBox)
        prompts.showBox = replacement.showBox;
    if (replacement.saveFileName)
        prompts.saveFileName = replacement.saveFileName;
}

MainWindow::Prompts MainWindow::standardPrompts() const
{
    Prompts standard;
    standard.showBox = [](QMessageBox& box) { return box.exec(); };
    standard.saveFileName = [this](const QString& caption, const QString& folder, const QString& filter) {
        return askSaveFileName(caption, folder, filter);
    };
    return standard;
}

void MainWindow::setStreamPauseTimeout(int ms)
{
    streamPauseTimeoutMs = qMax(0, ms);
}

Plot* MainWindow::plot() const
{
    return plotWindow->plot;
}

QString MainWindow::frequencyText() const
{
    return frequencyLabel->text();
}

// ---------------------------------------------------------------- records

Settings MainWindow::recordCopy()
{
    settingsDialog->applyToSettings(false);
    return settingsDialog->settings();
}

Settings MainWindow::recordFromSelect()
{
    Settings record = recordCopy();
    if (!selectUI)
        return record;
    record.model = selectUI->modelName();
    record.portName = selectUI->portName();
    record.baudRate = selectUI->baudRate();
    record.intensity = selectUI->intensityMode();
    record.heartbeat = selectUI->heartbeatChecked();
    return record;
}

// ---------------------------------------------------------------- hand-over

void MainWindow::initFromSelect(SelectUI* select)
{
    selectUI = select;
    const Settings record = recordFromSelect();
    skin = select->skin();
    if (skin == QLatin1String(PreferenceStore::kDarkBlack))
        onaction_black_triggered();
    else if (skin == QLatin1String(PreferenceStore::kLightBlue))
        onaction_blue_triggered();
    if (isFramedModel(record.model)) {
        ui->actionExchange->setEnabled(false);
        ui->actionDis->setEnabled(false);
        ui->actionAdd->setEnabled(false);
    }
    saveSettings();
    emit globalSettingsChangedSignal(record);
}

void MainWindow::setAppPath(const QString& path)
{
    appPath = path;
}

void MainWindow::saveSettings()
{
    if (!selectUI)
        return;
    PreferenceStore::write(selectUI->ui->modelcomboBox->currentIndex(),
                           selectUI->ui->portcomboBox->currentText(),
                           selectUI->ui->heartBeatcheckBox->isChecked(), selectUI->language(), skin);
}

void MainWindow::DeviceStatusInfo(QString model, QString info, int rate, double frequency)
{
    modelName = model;
    plot()->setAzimuthOrigin(model.contains(QLatin1String("M7")) ? kOriginM7 : kOriginOther);
    deviceInfoText = info;
    rateCode = static_cast<quint8>(rate);
    // Below 5 Hz no frequency is known (the worker always sends 0, after a
    // fresh link, which may lead to another scanner).
    if (frequency >= 5.0)
        adoptFrequency(frequency);
    else
        forgetFrequency();
    setWindowTitle(deviceInfoText);
    rateLabel = RateLabel::forModel(model, rateCode);
    plot()->updateRate(rateLabel);
    if (frequencyTimerId <= 0)
        frequencyTimerId = startTimer(kFrequencyPeriodMs);
}

// The device's frequency becomes the frequency dialog's target too, so that
// the frequency control leaves it where it is until the user moves it.
void MainWindow::adoptFrequency(double frequency)
{
    currentFrequency = frequency;
    const QString text = QString::number(frequency, 'f', 1);
    sampleRateDialog->ui->horizontalSlider->setValue(static_cast<int>(frequency * 10));
    sampleRateDialog->ui->lineEdit->setText(text);
    frequencyLabel->setText(tr("%1Hz").arg(text));
}

void MainWindow::modelVersion(uchar max, uchar min, uchar hardversion)
{
    Settings record = recordCopy();
    record.firmwareMajor = max;
    record.firmwareMinor = min;
    record.hardwareVersion = hardversion;
    emit globalSettingsChangedSignal(record);
}

void MainWindow::motorDir(bool turnsClockwise)
{
    clockwise = turnsClockwise;
    // In calibration mode both turn the picture; leaving the mode offers the
    // other direction again.
    if (inCalibrationMode())
        return;
    ui->actionrotate_right->setEnabled(!turnsClockwise);
    ui->actionrotate_left->setEnabled(turnsClockwise);
}

// ---------------------------------------------------------------- connection

void MainWindow::emitRequest(const Settings& record, bool connect)
{
    ++requestsSent;
    emit connectDataConnectionSignal(record, connect);
}

void MainWindow::on_actionconnnect_triggered(bool checked)
{
    if (checked) {
        // A connect request while one is pending, a dialog owns the link or a
        // device command runs is dropped; the action keeps showing the link.
        if (scanDialog->isVisible() || settingsDialog->isVisible() || deviceOperationRunning()
            || !selectUI) {
            ui->actionconnnect->setChecked(connected && !streamClosing);
            return;
        }
        // A stream that is being closed (a stream pause waits for it) counts
        // as closed: the worker connects again once it has closed it.
        if (connected && !streamClosing)
            return;
        portErrorShown = false;
        scanDialog->show();
        scanDialog->setText(tr("正在连接雷达 ......"));
        scanDialog->setProgress(0, -1);
        const Settings record = recordFromSelect();
        ensureDriverBound();
        ++connectRequestsSent;
        connectOutstanding = true;
        emitRequest(record, true);
        emit globalSettingsChangedSignal(record);
        return;
    }
    // A disconnect request always goes out: the stream pause relies on it,
    // also while a dialog is shown. The worker drops a connect it has not
    // begun. From here on the action shows, and is, "connect": unchecked, so
    // that a click before the stream has closed connects again.
    emitRequest(recordCopy(), false);
    connectOutstanding = false;
    streamClosing = connected;
    ui->actionconnnect->setChecked(false);
    ui->actionconnnect->setIcon(QIcon(QString::fromLatin1(kPlayIcon)));
    ui->actionconnnect->setToolTip(ui->actionconnnect->toolTip().replace(tr("断开"), tr("连接")));
    ui->actionconnnect->setText(tr("连接"));
}

void MainWindow::disconnectSlot(bool checked)
{
    Q_UNUSED(checked);
    emitRequest(recordCopy(), false);
    ui->actionconnnect->setIcon(QIcon(QString::fromLatin1(kPlayIcon)));
    ui->actionconnnect->setToolTip(QStringLiteral("connect"));
    ui->actionconnnect->setText(tr("连接"));
}

void MainWindow::setSaveAvailable(bool available)
{
    // In calibration mode the save action belongs to the calibration.
    if (inCalibrationMode())
        return;
    ui->actionSave->setEnabled(available);
    saveActionEnabled = available;
}

void MainWindow::dataConnectionStatusSlot(bool isConnected, QString message, bool isWaiting)
{
    const bool errorShownBefore = portErrorShown;
    connected = isConnected;
    streamClosing = false;
    // The close of a stream that a connect request waits behind is not that
    // request's answer: the busy dialog stays until the answer comes.
    if (!(isWaiting && connectOutstanding)) {
        connectOutstanding = false;
        scanDialog->close();
    }
    QAction* action = ui->actionconnnect;
    if (isConnected) {
        action->setIcon(QIcon(QString::fromLatin1(kPauseIcon)));
        action->setToolTip(action->toolTip().replace(tr("连接"), tr("断开")));
        action->setText(tr("断开"));
        action->setChecked(true);
        portErrorShown = false;
        deviceInfoText.replace(QRegExp(tr("待机")), tr("工作"));
        setWindowTitle(deviceInfoText);
        setSaveAvailable(true);
    } else {
        action->setIcon(QIcon(QString::fromLatin1(kPlayIcon)));
        action->setToolTip(action->toolTip().replace(tr("断开"), tr("连接")));
        action->setText(tr("连接"));
        action->setChecked(false);
        deviceInfoText.replace(QRegExp(tr("工作")), tr("待机"));
        setWindowTitle(deviceInfoText);
        setSaveAvailable(false);
        const bool portError =
            message.contains(tr("端口异常")) || message.contains(QString::fromUtf8(kPortErrorWord));
        if (!isWaiting && portError) {
            requestDriverReplacement();
            portErrorShown = true;
            if (errorShownBefore)
                return;
        }
    }
    if (isWaiting || errorShownBefore)
        return;
    // A start the device refused is a failure too: without a word the
    // connect action would seem to do nothing.
    const bool failure = message.contains(tr("端口异常")) || message.contains(tr("连接雷达失败"))
                         || message.contains(tr("开启雷达失败"))
                         || message.contains(QString::fromUtf8(kPortErrorWord))
                         || message.contains(QString::fromUtf8(kConnectFailedWord))
                         || message.contains(QString::fromUtf8(kStartFailedWord));
    if (failure || PortFailureText::matches(message))
        mainMesssage(message);
}

void MainWindow::exceptionSlot()
{
    // Inside a device command of the GUI thread the acquisition has already
    // handed the link over; nothing to pause.
    if (deviceOperationRunning())
        return;
    on_actionconnnect_triggered(false);
    if (!waitForStreamClosed())
        return;
    // Which port, and whether it is still there: a vanished port stalls the
    // stream as a silent scanner does.
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const serial::LinkState state = driver ? driver->checkLink() : serial::LinkState::Closed;
    const QString port = selectUI ? selectUI->portName() : QString();
    Qmeessage(PortFailureText::withReason(tr("串口阻塞,雷达异常"), PortFailureText::afterFailedExchange(state), port));
}

bool MainWindow::pauseStream()
{
    if (connected)
        on_actionconnnect_triggered(false);
    return waitForStreamClosed();
}

bool MainWindow::waitForStreamClosed()
{
    const quint64 connectsBefore = connectRequestsSent;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::processEvents();
        // The user has asked for the stream again meanwhile: the link stays
        // the stream's, and whatever waited for it ends without a word.
        if (connectRequestsSent != connectsBefore)
            return false;
        if (!connected)
            return true;
        const qint64 left = streamPauseTimeoutMs - waited.elapsed();
        if (left <= 0) {
            qWarning() << "the acquisition did not stop within" << streamPauseTimeoutMs << "ms";
            mainMesssage(tr("采集未能及时停止，请断开连接后重试"));
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(kPausePollMs, left)));
    }
}

bool MainWindow::openPort()
{
    // Never a driver command inside another one.
    if (deviceOperationRunning() || !selectUI)
        return false;
    KalmeroDriver* driver = ensureDriverBound();
    // An open port counts only while it still works; a lost one is opened afresh.
    driver->dropBrokenLink();
    if (driver->isConnected)
        return true;
    const Settings record = recordFromSelect();
    const QByteArray port = record.portName.toUtf8();
    if (driver->connect(port.constData(), static_cast<uint32_t>(record.baudRate), false) != 0) {
        Qmeessage(PortFailureText::message(PortFailureText::forDriver(driver), record.portName));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- driver

KalmeroDriver* MainWindow::ensureDriverBound()
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (!driver) {
        KalmeroDriver::createInstance();
        driver = KalmeroDriver::instance.load();
    }
    // A binding goes away with its driver object, so an unbound binding also
    // means that the object it was on has been deleted.
    if (eventBinding.isBound() && progressBinding.isBound() && boundDriver == driver)
        return driver;
    eventBinding.disconnect();
    progressBinding.disconnect();
    driver->eventSignal.attach(this, &MainWindow::onDriverEvent, &eventBinding);
    driver->progressSignal.attach(this, &MainWindow::onDriverProgress, &progressBinding);
    boundDriver = driver;
    return driver;
}

void MainWindow::onDriverEvent(unsigned int value)
{
    const int32_t signedValue = static_cast<int32_t>(value);
    if (signedValue > 0) {
        const double frequency = signedValue / 100.0;
        currentFrequency = frequency;
        qDebug() << "hz:" << frequency;
        frequencyStepReady = true;
        return;
    }
    if (signedValue == -3)
        emit exceptionSignal();
}

void MainWindow::onDriverProgress(unsigned char step)
{
    Q_UNUSED(step);
    // Only the GUI thread runs long commands; on any other thread processing
    // events would run that thread's requests inside a driver command.
    if (QThread::currentThread() != thread())
        return;
    ++driverOperationDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --driverOperationDepth;
}

// After a port error the worker holds the old object until it has stopped
// it; it reports the error only afterwards. Requests sent before that report
// may still make it use the object, so the window asks the worker to confirm
// that it is idle with every request served, and replaces the object then.
void MainWindow::requestDriverReplacement()
{
    replacementPending = true;
    if (replacementProbeInFlight)
        return;
    replacementProbeInFlight = true;
    const quint64 stamp = requestsSent;
    MainInterfaceThread* worker = workerThread;
    auto idle = std::make_shared<std::atomic<int>>(-1);
    QMetaObject::invokeMethod(
        worker,
        [this, worker, stamp, idle] {
            // Published with release so that the GUI thread's use of the
            // driver object is ordered after this thread's last use of it.
            idle->store(worker->state(), std::memory_order_release);
            QMetaObject::invokeMethod(
                this, [this, stamp, idle] { onWorkerIdle(stamp, idle->load(std::memory_order_acquire)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void MainWindow::onWorkerIdle(quint64 stamp, int workerState)
{
    replacementProbeInFlight = false;
    if (!replacementPending)
        return;
    if (stamp != requestsSent) {
        // A request went out meanwhile: ask again behind it.
        requestDriverReplacement();
        return;
    }
    if (workerState == MainInterfaceThread::Looping || workerState == MainInterfaceThread::Scanning) {
        // A newer run streams on the object: it works, keep it.
        replacementPending = false;
        return;
    }
    // Neither a device command of this window nor an operation of the
    // settings dialog may lose the object under its feet.
    if (deviceOperationRunning() || settingsDialog->operationRunning()) {
        QTimer::singleShot(kReplacementRetryMs, this, [this] {
            if (replacementPending && !replacementProbeInFlight)
                requestDriverReplacement();
        });
        return;
    }
    replaceDriver();
}

void MainWindow::replaceDriver()
{
    replacementPending = false;
    // The broken port is closed without being talked to.
    KalmeroDriver::destroyInstance(false);
    KalmeroDriver::createInstance();
    ensureDriverBound();
    ++replacementCount;
}

// ---------------------------------------------------------------- messages

void MainWindow::showBox(const QString& info, const QString& styleSheet)
{
    QMessageBox box(this);
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box.setText(info);
    box.setStyleSheet(styleSheet);
    box.setModal(true);
    prompts.showBox(box);
}

void MainWindow::Qmeessage(QString info)
{
    showBox(info, QString::fromLatin1(isHidden() ? kDarkSheet : kLightSheet));
}

void MainWindow::mainMesssage(QString info)
{
    showBox(info, QString::fromLatin1(kLightSheet));
}

// ---------------------------------------------------------------- window

void MainWindow::on_actionSettings_triggered()
{
    if (settingsDialog->isVisible())
        return;
    placeOverPlot(settingsDialog);
    settingsDialog->open();
}

// Where the system maximises the window this changes nothing; where it does
// not (no window manager, or one that ignores the request) the form's size
// would reach below a 768-pixel screen. The frame's margins are known only
// once the window is shown, and with a window manager only a little later.
void MainWindow::showOnScreen()
{
    keepOnScreen();
    showMaximized();
    keepOnScreen();
    QTimer::singleShot(0, this, &MainWindow::keepOnScreen);
}

void MainWindow::keepOnScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect fitted = WindowPlacement::fitInside(inner, frame, screen->availableGeometry(),
                                                    minimumSizeHint().expandedTo(minimumSize()));
    if (fitted == inner)
        return;
    // Moving a window takes it out of the maximised state; it is asked for again.
    const Qt::WindowStates state = windowState();
    setGeometry(fitted);
    if (state & Qt::WindowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    emitRequest(settingsDialog->settings(), false);
    if (settingsDialog->isVisible())
        settingsDialog->close();
    saveSettings();
    event->accept();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    ui->retranslateUi(this);
    if (inCalibrationMode())
        showCalibrationTexts();
    // The crash message follows the language too.
    CrashHandler::refresh();
}
