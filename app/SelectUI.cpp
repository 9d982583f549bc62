#include "SelectUI.h"

#include "AppResources.h"
#include "DeviceInfoText.h"
#include "KalmeroDriver.h"
#include "ModelTable.h"
#include "PortFailureText.h"
#include "PortList.h"
#include "PreferenceStore.h"
#include "Serial.h"
#include "ui_SelectUI.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QLibraryInfo>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QTranslator>

#include <algorithm>

using kalmero::KalmeroDriver;

namespace {

constexpr uint32_t kReplyTimeoutMs = 2000;
// Pixels between the size grip and the buttons.
constexpr int kGripGap = 2;

const char* const kChineseFile = ":/chinese.qm";
const char* const kEnglishFile = ":/english.qm";
const char* const kChineseIcon = ":/images/chinese.png";
const char* const kEnglishIcon = ":/images/english.png";
// Qt's own Chinese texts, in Qt's translations folder.
const char* const kQtChineseCatalogue = "qtbase_zh_CN";

const char* const kDarkBlackSheet = "background:black; color:rgb(255,255,255)";
const char* const kLightBlueSheet = "background:#0d2261; color:rgb(255,255,255)";
// Like every other message box of the program: green on grey was hard to read.
const char* const kQuestionSheet = "background:white; color:rgb(0,0,0)";

// Menu texts, translated where they are shown.
const char* const kChineseItem = QT_TRANSLATE_NOOP("SelectUI", "中文");
const char* const kEnglishItem = QT_TRANSLATE_NOOP("SelectUI", "英文");
const char* const kLightBlueItem = QT_TRANSLATE_NOOP("SelectUI", "浅蓝色");
const char* const kDarkBlackItem = QT_TRANSLATE_NOOP("SelectUI", "深黑");

// The source text a menu action was made from, so that it can be translated
// again after a language switch.
const char* const kSourceProperty = "sourceText";

// The device reports its power-off protection as one byte, 0 = on.
bool protectionOn(uint8_t state)
{
    return state == 0;
}

void configureBox(QMessageBox& box)
{
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box.setModal(true);
    box.setStyleSheet(QString::fromLatin1(kQuestionSheet));
}

}  // namespace

SelectUI::SelectUI(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SelectUI>()),
      prompt_([](QMessageBox& box) { return box.exec(); })
{
    initAppResources();
    ui->setupUi(this);

    configureBox(messageBox);
    messageBox.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    messageBox.setDefaultButton(QMessageBox::Yes);

    initForm();
}

SelectUI::~SelectUI() = default;

// ---------------------------------------------------------------- choices

QString SelectUI::portName() const
{
    return ui->portcomboBox->currentText();
}

QString SelectUI::modelName() const
{
    return ui->modelcomboBox->currentText();
}

int SelectUI::baudRate() const
{
    return ModelTable::baudRateForIndex(ui->modelcomboBox->currentIndex());
}

bool SelectUI::intensityMode() const
{
    return ModelTable::intensityForIndex(ui->modelcomboBox->currentIndex());
}

bool SelectUI::heartbeatChecked() const
{
    return ui->heartBeatcheckBox->isChecked();
}

QString SelectUI::language() const
{
    return currentLanguage;
}

QString SelectUI::skin() const
{
    return currentSkin;
}

void SelectUI::setHeartbeatChecked(bool checked)
{
    ui->heartBeatcheckBox->setChecked(checked);
}

void SelectUI::setModelName(const QString& model)
{
    ui->modelcomboBox->setCurrentText(model);
}

void SelectUI::setPrompt(Prompt prompt)
{
    prompt_ = std::move(prompt);
}

// ---------------------------------------------------------------- form

