/*
 * Moves values between the dialog's widgets and one live Settings record, and carries out the work
 * of the current tab when OK is pressed. A press locks the controls, asks the acquisition to stop,
 * polls until it reports so, connects the driver and then runs the tab's action. This happens on
 * the GUI thread, so waits alternate short sleeps with event processing, and other slots can run
 * in the middle of a dispatch. The flags busy and dispatching keep a second dispatch from starting
 * and the dialog from closing meanwhile.
 */
#include "SettingsDialog.h"

#include "AppResources.h"
#include "FirmwareUpgrade.h"
#include "KalmeroDriver.h"
#include "MessageBoxPrompts.h"
#include "PortFailureText.h"
#include "QGCFileDownload.h"
#include "SystemSerialPorts.h"
#include "ui_settingsdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>

namespace {

// Sixteen digits, the first not zero. The end needs no anchor here, because QRegExpValidator
// accepts only a match of the whole text.
const QString kSerialPattern = QStringLiteral("^[1-9][0-9]{15}");
// The USB identity of the port on which M7-family scanners cannot be upgraded.
constexpr quint16 kRefusedVendorId = 0x0483;
constexpr quint16 kRefusedProductId = 0x5740;
// The poll intervals are also how long the GUI thread sleeps between two rounds of events, so
// larger values make the windows respond more slowly.
constexpr int kReleasePollMs = 200;
constexpr int kListPollMs = 100;

// A sheet that cannot be read yields an empty string, so the dialog still opens, only without that
// styling.
QString readStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "cannot open style sheet" << path;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// One Fusion style object for every settings dialog, owned by the
// application: a widget does not own the style it is given, and the style
// must outlive the widgets that use it.
QStyle* sharedFusionStyle()
{
    static const QString name = QStringLiteral("orvilune-settings-fusion");
    QObject* app = QCoreApplication::instance();
    // The style is a direct child of the application, so a search of direct children finds it
    // without walking the whole object tree.
    if (QStyle* style = app->findChild<QStyle*>(name, Qt::FindDirectChildrenOnly))
        return style;
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style)
        return nullptr;
    style->setObjectName(name);
    // The parent both owns the style and makes the next call's findChild see it; without this line
    // each dialog would create another one.
    style->setParent(app);
    return style;
}

// An empty field keeps the stored number. Other text goes through toInt, which gives 0 on failure:
// "12" stores 12, while "12a" or a value beyond 32 bits stores 0.
void storeNumber(const QLineEdit* edit, qint32& field)
{
    if (!edit->text().isEmpty())
        field = edit->text().toInt(nullptr, 10);
}

// Index -1 means nothing is chosen and keeps the stored value. The field has 8 bits, so a box may
// offer at most 256 entries.
void storeIndex(const QComboBox* box, quint8& field)
{
    if (box->currentIndex() >= 0)
        field = static_cast<quint8>(box->currentIndex());
}

// Entry 0 is false and later entries are true; with no choice made the stored flag stays.
void storeFlag(const QComboBox* box, bool& field)
{
    if (box->currentIndex() >= 0)
        field = box->currentIndex() != 0;
}

// Empty text counts as "not given", so a field cannot be cleared through this helper.
void storeText(const QString& text, QString& field)
{
    if (!text.isEmpty())
        field = text;
}

}  // namespace

