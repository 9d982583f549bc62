// The calibration mode: after a password login the rotate actions turn the
// live picture by quarter degrees, add and remove move the plot's base line,
// and save steps the device's zero angle by the offset set so and stores it.
// Leaving the mode gives every action its normal meaning back and drops an
// offset that was not saved.
#include "MainWindow.h"

#include "KalmeroDriver.h"
#include "LoginForm.h"
#include "Plot.h"
#include "ScanDialog.h"
#include "ScopedDepth.h"
#include "SettingsDialog.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QThread>

#include <initializer_list>
#include <utility>

using kalmero::KalmeroDriver;

namespace {

const char* const kLockedIcon = ":/images/lock.png";
const char* const kUnlockedIcon = ":/images/lock_unlock.png";
// Degrees per rotate action, and base-line height per add or remove.
constexpr double kOffsetStep = 0.25;
constexpr double kBaseLineStep = 100;
// How long a save waits for the picture to show the last steps (the worker's
// own wait for a revolution), looking every so often.
constexpr int kStepsShownTimeoutMs = 2000;
constexpr int kStepsShownPollMs = 10;

// Gives each action its text, and as its tool tip `tip` with the text before
// swapped for the action's own: the lock action's tip, which shows `from`,
// is the template of all of them.
void retitle(QString tip, QString from, std::initializer_list<std::pair<QAction*, QString>> titles)
{
    for (const auto& [action, text] : titles) {
        tip.replace(from, text);
        action->setToolTip(tip);
        action->setText(text);
        from = text;
    }
}

}  // namespace

bool MainWindow::inCalibrationMode() const
{
    return calibrating;
}

void MainWindow::on_actionUnlock_triggered(bool checked)
{
    if (checked)
        enterCalibrationMode();
    else
        leaveCalibrationMode();
}

void MainWindow::enterCalibrationMode()
{
    if (calibrating)
        return;
    if (loginForm->exec() != QDialog::Accepted) {
        Qmeessage(tr("登录密码错误!!!"));
        ui->actionUnlock->setChecked(false);
        return;
    }
    calibrating = true;
    ui->actionUnlock->setObjectName(QStringLiteral("actionlock"));
    ui->actionUnlock->setIcon(QIcon(QString::fromLatin1(kUnlockedIcon)));
    showCalibrationTexts();

    saveActionEnabled = ui->actionSave->isEnabled();
    // Also for the models whose frequency and rotation actions are off.
    for (QAction* action : {ui->actionSave, ui->actionrotate_right, ui->actionrotate_left, ui->actionDis,
                            ui->actionAdd})
        action->setEnabled(true);
}

// Each tool tip is the form's template around the action's new text, derived
// from the lock action's own tip; also after a language change.
void MainWindow::showCalibrationTexts()
{
    retitle(ui->actionUnlock->toolTip(), tr("解锁校准"),
            {{ui->actionUnlock, tr("加锁校准")}, {ui->actionAdd, tr("增加基线")}, {ui->actionDis, tr("减小基线")},
             {ui->actionSave, tr("保存校准")}});
}

void MainWindow::leaveCalibrationMode()
{
    if (!calibrating)
        return;
    calibrating = false;
    ui->actionUnlock->setObjectName(QStringLiteral("actionUnlock"));
    ui->actionUnlock->setIcon(QIcon(QString::fromLatin1(kLockedIcon)));
    retitle(ui->actionUnlock->toolTip(), tr("加锁校准"),
            {{ui->actionUnlock, tr("解锁校准")}, {ui->actionAdd, tr("增加扫描频率")},
             {ui->actionDis, tr("减小扫描频率")}, {ui->actionSave, tr("保存数据")}});

    // An offset that was not saved is dropped.
    baseLine = 0;
    angleOffset = 0;
    picture.forgetSteps();
    plot()->baseLine(0);

    // As it was before the mode: status reports inside it left it alone.
    ui->actionSave->setEnabled(saveActionEnabled);
    loginForm->setUnlocked(false);
    if (modelName.contains(QLatin1String("M7")) || modelName.contains(QLatin1String("R5"))) {
        ui->actionrotate_right->setEnabled(!clockwise);
        ui->actionrotate_left->setEnabled(clockwise);
        return;
    }
    for (QAction* action : {ui->actionrotate_right, ui->actionrotate_left, ui->actionExchange, ui->actionDis,
                            ui->actionAdd})
        action->setEnabled(false);
}

