// The main window's part in the program's self-update (the run itself is
// ProgramUpdate's), the about box and the two skins.
#include "MainWindow.h"

#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "Plot.h"
#include "PreferenceStore.h"
#include "ScanDialog.h"
#include "SettingsDialog.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStringList>
#include <QTabWidget>

namespace {

const char* const kWhiteBoxSheet = "background:white; color:rgb(0,0,0)";
const char* const kBlackWindowSheet = "background:black";
const char* const kBlueWindowSheet = "background:#0d2261";
constexpr int kUpdatePage = 4;
constexpr int kIdleProgressMaximum = 100;

// An information box of the update with its title and rich text; the
// caller adds the buttons.
void describeNotice(QMessageBox& box, const QString& title, const QString& text)
{
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::RichText);
    box.setText(text);
}

}  // namespace

// ---------------------------------------------------------------- slots

void MainWindow::checkForUpdatesSlot()
{
    programUpdater->check(settingsDialog->updateBaseUrl());
}

void MainWindow::cancleCheckForUpdatesSlot()
{
    programUpdater->cancel();
}

void MainWindow::parseUpdateList(const QString& text)
{
    programUpdater->evaluateList(text);
}

void MainWindow::ondownloadProgress(qlonglong curr, qlonglong total)
{
    programUpdater->downloadProgress(curr, total);
}

void MainWindow::ondownloadFinished(QString remoteFile, QString localFile)
{
    programUpdater->downloadFinished(remoteFile, localFile);
}

void MainWindow::onerror(QString errorMsg)
{
    programUpdater->downloadFailed(errorMsg);
}

void MainWindow::on_actionupdate_triggered()
{
    if (settingsDialog->isVisible())
        return;
    settingsDialog->open();
    if (auto* pages = settingsDialog->findChild<QTabWidget*>(QStringLiteral("SettingsTable_widget")))
        pages->setCurrentIndex(kUpdatePage);
    checkForUpdatesSlot();
}

void MainWindow::on_actionhelp_triggered()
{
    const QStringList lines = {
        tr("Software Version: %1").arg(QCoreApplication::applicationVersion()),
        tr("SDK Version: %1").arg(QString::fromStdString(kalmero::KalmeroDriver::libraryVersion())),
        tr(" Model: ") + modelName.toHtmlEscaped(),
    };
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("about"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box.setStyleSheet(QString::fromLatin1(kWhiteBoxSheet));
    box.setTextFormat(Qt::RichText);
    box.setText(lines.join(QStringLiteral("<br>")));
    prompts.showBox(box);
}

void MainWindow::onaction_black_triggered()
{
    applySkin(PreferenceStore::kDarkBlack, kBlackWindowSheet, QColor(Qt::black));
}

void MainWindow::onaction_blue_triggered()
{
    applySkin(PreferenceStore::kLightBlue, kBlueWindowSheet, QColor(13, 34, 97));
}

void MainWindow::applySkin(const char* name, const char* styleSheet, const QColor& background)
{
    setStyleSheet(QString::fromLatin1(styleSheet));
    plot()->setPlotBackground(QBrush(background, Qt::SolidPattern));
    skin = QString::fromLatin1(name);
    const bool black = skin == QLatin1String(PreferenceStore::kDarkBlack);
    ui->action_black->setChecked(black);
    ui->action_blue->setChecked(!black);
}

// ---------------------------------------------------------------- update host

void MainWindow::processEvents()
{
    QCoreApplication::processEvents();
}

void MainWindow::setCheckEnabled(bool enabled)
{
    if (auto* button = settingsDialog->findChild<QAbstractButton*>(QStringLiteral("checkForUpdates")))
        button->setEnabled(enabled);
}

bool MainWindow::askToUpdate(const QString& title, const QString& text)
{
    QMessageBox box;
    describeNotice(box, title, text);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return prompts.showBox(box) == QMessageBox::Yes;
}

void MainWindow::showNotice(const QString& title, const QString& text)
{
    QMessageBox box;
    describeNotice(box, title, text);
    prompts.showBox(box);
}

void MainWindow::showMessage(const QString& text)
{
    Qmeessage(text);
}

void MainWindow::setProgress(int maximum, int value)
{
    if (auto* bar = settingsDialog->findChild<QProgressBar*>(QStringLiteral("progressBar"))) {
        bar->setMaximum(maximum);
        bar->setValue(value);
    }
}

// A range of 0 to 0 (a download of unknown size) would keep the bar busy.
void MainWindow::resetProgress()
{
    if (auto* bar = settingsDialog->findChild<QProgressBar*>(QStringLiteral("progressBar"))) {
        bar->setRange(0, kIdleProgressMaximum);
        bar->reset();
    }
}

void MainWindow::startDelay(int ms)
{
    stopDelay();
    downloadTimerId = startTimer(ms);
}

void MainWindow::stopDelay()
{
    if (downloadTimerId > 0)
        killTimer(downloadTimerId);
    downloadTimerId = -1;
}

bool MainWindow::deviceWorkRunning()
{
    if (settingsDialog->operationRunning() || driverOperationDepth > 0 || linkActionDepth > 0)
        return true;
    // The frequency control holds its lock for a whole stepping loop.
    if (!frequencyMutex.tryLock())
        return true;
    frequencyMutex.unlock();
    return false;
}

// In the upgrade log, which the user watches during the operations of the
// settings dialog; a modal box would stop the operation until answered. With
// the dialog closed (a calibration, a frequency change from this window) the
// log is out of sight, so a box that waits for nothing says it instead.
void MainWindow::showNote(const QString& text)
{
    if (auto* log = settingsDialog->findChild<QPlainTextEdit*>(QStringLiteral("updatelog")))
        log->appendPlainText(text);
    if (settingsDialog->isVisible())
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("updateNote"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setStyleSheet(QString::fromLatin1(kWhiteBoxSheet));
    box->setIcon(QMessageBox::Information);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
}

void MainWindow::hideNote()
{
    const QList<QMessageBox*> notes = findChildren<QMessageBox*>(QStringLiteral("updateNote"));
    for (QMessageBox* note : notes)
        note->close();
}

// The new program must find the port free: the stream is ended and the port
// closed first. A worker that does not let go in time keeps the port; the new
// program then finds it busy until this one has ended.
bool MainWindow::releaseScanner()
{
    const bool streaming = connected;
    if (!pauseStream())
        return streaming;
    const int state = workerThread->state();
    if (state != MainInterfaceThread::Stopped && state != MainInterfaceThread::Created)
        return streaming;
    kalmero::KalmeroDriver* driver = kalmero::KalmeroDriver::instance.load();
    if (!driver || !driver->isConnected)
        return streaming;
    driver->disconnect();
    return true;
}

// Modal: nothing of this window takes the scanner while the new program starts.
void MainWindow::showHandOver(bool shown)
{
    if (!shown) {
        scanDialog->hide();
        return;
    }
    scanDialog->show();
    scanDialog->setText(tr("正在启动新程序 ......"));
    scanDialog->setProgress(0, -1);
}

void MainWindow::endForNewProgram(const QString& programFile)
{
    saveSettings();
    handedOver = programFile;
    QCoreApplication::quit();
}
