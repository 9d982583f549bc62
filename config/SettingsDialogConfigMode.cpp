// The settings dialog's configuration-mode operations: entering the mode,
// reading the module parameters into the module page, the bootloader baud
// rate and the two hand-overs of the link to a processor's bootloader. They
// run on the GUI thread and process pending events before every command.
#include "SettingsDialog.h"

#include "ConfigModeExit.h"
#include "DeviceAnswer.h"
#include "DeviceReplyText.h"
#include "KalmeroDriver.h"
#include "ModuleParameterDump.h"
#include "ui_settingsdialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLineEdit>
#include <QThread>

namespace {

using kalmero::KalmeroDriver;

constexpr uint32_t kDeviceTimeoutMs = 2000;
constexpr quint8 kConfigurationMode = 1;
// Steps of the module parameter read on the progress bar.
constexpr int kReadSteps = 4;

void pumpEvents()
{
    QCoreApplication::processEvents();
}

bool answered(DeviceAnswer::Kind answer)
{
    return answer == DeviceAnswer::Kind::Answered;
}

}  // namespace

bool SettingsDialog::enterConfigMode(QString& message)
{
    configEntryFailure.clear();
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (!driver) {
        configEntryFailure = QString::fromLatin1(checkModeFirst ? "0x11" : "0xF0");
        return false;
    }
    driver->setTimeout(kDeviceTimeoutMs);
    const bool entered =
        checkModeFirst ? switchIntoConfigMode(driver, message) : completeConfigEntry(driver, message);
    if (!entered && configEntryFailure.isEmpty())
        configEntryFailure = QStringLiteral("0xF0");
    return entered;
}

// 0xF0 alone, for devices that enter the mode without the switch. Only an
// answer without the device's error text enters; a line that is gone is not
// tried again.
bool SettingsDialog::completeConfigEntry(KalmeroDriver* driver, QString& message)
{
    std::string reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        reply.clear();
        int length = 0;
        pumpEvents();
        const DeviceAnswer::Kind answer =
            DeviceAnswer::ofLine(driver, driver->sendTextCommandF0(reply, length, kDeviceTimeoutMs), reply);
        if (answered(answer)) {
            deviceMode = kConfigurationMode;
            message = QStringLiteral("success");
            return true;
        }
        if (answer == DeviceAnswer::Kind::LineGone)
            break;
    }
    appendReplyToLog(reply);
    return false;
}

// The switch answers the mode it left the device in; a second switch turns
// a mode that was already on back on. 0xF0 completes the entry.
bool SettingsDialog::switchIntoConfigMode(KalmeroDriver* driver, QString& message)
{
    pumpEvents();
    DeviceAnswer::Kind answer = DeviceAnswer::ofResult(driver, driver->switchConfigMode(&deviceMode, kDeviceTimeoutMs));
    if (answer == DeviceAnswer::Kind::NoAnswer) {
        pumpEvents();
        answer = DeviceAnswer::ofResult(driver, driver->switchConfigMode(&deviceMode, kDeviceTimeoutMs));
        if (answer == DeviceAnswer::Kind::NoAnswer)
            return switchIntoConfigModeByText(driver, message);
    }
    if (!answered(answer)) {
        configEntryFailure = QStringLiteral("0x11");
        return false;
    }
    if (deviceMode != kConfigurationMode) {
        pumpEvents();
        driver->switchConfigMode(&deviceMode, kDeviceTimeoutMs);
    }
    std::string reply;
    int length = 0;
    pumpEvents();
    const int result = driver->sendTextCommandF0(reply, length, kDeviceTimeoutMs);
    return answered(DeviceAnswer::ofLine(driver, result, reply));
}

// Firmware that answers the switch with a line of text. The framed attempts
// before gave up in the middle of such lines; what is left of them would be
// read as the answer here.
bool SettingsDialog::switchIntoConfigModeByText(KalmeroDriver* driver, QString& message)
{
    configEntryFailure = QStringLiteral("0x11");
    driver->discardInput();
    std::string reply;
    int length = 0;
    pumpEvents();
    if (!answered(DeviceAnswer::ofLine(driver, driver->switchConfigModeText(reply, length, kDeviceTimeoutMs), reply))) {
        message = tr("开启模式失败,请重新插拔设备");
        return false;
    }
    if (QString::fromUtf8(reply.data(), static_cast<int>(reply.size())).contains(QLatin1String("Master"))) {
        configEntryFailure.clear();
        return true;
    }
    reply.clear();
    length = 0;
    pumpEvents();
    const int result = driver->switchConfigModeText(reply, length, kDeviceTimeoutMs);
    appendReplyToLog(reply, true);
    if (DeviceAnswer::ofLine(driver, result, reply) == DeviceAnswer::Kind::CommandError)
        return false;
    configEntryFailure.clear();
    return true;
}