// The display mirrors the azimuth of a counter-clockwise motor, so the sign
// of a step follows the motor: an action turns the picture the same way on
// the screen for both. It shows from the next revolution on, so a step while
// no revolutions come (no stream, or one that has stopped delivering while
// the driver still waits for it) is refused with a word rather than taken
// unseen and stored later.
void MainWindow::turnPicture(bool toTheLeft)
{
    const KalmeroDriver* driver = KalmeroDriver::instance.load();
    if (!connected || !driver || !driver->isScanning() || pictureStandsStill()) {
        Qmeessage(tr("画面已暂停，无法转动：请先连接雷达"));
        return;
    }
    const double step = toTheLeft == clockwise ? -kOffsetStep : kOffsetStep;
    angleOffset += step;
    picture.stepped(step);
}

// Three turns of the measured frequency or, while none is measured, of the
// scanner's own.
bool MainWindow::pictureStandsStill() const
{
    const double measured = frequencyEstimate.mean();
    return picture.standsStill(PictureWatch::Clock::now(), measured > 0 ? measured : currentFrequency.load());
}

// Steps taken just before a save are shown by the next revolution: the save
// waits for it as long as the worker waits for one, with the window alive.
// False when none came.
bool MainWindow::waitForStepsShown()
{
    QElapsedTimer waited;
    waited.start();
    while (picture.unseenSteps() != 0) {
        if (!connected || waited.hasExpired(kStepsShownTimeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kStepsShownPollMs);
        QThread::msleep(kStepsShownPollMs);
    }
    return true;
}

void MainWindow::moveBaseLine(int steps)
{
    baseLine += steps * kBaseLineStep;
    plot()->baseLine(baseLine);
}

void MainWindow::saveCalibration()
{
    // Never a calibration inside another device operation or link action of
    // this thread (the wait below processes events).
    if (deviceOperationRunning() || linkActionDepth > 0)
        return;
    if (angleOffset == 0) {
        Qmeessage(tr("当前矫正角度为零， 无需矫正"));
        return;
    }
    // Its result box is part of it: an update held back by the calibration
    // shows its own box only once this one is closed.
    const ScopedDepth calibration(linkActionDepth);
    if (!waitForStepsShown()) {
        // What the picture never showed is taken back, not stored.
        angleOffset -= picture.unseenSteps();
        picture.forgetSteps();
        Qmeessage(tr("画面已暂停，最后的转动没有显示过，已撤销，未保存：请先连接雷达"));
        return;
    }
    // Leaving the mode meanwhile has dropped the offset.
    if (!calibrating)
        return;
    if (angleOffset == 0) {
        Qmeessage(tr("当前矫正角度为零， 无需矫正"));
        return;
    }
    QString message;
    {
        // Nothing else the event processing inside it starts uses the link.
        const ScopedDepth operation(driverOperationDepth);
        settingsDialog->calibrateAngle(&angleOffset, &message, clockwise);
    }
    angleOffset = 0;
    picture.forgetSteps();
    scanDialog->hide();
    Qmeessage(message);
}

void MainWindow::calibrationStartSlot(int total, int value)
{
    if (scanDialog->isHidden())
        scanDialog->show();
    scanDialog->setText(tr("正在校准零位, 请稍等 ......"));
    scanDialog->setProgress(total, value);
    // The calibration runs on this thread: let the dialog be painted.
    QCoreApplication::processEvents();
}