const char* const SettingsDialog::defaultBaseUrl = "https://update.orvilune.net/lidar_upgrade";
const char* const SettingsDialog::baseUrlKey = "baseUrl";

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_SettingsDialog),
      prompts(std::make_shared<MessageBoxPrompts>()),
      portLister(std::make_shared<SystemSerialPorts>())
{
    // Must come before the style sheets are read, since their ":/qss" paths lie in the
    // application's resources.
    initAppResources();
    qRegisterMetaType<Settings>("Settings");
    // The generated setup also connects the on_<widget>_<signal> slots by name; renaming a widget
    // or such a slot breaks its connection without a compile error.
    ui->setupUi(this);
    loadStyleSheets();

    QTabWidget* tabs = ui->SettingsTable_widget;
    // Pages 0 to 2 start disabled and the dialog opens on page 3, the firmware page.
    for (int page = 0; page < 3; ++page)
        tabs->setTabEnabled(page, false);
    ui->updatetoolButton->setEnabled(false);
    tabs->setCurrentIndex(3);

    setStyleSheet(readStyleSheet(QStringLiteral(":/qss/default.qss")));
    setPalette(QPalette(QColor(QStringLiteral("#EAF7FF"))));
    // QApplication takes ownership of the style it is given and deletes it when another replaces
    // it, so it gets an object of its own and not the shared one.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (QStyle* style = sharedFusionStyle())
        setStyle(style);
    ui->SerialNUM->setValidator(new QRegExpValidator(QRegExp(kSerialPattern, Qt::CaseSensitive), ui->SerialNUM));

    currentSettings = Settings::dialogDefaults();
    QString configured = QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"))
                             .value(QLatin1String(baseUrlKey))
                             .toString()
                             .trimmed();
    // Trailing slashes go so that a path can be appended with one slash: a setting ending in
    // "/fw//" ends in "/fw". A setting of slashes alone becomes empty and falls back to the
    // default below.
    while (configured.endsWith(QLatin1Char('/')))
        configured.chop(1);
    baseUrl = configured.isEmpty() ? QString::fromLatin1(defaultBaseUrl) : configured;

    fillKeyMaps();

    downloader = new QGCFileDownload(this);
    connect(downloader, &QGCFileDownload::downloadProgress, this, &SettingsDialog::ondownloadProgress);
    connect(downloader, &QGCFileDownload::downloadFinished, this, &SettingsDialog::ondownloadFinished);
    connect(downloader, &QGCFileDownload::error, this, &SettingsDialog::onerror);
    // Queued, so a progress callback only posts the request and returns to the driver; the slot
    // runs when events are next handled.
    connect(this, &SettingsDialog::pumpEventsSignal, this, &SettingsDialog::onpumpEventsSlot,
            Qt::QueuedConnection);
    setRunnerPause(nullptr);
}

SettingsDialog::~SettingsDialog()
{
    // Frees only the structure of pointers; the widgets are children of the dialog and go with its
    // base class. Nothing may use ui after this.
    delete ui;
    // Deleting a child also removes it from its parent, so the base destructor does not free it a
    // second time.
    delete downloader;
}

// The sheet is set on the scroll bars themselves, not on the areas, so the areas' contents keep
// the dialog's own sheet. A new scroll area has to be added to the list by hand.
void SettingsDialog::loadStyleSheets()
{
    const QString scroll = readStyleSheet(QStringLiteral(":/qss/scroll.qss"));
    const QList<QAbstractScrollArea*> areas = {ui->checkTextEdit, ui->updatelog,   ui->scrollArea,
                                               ui->scrollArea_3,  ui->scrollArea_4, ui->scrollArea_8,
                                               ui->scrollArea_9};
    for (QAbstractScrollArea* area : areas) {
        area->verticalScrollBar()->setStyleSheet(scroll);
        area->horizontalScrollBar()->setStyleSheet(scroll);
    }
}