void SelectUI::initForm()
{
    setProperty("form", true);
    setProperty("canMove", true);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);

    ui->labTitle->setText(QString());
    setWindowTitle(QStringLiteral("KALMRO"));
    keepClearOfSizeGrip();

    // setStyle does not take the style over. Parented to the dialog after
    // the form's widgets, it is deleted after them.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        fusion->setParent(this);
        setStyle(fusion);
    }

    ui->portcomboBox->clear();
    ui->portcomboBox->addItems(PortList::availablePorts());

    translator = new QTranslator(QCoreApplication::instance());
    qtTranslator = new QTranslator(QCoreApplication::instance());

    ui->LanguagetoolButton->setFocusPolicy(Qt::NoFocus);
    ui->LanguagetoolButton->setPopupMode(QToolButton::InstantPopup);

    currentLanguage = QString::fromLatin1(PreferenceStore::kChinese);
    currentSkin = QString::fromLatin1(PreferenceStore::kLightBlue);
    loadSettings();

    const bool chinese = currentLanguage == QLatin1String(PreferenceStore::kChinese);
    const bool english = currentLanguage == QLatin1String(PreferenceStore::kEnglish);
    QAction* chineseAction = addMenuAction(ui->LanguagetoolButton, kChineseItem, chinese);
    chineseAction->setIcon(QIcon(QString::fromLatin1(kChineseIcon)));
    connect(chineseAction, &QAction::triggered, this, &SelectUI::changeLanguage);
    QAction* englishAction = addMenuAction(ui->LanguagetoolButton, kEnglishItem, english);
    englishAction->setIcon(QIcon(QString::fromLatin1(kEnglishIcon)));
    connect(englishAction, &QAction::triggered, this, &SelectUI::changeLanguage);

    ui->btnMenu->setFocusPolicy(Qt::NoFocus);
    ui->btnMenu->setPopupMode(QToolButton::InstantPopup);
    const bool lightBlue = currentSkin == QLatin1String(PreferenceStore::kLightBlue);
    const bool darkBlack = currentSkin == QLatin1String(PreferenceStore::kDarkBlack);
    connect(addMenuAction(ui->btnMenu, kLightBlueItem, lightBlue), &QAction::triggered, this, &SelectUI::changeStyle);
    connect(addMenuAction(ui->btnMenu, kDarkBlackItem, darkBlack), &QAction::triggered, this, &SelectUI::changeStyle);
}

// The size grip sits on top of the bottom right corner, where the OK button
// is: the buttons' layout keeps that corner free.
void SelectUI::keepClearOfSizeGrip()
{
    const auto* grip = findChild<QSizeGrip*>();
    if (!grip)
        return;
    const QSize size = grip->sizeHint();
    QMargins margins = ui->gridLayout->contentsMargins();
    margins.setRight(std::max(margins.right(), size.width() + kGripGap));
    margins.setBottom(std::max(margins.bottom(), size.height() + kGripGap));
    ui->gridLayout->setContentsMargins(margins);
}

QAction* SelectUI::addMenuAction(QToolButton* button, const char* source, bool checked)
{
    auto* action = new QAction(tr(source), this);
    action->setProperty(kSourceProperty, QString::fromUtf8(source));
    action->setCheckable(true);
    action->setChecked(checked);
    button->addAction(action);
    return action;
}

void SelectUI::retranslateMenus()
{
    for (QToolButton* button : {ui->LanguagetoolButton, ui->btnMenu}) {
        for (QAction* action : button->actions()) {
            const QByteArray source = action->property(kSourceProperty).toString().toUtf8();
            if (!source.isEmpty())
                action->setText(tr(source.constData()));
        }
    }
}

void SelectUI::installTranslator()
{
    // Installing the same translator again would list it twice; taking it out
    // first also tells every window that the language changed.
    QCoreApplication::removeTranslator(translator);
    QCoreApplication::installTranslator(translator);
    ui->retranslateUi(this);
}

void SelectUI::applyLanguage(const QString& language)
{
    const char* file = nullptr;
    const char* icon = nullptr;
    if (language == QLatin1String(PreferenceStore::kChinese)) {
        file = kChineseFile;
        icon = kChineseIcon;
    } else if (language == QLatin1String(PreferenceStore::kEnglish)) {
        file = kEnglishFile;
        icon = kEnglishIcon;
    } else {
        return;
    }
    if (!translator->load(QString::fromLatin1(file)))
        qDebug() << "cannot load the translation" << file;
    applyQtTranslation(file == kChineseFile);
    currentLanguage = language;
    ui->LanguagetoolButton->setIcon(QIcon(QString::fromLatin1(icon)));
}

