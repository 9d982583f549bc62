// The settings dialog's side of the flash runner: the runner's host (event
// loop, pauses, progress bar, upgrade log, messages), the link to a
// processor's bootloader with the driver object replaced around it, and the
// single-image write into the base processor.
#include "SettingsDialog.h"

#include "DriverReplacement.h"
#include "FirmwareImageCheck.h"
#include "FlashRunner.h"
#include "FlashRunnerHost.h"
#include "KalmeroDriver.h"
#include "PortFailureText.h"
#include "ui_settingsdialog.h"

#include <QCoreApplication>
#include <QThread>

namespace {

using kalmero::KalmeroDriver;

constexpr quint32 kFlashStart = 0x08000000;
// Steps on the progress bar before the runner takes it over, and its end.
constexpr int kLinkSteps = 7;

class DialogFlashHost : public FlashRunnerHost {
public:
    DialogFlashHost(SettingsDialog& dialog, Ui_SettingsDialog& ui, const SettingsDialog::Pause& pause)
        : dialog_(dialog), ui_(ui), pause_(pause)
    {
    }

    void processEvents() override { QCoreApplication::processEvents(); }
    void sleep(int ms) override { pause_(ms); }
    void setProgressMaximum(int maximum) override { ui_.progressBar->setMaximum(maximum); }
    void setProgressValue(int value) override { ui_.progressBar->setValue(value); }
    void appendLog(const QString& line) override { ui_.updatelog->appendPlainText(line); }
    void showMessage(const QString& text) override { dialog_.showMessage(text); }

private:
    SettingsDialog& dialog_;
    Ui_SettingsDialog& ui_;
    const SettingsDialog::Pause& pause_;
};

}  // namespace

void SettingsDialog::setRunnerPause(Pause pause)
{
    runnerPause = pause ? std::move(pause) : Pause([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); });
}

bool SettingsDialog::runFlashOperation(int* stage, bool firstAttempt, const FirmwareImage* image, FlashTarget* target)
{
    int ignored = 0;
    int* reached = stage ? stage : &ignored;
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (!driver) {
        *reached = FlashRunner::StageSetup;
        return false;
    }
    DialogFlashHost host(*this, *ui, runnerPause);
    FlashRunner runner(*driver, currentSettings, host);
    return runner.run(flashOperation, reached, firstAttempt, image, target);
}

void SettingsDialog::prepareFlashJob(const FlashJob& job)
{
    Settings& s = currentSettings;
    flashOperation = job.operation;
    s.startAddress = job.startAddress;
    s.length = job.length;
    s.imageFile = job.imageFile;
    s.massErase = job.massErase ? 1 : 0;
    s.skipErase = 0;
    s.verify = true;
    s.execute = job.execute;
}

// The port reopens for the other framing only with a new driver object.
void SettingsDialog::replaceDriver()
{
    DriverReplacement::replace();
}

bool SettingsDialog::connectBootloaderLink(uint32_t baud)
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const std::string port = currentSettings.portName.toStdString();
    const int result = driver->connect(port.c_str(), baud, true);
    bindProgressReceiver(driver);
    if (result == 0)
        return true;
    showMessage(PortFailureText::message(PortFailureText::forDriver(driver), currentSettings.portName));
    return false;
}

// The device hands the line to the base processor's bootloader; the link
// reopens with the bootloader's framing at `baud`.
bool SettingsDialog::openBaseBootloader(uint32_t baud)
{
    ui->progressBar->setMaximum(kLinkSteps);
    ui->progressBar->setValue(0);
    QCoreApplication::processEvents();
    if (!prepareBaseFlash())
        return false;
    ui->progressBar->setValue(1);
    QCoreApplication::processEvents();
    replaceDriver();
    return connectBootloaderLink(baud);
}

// Back to a new, unconnected driver object: the next user connects it with
// normal framing.
void SettingsDialog::closeBootloaderLink()
{
    replaceDriver();
    ui->progressBar->setValue(FlashRunner::kProgressMaximum);
    QCoreApplication::processEvents();
}

bool SettingsDialog::writeImage()
{
    if (currentSettings.imageFile.empty())
        return false;
    // Checked before the device is handed to its bootloader, which a refusal
    // by the runner would leave it in; the copy checked is what is written.
    FirmwareImage image;
    QString why;
    if (!FirmwareImageCheck::check(QString::fromStdString(currentSettings.imageFile), kFlashStart, &image, &why)) {
        showMessage(why);
        return false;
    }
    FlashJob job;
    job.operation = FlashRunner::Write;
    job.startAddress = kFlashStart;
    job.length = image.size();
    job.imageFile = currentSettings.imageFile;
    prepareFlashJob(job);

    if (!openBaseBootloader(static_cast<uint32_t>(currentSettings.baudRate)))
        return false;
    int stage = 0;
    const bool written = runFlashOperation(&stage, true, &image);
    replaceDriver();
    showMessage(written ? tr("更新固件成功") : tr("更新固件失败"));
    ui->progressBar->setValue(FlashRunner::kProgressMaximum);
    QCoreApplication::processEvents();
    return written;
}