void SettingsDialog::fillKeyMaps()
{
    // The keys are the names of the Settings fields, odd spellings included, not those of the
    // widgets: "Offset_PositionToDisatance" leads to Offset_PositionToDistance. The second period
    // needs the key "Period2" because a QMap holds one value per key.
    moduleLineEdits = {
        {QStringLiteral("Period"), ui->PeriodLineEdit},
        {QStringLiteral("Pluse"), ui->PluseLineEdit},
        {QStringLiteral("Exp_Add_Val"), ui->Exp_Add_Val_LineEdit},
        {QStringLiteral("UpThFor230400_Val"), ui->UpThFor230400LineEdit},
        {QStringLiteral("AngleCorrectForRunPositive"), ui->AngleCorrectForRunPositiveLineEdit},
        {QStringLiteral("DownThresholdFor115200_Val"), ui->DownThresholdFor115200_Val_LineEdit},
        {QStringLiteral("ValThred"), ui->ValThredlineEdit},
        {QStringLiteral("UpThFor153600_Val"), ui->UpThFor153600LineEdit},
        {QStringLiteral("Offset_PositionToDisatance"), ui->Offset_PositionToDistance},
        {QStringLiteral("AgeingTestNumOfTimeStep"), ui->AgeingTestNumOfTimeStepLineEdit},
        {QStringLiteral("AgeingTestNumForReturnTimeStep"), ui->AgeingTestNumForReturnTimeStepLineEdit},
        {QStringLiteral("CentroidCorrect"), ui->CentroidCorrect},
        {QStringLiteral("UpThFor115200_Val"), ui->UpThFor115200LineEdit},
        {QStringLiteral("ALL_Val"), ui->ALL_Val_LineEdit},
        {QStringLiteral("Sam_Val"), ui->Sam_Val_LineEdit},
        {QStringLiteral("Period2"), ui->Period2LineEdit},
        {QStringLiteral("Exp_Val"), ui->Exp_Val_LineEdit},
    };
    // FlagAngleCorrectForDistanceLineEdit is a combo box despite its name. A box left out of these
    // maps is also skipped by clearParameterComboBoxes.
    moduleComboBoxes = {
        {QStringLiteral("AgeingTestingFlag"), ui->AgeingTestingFlagComboBox},
        {QStringLiteral("Flag_GN_Deal"), ui->Flag_GN_Deal_ComboBox},
        {QStringLiteral("SanDataProcol"), ui->ScanDataProclComboBox},
        {QStringLiteral("SET_BaudRate"), ui->Set_BaudRate_ComboBox},
        {QStringLiteral("PwrOnUpThresholdAdj"), ui->PwrOnUpThresholdAdjComboBox},
        {QStringLiteral("Output2K4K5K"), ui->Output2K4K5KComboBox},
        {QStringLiteral("Flag_SN_Deal"), ui->Flag_SN_Deal_ComboBox},
        {QStringLiteral("AngleCorrectForRunInversion"), ui->AngleCorrectForRunInversionComboBox},
        {QStringLiteral("FlagAngleCorrectForDistance"), ui->FlagAngleCorrectForDistanceLineEdit},
    };
    baseLineEdits = {
        {QStringLiteral("DefaultSPD"), ui->DefaultSPD}, {QStringLiteral("WorkTHR"), ui->WorkTHR},
        {QStringLiteral("WorkAD"), ui->WorkAD},         {QStringLiteral("IspTHR"), ui->IspTHR},
        {QStringLiteral("IspAD"), ui->IspAD},           {QStringLiteral("MotorPUL"), ui->MotorPUL},
        {QStringLiteral("MotorAD"), ui->MotorAD},       {QStringLiteral("SerialNUM"), ui->SerialNUM},
    };
    baseComboBoxes = {
        {QStringLiteral("AutoSPD"), ui->AutoSPD},   {QStringLiteral("LowPWR"), ui->LowPWR},
        {QStringLiteral("SampFreq"), ui->SampFreq}, {QStringLiteral("ScanMode"), ui->ScanMode},
        {QStringLiteral("MotorDIR"), ui->MotorDIR},
    };
}

Settings& SettingsDialog::settings()
{
    return currentSettings;
}

