// The settings dialog's configuration-mode operations: entering the mode,
// reading the module parameters into the module page, the bootloader baud
// rate and the two hand-overs of the link to a processor's bootloader. They
// run on the GUI thread and process pending events before every command.
#include "SettingsDialog.h"

#include "ConfigExchange.h"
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
using Command = ConfigExchange::Command;

// Steps of the module parameter read on the progress bar.
constexpr int kReadSteps = 4;
// Sends of a command the device refuses before the dialog gives up.
constexpr int kAttempts = 2;

void pumpEvents()
{
    QCoreApplication::processEvents();
}

}  // namespace

bool SettingsDialog::enterConfigMode(QString& message)
{
    configEntryFailure.clear();
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (!driver) {
        configEntryFailure = ConfigExchange::name(checkModeFirst ? Command::ModeSwitch : Command::CompleteEntry);
        return false;
    }
    driver->setTimeout(ConfigExchange::kDeviceTimeoutMs);
    const bool entered =
        checkModeFirst ? switchIntoConfigMode(driver, message) : completeConfigEntry(driver, message);
    if (!entered && configEntryFailure.isEmpty())
        configEntryFailure = ConfigExchange::name(Command::CompleteEntry);
    return entered;
}

// 0xF0 alone, for devices that enter the mode without the switch. Only an
// answer without the device's error text enters.
bool SettingsDialog::completeConfigEntry(KalmeroDriver* driver, QString& message)
{
    pumpEvents();
    const ConfigExchange::Answer entry = ConfigExchange::send(driver, Command::CompleteEntry, kAttempts, pumpEvents);
    if (entry.answered()) {
        deviceMode = ConfigExchange::kConfigurationMode;
        message = QStringLiteral("success");
        return true;
    }
    appendReplyToLog(entry.text);
    return false;
}

// The switch answers the mode it left the device in; a second switch turns
// a mode that was already on back on. 0xF0 completes the entry. Firmware
// that answers the switch with a line has given its answer in that line.
bool SettingsDialog::switchIntoConfigMode(KalmeroDriver* driver, QString& message)
{
    pumpEvents();
    ConfigExchange::Answer mode = ConfigExchange::send(driver, Command::ModeSwitch);
    // The switch reports the mode it leaves, so a lost answer is made good
    // by the next one.
    if (mode.kind == DeviceAnswer::Kind::NoAnswer && mode.text.empty()) {
        pumpEvents();
        mode = ConfigExchange::send(driver, Command::ModeSwitch);
    }
    if (mode.kind == DeviceAnswer::Kind::NoAnswer && !mode.framed)
        return switchIntoConfigModeByText(driver, message, mode.text);
    if (!mode.answered()) {
        configEntryFailure = mode.name();
        return false;
    }
    deviceMode = mode.value;
    if (deviceMode != ConfigExchange::kConfigurationMode) {
        pumpEvents();
        mode = ConfigExchange::send(driver, Command::ModeSwitch);
        if (mode.answered())
            deviceMode = mode.value;
    }
    pumpEvents();
    const ConfigExchange::Answer entry = ConfigExchange::send(driver, Command::CompleteEntry);
    return entry.answered();
}

// Firmware whose switch answers with a line. The mode counts as entered
// only when the line says it is on; a line that says off (the mode was on,
// and the switch turned it off) gets one more switch. firstAnswer: the line
// the framed switch got already, if any.
bool SettingsDialog::switchIntoConfigModeByText(KalmeroDriver* driver, QString& message,
                                                const std::string& firstAnswer)
{
    configEntryFailure = ConfigExchange::name(Command::ModeSwitchText);
    std::string reply = firstAnswer;
    if (reply.empty()) {
        pumpEvents();
        const ConfigExchange::Answer text = ConfigExchange::send(driver, Command::ModeSwitchText);
        if (!text.answered()) {
            message = tr("开启模式失败,请重新插拔设备");
            return false;
        }
        reply = text.text;
    }
    if (DeviceReplyText::saysModeOn(reply)) {
        configEntryFailure.clear();
        return true;
    }
    pumpEvents();
    const ConfigExchange::Answer again = ConfigExchange::send(driver, Command::ModeSwitchText);
    appendReplyToLog(again.text, true);
    if (!again.answered() || !DeviceReplyText::saysModeOn(again.text)) {
        message = tr("开启模式失败,请重新插拔设备");
        return false;
    }
    configEntryFailure.clear();
    return true;
}