bool SettingsDialog::readModuleConfig()
{
    ui->progressBar->setMaximum(kReadSteps);
    ui->progressBar->setValue(0);
    // Shown when the entry fails without a text of its own.
    QString message = tr("开启模式失败,请重新插拔设备");
    const bool entered = enterConfigMode(message);
    ui->progressBar->setValue(1);
    if (!entered) {
        ui->progressBar->setValue(0);
        showMessage(message);
        return false;
    }
    if (deviceMode != kConfigurationMode) {
        showMessage(tr("当前非配置模式,请重新插拔设备"));
        ui->progressBar->setValue(0);
        return false;
    }
    busy = true;
    QThread::sleep(1);
    ui->progressBar->setValue(2);

    std::string dump;
    const bool read = sendTextCommandTwice(&KalmeroDriver::readModuleParameters, dump);
    if (read)
        parseModuleConfig(QString::fromUtf8(dump.data(), static_cast<int>(dump.size())));

    // The session is closed whether or not the dump came.
    ui->progressBar->setValue(3);
    pumpEvents();
    const bool left = ConfigModeExit::leave(KalmeroDriver::instance.load(), checkModeFirst, pumpEvents).confirmed;
    ui->progressBar->setValue(kReadSteps);
    // A full bar alone would pass for success.
    if (!read)
        showMessage(ConfigModeExit::withAdvice(tr("读取模组参数失败"), left));
    else if (!left)
        showMessage(ConfigModeExit::powerCycleAdvice());
    return read;
}

void SettingsDialog::parseModuleConfig(const QString& dump)
{
    for (const ModuleParameterDump::Entry& entry : ModuleParameterDump::parse(dump)) {
        if (QLineEdit* edit = moduleLineEdits.value(entry.key))
            edit->setText(entry.value);
        if (QComboBox* box = moduleComboBoxes.value(entry.key))
            box->setCurrentIndex(ModuleParameterDump::comboIndex(entry.value));
    }
}

bool SettingsDialog::readBootloaderBaud()
{
    checkModeFirst = false;
    QString message;
    if (!enterConfigMode(message))
        return false;
    std::string reply;
    if (!sendTextCommandTwice(&KalmeroDriver::requestBootloaderBaud, reply)) {
        showMessage(tr("请重新插拔设备"));
        return false;
    }
    currentSettings.bootloaderBaud = DeviceReplyText::bootloaderBaud(reply);
    return true;
}

bool SettingsDialog::prepareModuleFlash()
{
    checkModeFirst = false;
    QString message;
    if (!enterConfigMode(message))
        return false;
    std::string reply;
    if (!sendTextCommandTwice(&KalmeroDriver::enterBootloader, reply)) {
        showMessage(tr("请重新插拔设备"));
        return false;
    }
    appendReplyToLog(reply);
    return true;
}

bool SettingsDialog::prepareBaseFlash()
{
    QString message;
    if (!enterConfigMode(message))
        return false;
    qDebug().noquote() << "";
    std::string reply;
    if (!sendTextCommandTwice(&KalmeroDriver::enterBaseBootloader, reply)) {
        showMessage(tr("请重新插拔设备"));
        return false;
    }
    qDebug().noquote() << message;
    appendReplyToLog(reply);
    return true;
}

// A text command sent once more when the device does not carry it out (no
// answer, or its error text); reply holds the line of the attempt that
// succeeded. A line that is gone is not tried again.
bool SettingsDialog::sendTextCommandTwice(TextCommand command, std::string& reply)
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (!driver)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        reply.clear();
        int length = 0;
        pumpEvents();
        const int result = (driver->*command)(reply, length, kDeviceTimeoutMs);
        const DeviceAnswer::Kind answer = DeviceAnswer::ofLine(driver, result, reply);
        if (answered(answer))
            return true;
        if (answer == DeviceAnswer::Kind::LineGone)
            return false;
    }
    return false;
}

// One reply is one log entry; its own line end would add an empty line, and
// a reply that says nothing adds none.
void SettingsDialog::appendReplyToLog(const std::string& reply, bool removeMaster)
{
    QString text = DeviceReplyText::forLog(reply, removeMaster);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!text.isEmpty())
        ui->updatelog->appendPlainText(text);
}