void SelectUI::applyQtTranslation(bool chinese)
{
    // Taken out on every switch, so that English shows Qt's own English texts.
    QCoreApplication::removeTranslator(qtTranslator);
    if (!chinese)
        return;
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (!qtTranslator->load(QString::fromLatin1(kQtChineseCatalogue), folder)) {
        qDebug() << "cannot load Qt's Chinese translation from" << folder;
        return;
    }
    QCoreApplication::installTranslator(qtTranslator);
}

void SelectUI::applySkin()
{
    if (currentSkin == QLatin1String(PreferenceStore::kDarkBlack)) {
        setStyleSheet(QString::fromLatin1(kDarkBlackSheet));
        return;
    }
    currentSkin = QString::fromLatin1(PreferenceStore::kLightBlue);
    setStyleSheet(QString::fromLatin1(kLightBlueSheet));
}

void SelectUI::applyStoredChoices(int index, const QString& port)
{
    // An index outside the list leaves no model selected.
    ui->modelcomboBox->setCurrentIndex(index);
    ui->heartBeatcheckBox->setChecked(false);
    const int portIndex = ui->portcomboBox->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!port.isEmpty() && portIndex >= 0)
        ui->portcomboBox->setCurrentIndex(portIndex);
}

void SelectUI::loadSettings()
{
    const PreferenceStore::Choices stored = PreferenceStore::read();
    currentLanguage = stored.language;
    currentSkin = stored.skin;

    // Any other language keeps its name but loads no translation.
    applyLanguage(currentLanguage);
    installTranslator();
    applySkin();
    applyStoredChoices(stored.index, stored.port);
}

void SelectUI::changeLanguage(bool trig)
{
    Q_UNUSED(trig);
    auto* trigger = qobject_cast<QAction*>(sender());
    if (!trigger)
        return;
    const QString text = trigger->text();
    if (text == tr(kChineseItem) || text == tr("Chinese"))
        applyLanguage(QString::fromLatin1(PreferenceStore::kChinese));
    else if (text == tr(kEnglishItem) || text == tr("English"))
        applyLanguage(QString::fromLatin1(PreferenceStore::kEnglish));
    installTranslator();

    for (QAction* action : ui->LanguagetoolButton->actions())
        action->setChecked(false);
    retranslateMenus();
    trigger->setChecked(true);

    // The form was rebuilt in the new language: back to the stored choices.
    const PreferenceStore::Choices stored = PreferenceStore::read();
    applyStoredChoices(stored.index, stored.port);
}

void SelectUI::changeStyle()
{
    auto* trigger = qobject_cast<QAction*>(sender());
    if (!trigger)
        return;
    const QString text = trigger->text();
    for (QAction* action : ui->btnMenu->actions())
        action->setChecked(false);
    if (text == tr(kDarkBlackItem) || text == tr("darkblack")) {
        currentSkin = QString::fromLatin1(PreferenceStore::kDarkBlack);
        applySkin();
    } else if (text == tr(kLightBlueItem) || text == tr("lightblue")) {
        currentSkin = QString::fromLatin1(PreferenceStore::kLightBlue);
        applySkin();
    }
    trigger->setChecked(true);
}

void SelectUI::refreshPortList()
{
    ui->portcomboBox->clear();
    ui->portcomboBox->addItems(PortList::availablePorts());
}

void SelectUI::on_portcomboBox_clicked()
{
    refreshPortList();
}

// ---------------------------------------------------------------- probe

KalmeroDriver* SelectUI::driver()
{
    return KalmeroDriver::instance.load();
}

bool SelectUI::ask(const QString& text, const QString& informativeText)
{
    messageBox.setText(text);
    messageBox.setInformativeText(informativeText);
    return prompt_(messageBox) == QMessageBox::Yes;
}

void SelectUI::on_okBtn_clicked()
{
    if (portName().isEmpty())
        return;
    ui->okBtn->setEnabled(false);
    const bool probed = runProbe();
    if (probed)
        accept();
    ui->okBtn->setEnabled(true);
}