// Fields are copied one by one, not through the key maps, so a new parameter needs a line here as
// well as in fillKeyMaps. Device fields left blank or unselected keep their stored values; the
// proxy fields at the end are overwritten even when blank.
void SettingsDialog::applyToSettings(bool force)
{
    if (signalsBlocked() && !force)
        return;
    Settings& s = currentSettings;

    storeNumber(ui->PeriodLineEdit, s.Period);
    storeNumber(ui->PluseLineEdit, s.Pluse);
    storeNumber(ui->Period2LineEdit, s.Period2);
    storeNumber(ui->ALL_Val_LineEdit, s.ALL_Val);
    storeNumber(ui->Sam_Val_LineEdit, s.Sam_Val);
    storeNumber(ui->Exp_Add_Val_LineEdit, s.Exp_Add_Val);
    storeNumber(ui->Exp_Val_LineEdit, s.Exp_Val);
    storeNumber(ui->ValThredlineEdit, s.ValThred);
    storeNumber(ui->Offset_PositionToDistance, s.Offset_PositionToDisatance);
    storeNumber(ui->AngleCorrectForRunPositiveLineEdit, s.AngleCorrectForRunPositive);
    storeFlag(ui->AngleCorrectForRunInversionComboBox, s.AngleCorrectForRunInversion);
    storeIndex(ui->Output2K4K5KComboBox, s.Output2K4K5K);
    storeFlag(ui->AgeingTestingFlagComboBox, s.AgeingTestingFlag);
    storeFlag(ui->Flag_SN_Deal_ComboBox, s.Flag_SN_Deal);
    storeText(ui->CentroidCorrect->text(), s.CentroidCorrect);
    storeIndex(ui->ScanDataProclComboBox, s.SanDataProcol);
    storeIndex(ui->Set_BaudRate_ComboBox, s.SET_BaudRate);
    storeFlag(ui->Flag_GN_Deal_ComboBox, s.Flag_GN_Deal);
    storeNumber(ui->UpThFor153600LineEdit, s.UpThFor153600_Val);
    storeNumber(ui->UpThFor115200LineEdit, s.UpThFor115200_Val);
    storeNumber(ui->UpThFor230400LineEdit, s.UpThFor230400_Val);
    storeFlag(ui->PwrOnUpThresholdAdjComboBox, s.PwrOnUpThresholdAdj);
    storeFlag(ui->FlagAngleCorrectForDistanceLineEdit, s.FlagAngleCorrectForDistance);
    storeNumber(ui->DownThresholdFor115200_Val_LineEdit, s.DownThresholdFor115200_Val);
    storeNumber(ui->AgeingTestNumForReturnTimeStepLineEdit, s.AgeingTestNumForReturnTimeStep);
    storeNumber(ui->AgeingTestNumOfTimeStepLineEdit, s.AgeingTestNumOfTimeStep);

    storeFlag(ui->AutoSPD, s.AutoSPD);
    storeFlag(ui->LowPWR, s.LowPWR);
    storeNumber(ui->DefaultSPD, s.DefaultSPD);
    storeNumber(ui->WorkTHR, s.WorkTHR);
    storeNumber(ui->WorkAD, s.WorkAD);
    storeNumber(ui->IspTHR, s.IspTHR);
    storeNumber(ui->IspAD, s.IspAD);
    storeNumber(ui->MotorPUL, s.MotorPUL);
    storeNumber(ui->MotorAD, s.MotorAD);
    storeIndex(ui->SampFreq, s.SampFreq);
    storeFlag(ui->ScanMode, s.ScanMode);
    storeFlag(ui->MotorDIR, s.MotorDIR);
    // The validator lets a partly typed number stand in the field, so the whole text is matched
    // again here: "12345" leaves the stored serial number unchanged.
    static const QRegularExpression serial(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{15}")));
    if (serial.match(ui->SerialNUM->text()).hasMatch())
        s.SerialNUM = ui->SerialNUM->text();

    storeText(ui->ModelcomboBox->currentText(), s.firmwareModel);
    storeText(ui->VersioncomboBox->currentText(), s.firmwareVersion);
    storeText(ui->firmwarelineEdit->text(), s.firmwarePath);

    s.proxyHost = ui->updateProxyAddress->text();
    // toUShort gives 0 for empty text and for numbers beyond 65535, so "70000" is stored as 0.
    s.proxyPort = ui->updateProxyPort->text().toUShort(nullptr, 10);
    s.proxyUser = ui->updateProxyUserName->text();
    s.proxyPassword = ui->updateProxyPassword->text();
    if (ui->updateUseSystemProxy->isChecked())
        s.proxyType = 1;
    else if (ui->updateUseSpecificProxy->isChecked())
        s.proxyType = 2;
    else
        s.proxyType = 0;
}

QString SettingsDialog::writableDirectory()
{
    // Not the shared temporary folder itself: another user could plant or
    // read the scratch image there.
    QString why;
    const QString folder = QGCFileDownload::privateFolder(&why);
    if (!folder.isEmpty())
        return folder;
    qWarning() << "no private scratch folder:" << why << "- using the program folder";
    return QCoreApplication::applicationDirPath();
}

QString SettingsDialog::updateBaseUrl() const
{
    return baseUrl;
}

void SettingsDialog::setPrompts(std::shared_ptr<DialogPrompts> replacement)
{
    if (replacement)
        prompts = std::move(replacement);
}

void SettingsDialog::setSerialPortLister(std::shared_ptr<SerialPortLister> replacement)
{
    if (replacement)
        portLister = std::move(replacement);
}

// A negative time counts as 0, and 0 makes takeLinkFromAcquisition give up at its first check if
// the acquisition still runs.
void SettingsDialog::setLinkReleaseTimeout(int ms)
{
    linkReleaseTimeout = qMax(0, ms);
}

void SettingsDialog::showMessage(const QString& text)
{
    prompts->showMessage(this, text);
}

bool SettingsDialog::askQuestion(const QString& text)
{
    return prompts->askQuestion(this, text);
}

bool SettingsDialog::askRiskyQuestion(const QString& text)
{
    return prompts->askRiskyQuestion(this, text);
}

// Both flags are needed: waitForUpdateList clears busy in the middle of a dispatch, while
// dispatching stays set to its end.
bool SettingsDialog::operationRunning() const
{
    return busy || dispatching;
}

void SettingsDialog::setProgramReplacementQuery(std::function<bool()> query)
{
    replacingProgram = std::move(query);
}

bool SettingsDialog::refusesUpgradeDuringProgramUpdate()
{
    // Only the firmware page is affected. The query is tested before it is called, because calling
    // an empty std::function throws.
    if (ui->SettingsTable_widget->currentIndex() != 3 || !replacingProgram || !replacingProgram())
        return false;
    showMessage(tr("程序正在更新，更新结束前不能升级固件"));
    return true;
}

// hide() arrives here as setVisible(false). Showing the dialog is allowed even while an operation
// runs.
void SettingsDialog::setVisible(bool visible)
{
    if (!visible && operationRunning())
        return;
    QDialog::setVisible(visible);
}

// accept() and reject() both end in done(), and Escape calls reject(), so this one check covers
// them.
void SettingsDialog::done(int result)
{
    if (operationRunning())
        return;
    QDialog::done(result);
}

// The base handler, which would go through reject(), is not called; an accepted event closes the
// window directly.
void SettingsDialog::closeEvent(QCloseEvent* event)
{
    if (operationRunning())
        event->ignore();
    else
        event->accept();
}

void SettingsDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // The base class has handled the event by now. New texts are set first and the parameter boxes
    // cleared after, so they end with no entry chosen.
    ui->retranslateUi(this);
    clearParameterComboBoxes();
}

