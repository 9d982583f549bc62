// The firmware update list of the connected model, fetched from the update
// server with the dialog's download helper: the versions the device is
// offered go into the version box (FirmwareUpdateList holds the rule), and a
// dispatch that waits for the list lets the user pick one. Also the helper's
// progress, finished and error reports, for the list and for images.
#include "SettingsDialog.h"

#include "DialogPrompts.h"
#include "FirmwareUpdateList.h"
#include "QGCFileDownload.h"
#include "UpdateAddress.h"
#include "ui_settingsdialog.h"

#include <QFileInfo>
#include <QStringList>

namespace {

constexpr int kIdleProgressMaximum = 100;

}  // namespace

void SettingsDialog::on_updatefirmwaretoolButton_clicked()
{
    if (busy)
        return;
    pendingDownloads.clear();
    ui->updatefirmwaretoolButton->setEnabled(false);
    ui->updatetoolButton->setEnabled(false);
    ui->oktoolButton->setEnabled(false);
    downloader->setKind(QGCFileDownload::KindText);
    busy = true;
    fetchingList = true;
    const QString address = QStringLiteral("%1/%2/update.txt").arg(baseUrl, currentSettings.model);
    const QString refusal = refusalOfAddress(address);
    if (!refusal.isEmpty()) {
        downloadFailed(refusal);
        return;
    }
    if (downloader->download(address, false))
        return;
    // Refused without a word (one still running, a bad address): nothing
    // will answer. A refusal that did report went through onerror already.
    if (fetchingList)
        downloadFailed(tr("无法获取固件列表"));
}

// The fetch is over. A dispatch that waits for it keeps the dialog locked
// and hands it back when it ends itself.
void SettingsDialog::releaseAfterListFetch()
{
    fetchingList = false;
    if (dispatching)
        return;
    busy = false;
    ui->updatefirmwaretoolButton->setEnabled(true);
    ui->updatetoolButton->setEnabled(ui->SettingsTable_widget->currentIndex() == 1);
    ui->oktoolButton->setEnabled(true);
}

void SettingsDialog::getVersion(QString localFile)
{
    FirmwareUpdateList::Device device;
    device.model = currentSettings.model;
    device.major = currentSettings.firmwareMajor;
    device.minorPatch = currentSettings.firmwareMinor;
    device.hardware = currentSettings.hardwareVersion;
    const QVector<FirmwareUpdateList::Offer> offers = FirmwareUpdateList::offers(localFile, device);

    mImageFiles.clear();
    pImageFiles.clear();
    ui->VersioncomboBox->clear();
    QStringList versions;
    for (const FirmwareUpdateList::Offer& offer : offers) {
        versions << offer.version;
        ui->VersioncomboBox->addItem(offer.version);
        ui->onlineradioButton->setChecked(true);
        mImageFiles.insert(offer.version, offer.mImage);
        if (!offer.pImage.isEmpty())
            pImageFiles.insert(offer.version, offer.pImage);
    }
    releaseAfterListFetch();

    if (versions.isEmpty())
        showMessage(tr("当前固件已是最新"));
    else if (waitingForUpdateList)
        chooseVersionToDownload(versions);
    waitingForUpdateList = false;
}

// For the dispatch that waits: the version the user picks queues its images.
void SettingsDialog::chooseVersionToDownload(const QStringList& versions)
{
    bool ok = false;
    const QString choice = prompts->chooseItem(this, tr("可用固件"), tr("版本:"), versions, 0, false, &ok);
    if (!ok || choice.isEmpty())
        return;
    ui->VersioncomboBox->setCurrentText(choice);
    if (mImageFiles.contains(choice))
        pendingDownloads.append(mImageFiles.value(choice));
    if (pImageFiles.contains(choice))
        pendingDownloads.append(pImageFiles.value(choice));
}

void SettingsDialog::ondownloadProgress(qlonglong curr, qlonglong total)
{
    // An unknown size (-1) shows as busy until the download ends.
    ui->progressBar->setRange(0, total < 0 ? 0 : static_cast<int>(total));
    ui->progressBar->setValue(static_cast<int>(curr));
}

// A download of unknown size left the bar busy; it must not stay so.
void SettingsDialog::settleDownloadProgress(bool finished)
{
    if (!finished) {
        resetProgressBar();
    } else if (ui->progressBar->maximum() <= 0) {
        ui->progressBar->setRange(0, kIdleProgressMaximum);
        ui->progressBar->setValue(kIdleProgressMaximum);
    }
}

void SettingsDialog::resetProgressBar()
{
    ui->progressBar->setRange(0, kIdleProgressMaximum);
    ui->progressBar->setValue(0);
}

void SettingsDialog::ondownloadFinished(QString remoteFile, QString localFile)
{
    Q_UNUSED(remoteFile);
    settleDownloadProgress(true);
    if (downloader->kind() == QGCFileDownload::KindText) {
        getVersion(localFile);
        return;
    }
    if (downloader->kind() != QGCFileDownload::KindFile)
        return;
    const QString name = QFileInfo(localFile).fileName();
    pendingDownloads.removeOne(name);
    downloadSucceeded = true;
    downloadInFlight = false;
    if (name.contains(QLatin1String("-M-"))) {
        currentSettings.mImagePath = localFile.toStdString();
        currentSettings.mImagePending = false;
    } else if (name.contains(QLatin1String("-P-"))) {
        currentSettings.pImagePath = localFile.toStdString();
        currentSettings.pImagePending = false;
    }
}

void SettingsDialog::onerror(QString errorMsg)
{
    downloadFailed(errorMsg);
}

// A list or image that will not come: whatever waits for it ends, and the
// dialog comes back unless a dispatch still holds it.
QString SettingsDialog::refusalOfAddress(const QString& address)
{
    // Firmware ends up running on the device: https, plain http only when
    // allowed, never a local path (a FIFO there would block this thread).
    if (!UpdateAddress::isAllowed(address, UpdateAddress::httpAllowed()))
        return tr("固件只通过 https 下载，已拒绝：%1").arg(address);
    return QString();
}

void SettingsDialog::downloadFailed(const QString& message)
{
    downloadSucceeded = false;
    downloadInFlight = false;
    waitingForUpdateList = false;
    settleDownloadProgress(false);
    releaseAfterListFetch();
    showMessage(message);
}