bool SelectUI::runProbe()
{
    for (;;) {
        if (!connectDevice())
            return false;
        driver()->setIntensityMode(intensityMode());
        const Health health = readHealth();
        // A device that does not answer at all is named with its port: the
        // wrong port or model is the usual cause, or a port that was lost.
        const QString healthFailure =
            health == Health::Silent ? exchangeFailureText() : tr("雷达设备连接出现意外错误.");
        if (health != Health::Good && !ask(healthFailure, tr("是否继续?"))) {
            giveUp(true);
            return false;
        }
        if (readDeviceInfo())
            break;
        const QString failure = exchangeFailureText();
        // The port is not held while the user decides: another scanner may be
        // plugged in meanwhile, and a retry opens the port of that name again.
        driver()->releasePort();
        messageBox.setDefaultButton(QMessageBox::No);
        if (!ask(failure, tr("是否重试"))) {
            giveUp(false);
            return false;
        }
    }

    if (ModelTable::hasFrequencyAndProtection(deviceModel)) {
        readScanFrequency();
        reconcileProtection();
    }
    if (ModelTable::hasMotorDirection(deviceModel))
        clockwise = readMotorDirection();
    if (modelName() != deviceModel)
        ui->modelcomboBox->setCurrentText(deviceModel);
    return true;
}

bool SelectUI::connectDevice()
{
    for (;;) {
        if (!driver())
            KalmeroDriver::createInstance();
        const QByteArray port = portName().toUtf8();
        if (driver()->connect(port.constData(), static_cast<uint32_t>(baudRate()), false) == 0)
            return true;
        if (!ask(PortFailureText::message(PortFailureText::forDriver(driver()), portName()), tr("是否继续?"))) {
            giveUp(false);
            return false;
        }
    }
}

void SelectUI::giveUp(bool disconnectFirst)
{
    // The main window, which stores every choice, is never reached; the
    // language and skin chosen here are kept for the next start all the same.
    PreferenceStore::writeLook(currentLanguage, currentSkin);
    KalmeroDriver::destroyInstance(disconnectFirst);
    QCoreApplication::quit();
}

bool SelectUI::checkHealth()
{
    return readHealth() == Health::Good;
}

SelectUI::Health SelectUI::readHealth()
{
    KalmeroDriver* device = driver();
    if (!device)
        return Health::Silent;
    device_health health{};
    const int result = device->getHealth(&health, kReplyTimeoutMs);
    if (result != 0) {
        qDebug("Error, cannot retrieve KALMERO health code: %d", result);
        return Health::Silent;
    }
    const uint8_t status = health.status;
    qDebug("[KALMERO] running correctly ! The health status:%s", status == 0 ? "good" : "bad");
    if (status == 2) {
        qDebug("Error, [KALMERO] internal error detected. Please reboot the device to retry.");
        return Health::Faulty;
    }
    return Health::Good;
}

// Asked right after the exchange failed, while the port is still open.
QString SelectUI::exchangeFailureText() const
{
    KalmeroDriver* device = driver();
    const serial::LinkState state = device ? device->checkLink() : serial::LinkState::Working;
    return PortFailureText::message(PortFailureText::afterFailedExchange(state), portName());
}

bool SelectUI::readDeviceInfo()
{
    KalmeroDriver* device = driver();
    if (!device)
        return false;
    device_info info{};
    if (device->getDeviceInfo(&info, kReplyTimeoutMs) != 0) {
        qDebug("[KALMERO] get DeviceInfo Error");
        return false;
    }
    deviceModel = ModelTable::nameForCode(info.model);
    if (ModelTable::readsSamplingRate(info.model)) {
        uint8_t code = 0;
        // A failed query keeps the code from before instead of an unread byte.
        if (device->getSamplingRate(&code, kReplyTimeoutMs) == 0)
            rateCode = code;
    }
    const uint16_t firmware = info.firmware;
    firmwareMajor = static_cast<uint8_t>(firmware >> 8);
    firmwareMinor = static_cast<uint8_t>(firmware & 0xFF);
    hardwareVersion = info.hardware;

    const QString serial = DeviceInfoText::serialText(info);
    qDebug("[KALMERO] Connection established:");
    qDebug("Firmware version: %u.%u.%u", unsigned(DeviceInfoText::major(info)), unsigned(DeviceInfoText::minor(info)),
           unsigned(DeviceInfoText::patch(info)));
    qDebug("Hardware version: %u", unsigned(hardwareVersion));
    qDebug("Model: %s", qPrintable(deviceModel));
    qDebug("Serial: %s", qPrintable(serial));

    infoText = DeviceInfoText::infoText(deviceModel, info);
    return true;
}