// A session that the entry may have opened is closed on every way out; the
// advice joins the message when the device does not show its normal mode.
bool SettingsDialog::leaveConfigMode()
{
    return ConfigModeExit::leave(KalmeroDriver::instance.load(), checkModeFirst, pumpEvents).confirmed;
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
        const bool left = leaveConfigMode();
        showMessage(ConfigModeExit::withAdvice(
            ConfigExchange::withFailedCommands(message, {configEntryFailure}), left));
        return false;
    }
    if (deviceMode != ConfigExchange::kConfigurationMode) {
        ui->progressBar->setValue(0);
        const bool left = leaveConfigMode();
        showMessage(ConfigModeExit::withAdvice(
            ConfigExchange::withFailedCommands(tr("当前非配置模式,请重新插拔设备"), {ConfigExchange::name(Command::ModeSwitch)}),
            left));
        return false;
    }
    busy = true;
    QThread::sleep(1);
    ui->progressBar->setValue(2);

    pumpEvents();
    const ConfigExchange::Answer dump =
        ConfigExchange::send(KalmeroDriver::instance.load(), Command::ModuleParameters, kAttempts, pumpEvents);
    if (dump.answered())
        parseModuleConfig(QString::fromUtf8(dump.text.data(), static_cast<int>(dump.text.size())));

    // The session is closed whether or not the dump came.
    ui->progressBar->setValue(3);
    pumpEvents();
    const bool left = leaveConfigMode();
    ui->progressBar->setValue(kReadSteps);
    // A full bar alone would pass for success.
    if (!dump.answered())
        showMessage(ConfigModeExit::withAdvice(
            ConfigExchange::withFailedCommands(tr("读取模组参数失败"), {dump.name()}), left));
    else if (!left)
        showMessage(ConfigModeExit::powerCycleAdvice());
    return dump.answered();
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
    if (!enterConfigMode(message)) {
        leaveConfigMode();
        return false;
    }
    const ConfigExchange::Answer baud = handOver(Command::BootloaderBaud);
    if (!baud.answered())
        return false;
    // Without a rate the bootloader cannot be reached: no default is guessed.
    const qint32 rate = DeviceReplyText::bootloaderBaud(baud.text);
    if (rate == 0) {
        showMessage(tr("%1 的回复中没有波特率").arg(baud.name()) + QLatin1Char('\n') + tr("请重新插拔设备"));
        return false;
    }
    currentSettings.bootloaderBaud = rate;
    return true;
}

bool SettingsDialog::prepareModuleFlash()
{
    checkModeFirst = false;
    return prepareFlash(Command::ModuleBootloader);
}

bool SettingsDialog::prepareBaseFlash()
{
    return prepareFlash(Command::BaseBootloader);
}

bool SettingsDialog::prepareFlash(ConfigExchange::Command command)
{
    handOverUnknown = false;
    QString message;
    if (!enterConfigMode(message)) {
        leaveConfigMode();
        return false;
    }
    if (command == Command::BaseBootloader)
        qDebug().noquote() << "";
    const ConfigExchange::Answer answer = handOver(command);
    if (!answer.answered())
        return false;
    if (command == Command::BaseBootloader)
        qDebug().noquote() << message;
    appendReplyToLog(answer.text);
    return true;
}

// A command that hands the line to a bootloader. Sent once more only when the
// device refused it: then it is still in its configuration mode, which is
// left. An answer that is lost may be the bootloader's line already: nothing
// more is sent, and handOverUnknown says so.
ConfigExchange::Answer SettingsDialog::handOver(ConfigExchange::Command command)
{
    pumpEvents();
    const ConfigExchange::Answer answer =
        ConfigExchange::send(KalmeroDriver::instance.load(), command, kAttempts, pumpEvents);
    if (answer.answered())
        return answer;
    handOverUnknown = answer.unknown();
    if (answer.kind == DeviceAnswer::Kind::CommandError)
        leaveConfigMode();
    showMessage(ConfigExchange::withFailedCommands(tr("请重新插拔设备"), {answer.name()}));
    return answer;
}

// One reply is one log entry; its own line end would add an empty line, and
// a reply that says nothing adds none.
void SettingsDialog::appendReplyToLog(const std::string& reply, bool removeMaster)
{
    QString text = DeviceReplyText::forLog(reply, removeMaster).trimmed();
    if (!text.isEmpty())
        ui->updatelog->appendPlainText(text);
}