// With index -1 in the boxes, applyToSettings keeps the values already in the record and does not
// overwrite them with a first entry.
void SettingsDialog::clearParameterComboBoxes()
{
    for (QComboBox* box : qAsConst(moduleComboBoxes))
        box->setCurrentIndex(-1);
    for (QComboBox* box : qAsConst(baseComboBoxes))
        box->setCurrentIndex(-1);
}

void SettingsDialog::dataConnectionStatusSlot(bool isConnected, QString message, bool isWaiting)
{
    Q_UNUSED(message);
    Q_UNUSED(isWaiting);
    // takeLinkFromAcquisition polls this flag. The report arrives as a queued call, so during that
    // wait it can change only while events are processed.
    acquisitionConnected = isConnected;
}

// Copies only the connection and version fields, so that parameters, firmware choices and runner
// options edited in this dialog survive an update from the main window.
void SettingsDialog::globalSettingsChangedSlot(Settings globalSettings)
{
    currentSettings.model = globalSettings.model;
    currentSettings.portName = globalSettings.portName;
    currentSettings.baudRate = globalSettings.baudRate;
    currentSettings.intensity = globalSettings.intensity;
    currentSettings.heartbeat = globalSettings.heartbeat;
    currentSettings.firmwareMajor = globalSettings.firmwareMajor;
    currentSettings.firmwareMinor = globalSettings.firmwareMinor;
    currentSettings.hardwareVersion = globalSettings.hardwareVersion;
    // If the box is not editable, a model missing from its list leaves the current choice as it
    // is.
    ui->ModelcomboBox->setCurrentText(globalSettings.model);
}

void SettingsDialog::on_SettingsTable_widget_currentChanged(int index)
{
    // This button starts the save of page 1, so it is enabled on that page alone.
    ui->updatetoolButton->setEnabled(index == 1);
}

void SettingsDialog::onpumpEventsSlot(int value)
{
    Q_UNUSED(value);
    QCoreApplication::processEvents();
}

void SettingsDialog::onDriverProgress(unsigned char value)
{
    qDebug() << "driver progress" << value;
    // Values up to 5 request a round of event processing, higher ones are only logged: 5 emits the
    // signal, 6 does not.
    if (value <= 5)
        emit pumpEventsSignal(value);
}

