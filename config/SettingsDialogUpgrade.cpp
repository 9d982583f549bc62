// The settings dialog's firmware upgrade: the flows run in FirmwareUpgrade
// and DeviceVerification; the dialog lends them the upgrade log, the
// progress bar, its prompts, the serial port list and its own device steps.
// Also the download of the chosen version's images before an online upgrade.
#include "SettingsDialog.h"

#include "FirmwareUpgrade.h"
#include "QGCFileDownload.h"
#include "SettingsDialogUpgradeHost.h"
#include "ui_settingsdialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

constexpr int kDownloadPollMs = 200;
// How much longer than the helper's own transfer time-out a download may go
// without any sign before the wait gives up on it.
constexpr int kDownloadGraceMs = 2000;

}  // namespace

bool SettingsDialog::startUpgrade()
{
    // The erase box as it stands now, for every kind of upgrade; the page is
    // locked until the upgrade ends.
    currentSettings.massErase = ui->erasecheckBox->isChecked() ? 1 : 0;
    UpgradeHost host(*this);
    return FirmwareUpgrade(currentSettings, host).start();
}

bool SettingsDialog::downloadFirmwareFiles()
{
    busy = true;
    if (pendingDownloads.isEmpty())
        return false;
    downloadInFlight = false;
    downloadSucceeded = false;
    currentSettings.pImagePending = true;
    currentSettings.mImagePending = true;
    // The downloads take the record's images: the firmware field's path is
    // taken again when an offline upgrade is asked for.
    chosenImagePath.clear();
    // One image at a time, in list order; an image that does not come ends
    // the upgrade before anything is sent to the device.
    while (!pendingDownloads.isEmpty()) {
        const QString name = pendingDownloads.first();
        if (!waitForImageDownload(name))
            return false;
        // Saved under another name (a redirect): it came all the same.
        if (!pendingDownloads.isEmpty() && pendingDownloads.first() == name)
            pendingDownloads.removeFirst();
    }
    return downloadSucceeded && startUpgrade();
}

bool SettingsDialog::waitForImageDownload(const QString& name)
{
    downloader->setKind(QGCFileDownload::KindFile);
    const QString address = QStringLiteral("%1/%2/%3").arg(baseUrl, currentSettings.model, name);
    const QString refusal = refusalOfAddress(address);
    if (!refusal.isEmpty()) {
        showMessage(refusal);
        return false;
    }
    if (!downloader->download(address, false)) {
        // Refused without a word: nothing will answer.
        showMessage(tr("无法下载固件"));
        return false;
    }
    downloadInFlight = true;
    downloadSucceeded = false;
    QElapsedTimer quiet;
    quiet.start();
    qint64 lastValue = ui->progressBar->value();
    const int bound = downloader->transferTimeout() + kDownloadGraceMs;
    while (downloadInFlight) {
        QThread::msleep(kDownloadPollMs);
        QCoreApplication::processEvents();
        if (ui->progressBar->value() != lastValue) {
            lastValue = ui->progressBar->value();
            quiet.restart();
        }
        if (downloadInFlight && quiet.hasExpired(bound)) {
            // The helper reports the cancel, which ends the wait.
            downloader->cancel();
            QCoreApplication::processEvents();
            downloadInFlight = false;
        }
    }
    // onerror has told the user why.
    return downloadSucceeded;
}