bool SelectUI::readScanFrequency()
{
    KalmeroDriver* device = driver();
    if (!device)
        return false;
    uint32_t frequencyX100 = 0;
    if (device->getScanFrequency(&frequencyX100, kReplyTimeoutMs) != 0 &&
        device->getScanFrequency(&frequencyX100, kReplyTimeoutMs) != 0)
        return false;
    frequency = frequencyX100 / 100.0;
    return true;
}

bool SelectUI::readMotorDirection()
{
    KalmeroDriver* device = driver();
    if (!device)
        return true;
    uint8_t direction = 0;
    if (device->getMotorDirection(&direction, kReplyTimeoutMs) != 0 &&
        device->getMotorDirection(&direction, kReplyTimeoutMs) != 0) {
        // Unknown: the scanners leave the factory turning clockwise.
        qDebug("[KALMERO] cannot read the motor direction");
        return true;
    }
    return direction == 0;
}

std::optional<bool> SelectUI::probeProtection()
{
    // The device has no query: toggling twice leaves it as it was and the
    // second answer is its state.
    KalmeroDriver* device = driver();
    if (!device)
        return std::nullopt;
    uint8_t first = 0;
    uint8_t second = 0;
    const int firstResult = device->toggleHeartbeat(&first, kReplyTimeoutMs);
    if (device->toggleHeartbeat(&second, kReplyTimeoutMs) == 0)
        return protectionOn(second);
    // Only the first answer came: before that toggle the state was the other one.
    if (firstResult == 0)
        return !protectionOn(first);
    return std::nullopt;
}

bool SelectUI::queryPowerOffProtection()
{
    // Unknown counts as off: the box then decides whether it is switched on.
    return probeProtection().value_or(false);
}

bool SelectUI::setPowerOffProtection(bool wanted)
{
    KalmeroDriver* device = driver();
    if (!device)
        return false;
    uint8_t state = 0;
    if (device->toggleHeartbeat(&state, kReplyTimeoutMs) != 0)
        return false;
    if (protectionOn(state) != wanted && device->toggleHeartbeat(&state, kReplyTimeoutMs) != 0)
        return false;
    if (protectionOn(state) != wanted)
        return false;
    device->setHeartbeatEnabled(wanted);
    return true;
}

void SelectUI::reconcileProtection()
{
    const bool deviceOn = queryPowerOffProtection();
    const bool boxOn = heartbeatChecked();
    bool wanted = deviceOn;
    if (deviceOn != boxOn) {
        const QString on = tr("开启");
        const QString off = tr("关闭");
        messageBox.setDefaultButton(QMessageBox::No);
        const QString question =
            tr("当前雷达默认掉电保护功能是%1.是否确定%2?").arg(deviceOn ? on : off, deviceOn ? off : on);
        if (ask(question, QString()))
            wanted = boxOn;
        else
            setHeartbeatChecked(deviceOn);
    }
    // Protection off on a device that has it off needs no exchange; protection
    // on is confirmed so that the driver keeps the device alive.
    if (!wanted && !deviceOn)
        return;
    if (!setPowerOffProtection(wanted))
        reportProtectionFailure();
}

void SelectUI::reportProtectionFailure()
{
    // The box and the driver must show what the device really does, or the
    // first connect would act on a state the device does not have.
    const std::optional<bool> state = probeProtection();
    QString detail;
    if (state) {
        setHeartbeatChecked(*state);
        driver()->setHeartbeatEnabled(*state);
        detail = tr("当前雷达掉电保护功能是%1.").arg(*state ? tr("开启") : tr("关闭"));
    } else {
        detail = tr("无法读取雷达掉电保护功能的状态.");
    }
    qDebug("[KALMERO] power-off protection change failed");

    QMessageBox notice;
    configureBox(notice);
    notice.setIcon(QMessageBox::Warning);
    notice.setStandardButtons(QMessageBox::Ok);
    notice.setText(tr("设置雷达掉电保护功能失败."));
    notice.setInformativeText(detail);
    prompt_(notice);
}