// Comparing addresses is not enough, since a new driver may be allocated where a deleted one was.
// isBound() turns false when the old driver goes, so the two checks together show whether this
// very object is already attached.
void SettingsDialog::bindProgressReceiver(kalmero::KalmeroDriver* driver)
{
    const void* target = &driver->progressSignal;
    if (progressBinding.isBound() && progressBoundTo == target)
        return;
    // Still bound to an older driver object that lives on: leave it first,
    // so that one binding is tracked at a time.
    if (progressBinding.isBound())
        progressBinding.disconnect();
    driver->progressSignal.attach(this, &SettingsDialog::onDriverProgress, &progressBinding);
    progressBoundTo = target;
}

// ---- The OK dispatcher ----------------------------------------------------

void SettingsDialog::on_updatetoolButton_clicked()
{
    // Checked before the action is changed; otherwise a click handled during a running dispatch
    // could turn its read into a save.
    if (operationRunning())
        return;
    // 0 makes the page action a save. finishDispatch sets it back to 1, so a later plain OK reads
    // again.
    baseTabAction = 0;
    on_oktoolButton_clicked();
}

void SettingsDialog::lockControls()
{
    ui->oktoolButton->setEnabled(false);
    ui->updatetoolButton->setEnabled(false);
    ui->SettingsTable_widget->setEnabled(false);
    busy = true;
}

void SettingsDialog::on_oktoolButton_clicked()
{
    // These checks must precede the scope below, whose destructor would otherwise unlock the
    // controls of a dispatch still running.
    if (operationRunning() || refusesUpgradeDuringProgramUpdate())
        return;
    // From here on each return goes through finishDispatch, which gives the controls back.
    const DispatchScope dispatch(*this);
    if (!takeLinkFromAcquisition())
        return;
    const QString& model = currentSettings.model;
    // Decided after the wait, since events handled there may have changed the model. A name
    // containing "K3" or "J9" gives false, another such as "M7" gives true; pages 1 and 2 reset it
    // to false later.
    checkModeFirst = !model.contains(QLatin1String("K3")) && !model.contains(QLatin1String("J9"));
    if (connectDriver())
        runPageAction();
}

// Returns true once the acquisition has reported that it stopped. The time is checked before each
// sleep, so with the default 10000 ms and 200 ms steps it gives up after about 50 rounds, and the
// wait can overrun by one step plus the time the events take.
bool SettingsDialog::takeLinkFromAcquisition()
{
    if (acquisitionConnected)
        emit disconnectSignal(false);
    QCoreApplication::processEvents();
    QElapsedTimer waited;
    waited.start();
    while (acquisitionConnected) {
        if (waited.elapsed() >= linkReleaseTimeout) {
            showMessage(tr("采集未能及时停止，请断开连接后重试"));
            return false;
        }
        QThread::msleep(kReleasePollMs);
        QCoreApplication::processEvents();
    }
    return true;
}

// Creates the driver on first use and keeps a link that is still good, so a port is opened only
// when none is connected. On failure the user has been told the reason before false is returned.
bool SettingsDialog::connectDriver()
{
    if (!kalmero::KalmeroDriver::instance.load())
        kalmero::KalmeroDriver::createInstance();
    kalmero::KalmeroDriver* driver = kalmero::KalmeroDriver::instance.load();
    // The acquisition leaves its port open, but a scanner pulled or swapped
    // since then left one that will never answer: that one is opened afresh.
    driver->dropBrokenLink();
    if (driver->isConnected)
        return true;
    // The string is held in a local so that the pointer from c_str() stays valid during the call.
    const std::string port = currentSettings.portName.toStdString();
    const int result = driver->connect(port.c_str(), static_cast<uint32_t>(currentSettings.baudRate), false);
    // Binding comes before the result is examined, so the receiver is attached even when this
    // attempt fails; repeated calls for the same driver do nothing.
    bindProgressReceiver(driver);
    if (result == 0)
        return true;
    showMessage(PortFailureText::message(PortFailureText::forDriver(driver), currentSettings.portName));
    return false;
}

// The cases are tab positions. Moving or inserting a tab also affects the fixed indexes in the
// constructor, the update button's handling and refusesUpgradeDuringProgramUpdate.
void SettingsDialog::runPageAction()
{
    switch (ui->SettingsTable_widget->currentIndex()) {
    // Unlike pages 1 and 2, this one uses checkModeFirst as the model decided it.
    case 0:
        readModuleConfig();
        break;
    case 1:
        checkModeFirst = false;
        if (baseTabAction == 1)
            readBaseConfig();
        else if (baseTabAction == 0)
            saveBaseConfig();
        break;
    case 2:
        checkModeFirst = false;
        checkVoltage();
        break;
    case 3:
        runFirmwarePage();
        break;
    default:
        break;
    }
}

// A port matches only when it has USB identifiers and both are equal to the refused pair. One that
// is not listed, or has no identifiers, is not refused.
bool SettingsDialog::refusesUpgradePort() const
{
    for (const SerialPortEntry& port : portLister->availablePorts()) {
        if (port.isNamed(currentSettings.portName) && port.hasUsbIds && port.vendorId == kRefusedVendorId
            && port.productId == kRefusedProductId)
            return true;
    }
    return false;
}

// Runs its checks from the cheapest to the final start and leaves at the first that fails. Offline
// uses the images chosen in the file field; online downloads the chosen version, fetching the
// version list first if none is shown.
void SettingsDialog::runFirmwarePage()
{
    const bool offline = ui->offlineradioButton->isChecked();
    if (offline && ui->firmwarelineEdit->text().isEmpty()) {
        showMessage(tr("请选择离线升级固件"));
        return;
    }
    // Brings the record in line with the path shown in the field, so the two checks after it judge
    // the images the user sees.
    if (offline && !takeShownImagePath())
        return;
    if (offline && currentSettings.mImagePath.empty()) {
        showMessage(tr("请选择离线升级固件"));
        return;
    }
    if (offline && !FirmwareUpgrade::imagesReady(currentSettings)) {
        // An earlier upgrade used them up.
        showMessage(tr("请重新选择升级固件"));
        return;
    }
    // The upgrade itself warns about the power, once its images have passed
    // their check.
    if (currentSettings.model.contains(QLatin1String("M7")) && refusesUpgradePort()) {
        showMessage(tr("当前雷达端口不支持升级， 请换到另外一个端口后再升级"));
        return;
    }
    if (offline) {
        startUpgrade();
        return;
    }
    if (!ui->onlineradioButton->isChecked())
        return;
    const QString version = ui->VersioncomboBox->currentText();
    if (!version.isEmpty()) {
        // Leftovers of an earlier choice must go first. A version may have an entry in either map
        // or in both; with both, the one from mImageFiles is queued first.
        pendingDownloads.clear();
        if (mImageFiles.contains(version))
            pendingDownloads.append(mImageFiles.value(version));
        if (pImageFiles.contains(version))
            pendingDownloads.append(pImageFiles.value(version));
        downloadFirmwareFiles();
        return;
    }
    waitForUpdateList();
    // If the box is still empty after the fetch, there is nothing to download and the dispatch
    // simply ends.
    if (!ui->VersioncomboBox->currentText().isEmpty())
        downloadFirmwareFiles();
}

void SettingsDialog::waitForUpdateList()
{
    // Set before the request, because a fetch that ends at once clears it; set afterwards, the
    // loop would wait for an end that has already passed.
    waitingForUpdateList = true;
    // Only busy is cleared for the fetch. dispatching remains set, so closing the dialog and a
    // second OK are still refused.
    busy = false;
    on_updatefirmwaretoolButton_clicked();
    while (waitingForUpdateList) {
        QThread::msleep(kListPollMs);
        // The slots that end the fetch run inside this call; without it the flag could not change
        // and the loop would not end.
        QCoreApplication::processEvents();
    }
    // The fetch is over, the dispatch is not: the list's button comes back
    // with its page when the dispatch ends.
    ui->updatefirmwaretoolButton->setEnabled(true);
    lockControls();
}

// Undoes lockControls and is called from the destructor of DispatchScope. The update button
// returns only on page 1, the same rule as when the tab changes.
void SettingsDialog::finishDispatch()
{
    if (ui->SettingsTable_widget->currentIndex() == 1)
        ui->updatetoolButton->setEnabled(true);
    ui->oktoolButton->setEnabled(true);
    ui->SettingsTable_widget->setEnabled(true);
    // Back to reading, so that a save has to be requested anew through the update button each
    // time.
    baseTabAction = 1;
    busy = false;
    dispatching = false;
}
