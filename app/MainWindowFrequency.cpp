// The scanner's motor settings from the main window: the scan frequency, which
// the frequency control moves toward the frequency dialog's value in steps,
// the sampling rate and the direction of rotation.
#include "MainWindow.h"

#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "Plot.h"
#include "RateLabel.h"
#include "SampleRateDialog.h"
#include "ScanDialog.h"
#include "ScopedDepth.h"
#include "SettingsDialog.h"
#include "ui_MainWindow.h"
#include "ui_SampleRateDialog.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTimerEvent>

#include <cmath>
#include <cstdlib>
#include <mutex>

using kalmero::KalmeroDriver;

namespace {

// All differences are in hundredths of a hertz, the device's own unit, so that
// no floating-point residue decides whether a step is sent.
// Closer than this is on target (0.095 Hz).
constexpr int kOnTargetX100 = 10;
// From this difference on the steps are 1 Hz, below it 0.1 Hz (0.95 Hz).
constexpr int kCoarseX100 = 95;
// Replies equal to the previous one that a stepping loop tolerates.
constexpr int kRepeatsTolerated = 5;
// Failed or unanswered steps in a row after which a stepping loop gives up.
constexpr int kFailuresTolerated = 3;
// The highest sampling-rate code; the codes cycle 0, 1, 2, 0.
constexpr int kLastRateCode = 2;

using FrequencyStep = int (KalmeroDriver::*)(uint32_t*, uint32_t);

}  // namespace

KalmeroDriver* MainWindow::takeLink()
{
    if (!pauseStream())
        return nullptr;
    const KalmeroDriver* before = KalmeroDriver::instance.load();
    const bool linkWasOpen = before && before->isConnected;
    if (!openPort())
        return nullptr;
    // A port opened afresh may have another scanner behind it.
    if (!linkWasOpen)
        forgetFrequency();
    return KalmeroDriver::instance.load();
}

// Nothing is known of the scanner behind a fresh link: the frequency control
// leaves it alone until its frequency has been read.
void MainWindow::forgetFrequency()
{
    currentFrequency = 0;
}

// ---------------------------------------------------------------- actions

void MainWindow::on_actionAdd_triggered()
{
    if (inCalibrationMode())
        moveBaseLine(1);
    else
        openFrequencyDialog();
}

void MainWindow::on_actionDis_triggered()
{
    if (inCalibrationMode())
        moveBaseLine(-1);
    else
        openFrequencyDialog();
}

void MainWindow::openFrequencyDialog()
{
    if (inCalibrationMode())
        return;
    const ScopedDepth action(linkActionDepth);
    KalmeroDriver* driver = takeLink();
    if (!driver)
        return;
    // The dialog opens on the frequency the scanner has now, read from it:
    // what the window knew may be another scanner's, or none.
    if (hasFrequencyControl() && !readDeviceFrequency(driver))
        return;
    sampleRateDialog->show();
}

// A device at the frequency the window knew keeps the dialog's target (a
// change the control has not finished goes on); any other frequency becomes
// the target, so that the dialog shows what the scanner does.
bool MainWindow::readDeviceFrequency(KalmeroDriver* driver)
{
    uint32_t frequencyX100 = 0;
    if (driver->getScanFrequency(&frequencyX100, kReplyTimeoutMs) != 0
        && driver->getScanFrequency(&frequencyX100, kReplyTimeoutMs) != 0) {
        Qmeessage(tr("雷达异常"));
        return false;
    }
    if (static_cast<int>(frequencyX100) != currentFrequencyX100())
        adoptFrequency(frequencyX100 / 100.0);
    return true;
}

void MainWindow::on_actionExchange_triggered()
{
    const ScopedDepth action(linkActionDepth);
    KalmeroDriver* driver = takeLink();
    if (!driver)
        return;
    uint8_t code = 0;
    if (driver->getSamplingRate(&code, kReplyTimeoutMs) != 0) {
        Qmeessage(tr("切换采样频率失败"));
        return;
    }
    rateCode = code;
    // The device answers the cycle with the code it moved to.
    uint8_t next = static_cast<uint8_t>(code + 1 > kLastRateCode ? 0 : code + 1);
    if (driver->cycleSamplingRate(&next, kReplyTimeoutMs) != 0) {
        Qmeessage(tr("切换采样频率失败"));
        return;
    }
    rateCode = next;
    rateLabel = RateLabel::forModel(modelName, rateCode);
    plot()->updateRate(rateLabel);
}

void MainWindow::on_actionrotate_left_triggered()
{
    if (inCalibrationMode())
        turnPicture(true);
    else
        setRotation(false);
}

void MainWindow::on_actionrotate_right_triggered()
{
    if (inCalibrationMode())
        turnPicture(false);
    else
        setRotation(true);
}

void MainWindow::setRotation(bool toClockwise)
{
    if (inCalibrationMode() || clockwise == toClockwise)
        return;
    const ScopedDepth action(linkActionDepth);
    KalmeroDriver* driver = takeLink();
    if (!driver)
        return;
    // The reply byte carries nothing the window needs.
    uint8_t reply = 0;
    auto send = [&] {
        return toClockwise ? driver->setClockwise(&reply, kReplyTimeoutMs)
                           : driver->setCounterClockwise(&reply, kReplyTimeoutMs);
    };
    if (send() != 0 && send() != 0) {
        Qmeessage(tr("设置旋转方向失败"));
        return;
    }
    // Offers the way back; the next revolution is drawn mirrored.
    motorDir(toClockwise);
    Qmeessage(toClockwise ? tr("设置顺时针方向成功") : tr("设置逆时针方向成功"));
}

// ---------------------------------------------------------------- frequency control

void MainWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == frequencyTimerId) {
        frequencyTick();
        return;
    }
    if (event->timerId() == downloadTimerId) {
        programUpdater->delayElapsed();
        return;
    }
    QMainWindow::timerEvent(event);
}

bool MainWindow::hasFrequencyControl() const
{
    return modelName.contains(QLatin1String("M7")) || modelName.contains(QLatin1String("R5Vex"));
}

int MainWindow::currentFrequencyX100() const
{
    return static_cast<int>(std::lround(currentFrequency.load() * 100));
}

// Commands with replies may go out from this thread only while nobody else
// uses the link: the worker is idle (no stream, no connect under way) and the
// settings dialog is closed.
bool MainWindow::guiOwnsLink(const KalmeroDriver* driver) const
{
    if (!driver || !driver->isConnected || driver->isScanning())
        return false;
    if (connected || scanDialog->isVisible() || settingsDialog->isVisible() || deviceOperationRunning())
        return false;
    const int state = workerThread->state();
    return state == MainInterfaceThread::Stopped || state == MainInterfaceThread::Created;
}

// An awaited in-stream reply that can no longer come (the stream has ended)
// or has not come within the reply time-out (lost, or taken for another
// reply) no longer holds the control back.
void MainWindow::releaseLostStep(const KalmeroDriver* driver)
{
    if (frequencyStepReady.load())
        return;
    if (!driver || !driver->isScanning() || asyncStepClock.hasExpired(kReplyTimeoutMs))
        frequencyStepReady = true;
}

void MainWindow::showControlFrequency()
{
    plot()->setFrequency(currentFrequency.load());
    plot()->update();
    QCoreApplication::processEvents();
}

void MainWindow::frequencyTick()
{
    // A tick re-entered through the event processing of a running one returns.
    std::unique_lock<QMutex> lock(frequencyMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;

    KalmeroDriver* driver = KalmeroDriver::instance.load();
    releaseLostStep(driver);
    const int targetX100 = sampleRateDialog->ui->horizontalSlider->value() * 10;
    const int currentX100 = currentFrequencyX100();
    const int difference = targetX100 - currentX100;
    const bool idle = std::abs(difference) < kOnTargetX100 || !frequencyStepReady.load() || !driver
                      || !hasFrequencyControl() || currentX100 <= 0 || !driver->isConnected
                      || deviceOperationRunning();
    const bool scanning = !idle && driver->isScanning();
    if (idle || (!scanning && !guiOwnsLink(driver))) {
        plot()->setFrequency(0);
        plot()->update();
        QCoreApplication::processEvents();
        return;
    }

    if (scanning) {
        // The object may have been replaced since the handlers were bound.
        ensureDriverBound();
        stepWhileScanning(driver, difference);
    } else {
        runStepLoop(targetX100, difference);
    }
    showControlFrequency();
}

// One step inside the running stream; its reply arrives on the scan thread
// through onDriverEvent, which lets the next step go.
void MainWindow::stepWhileScanning(KalmeroDriver* driver, int difference)
{
    const bool fine = std::abs(difference) < kCoarseX100;
    // Cleared before sending: the reply may arrive before the send returns.
    frequencyStepReady = false;
    driver->setAwaitingReply(true);
    const int result = difference > 0 ? driver->raiseScanFrequencyAsync(fine, kReplyTimeoutMs)
                                      : driver->lowerScanFrequencyAsync(fine, kReplyTimeoutMs);
    if (result != 0 || !driver->isScanning()) {
        frequencyStepReady = true;
        return;
    }
    asyncStepClock.start();
}

// Steps with replies while the stream is paused, until the device is as close
// to the target as this step size gets it. Events are processed between the
// steps, so the driver object is looked up afresh for each one, and the loop
// ends as soon as anyone else takes the link.
void MainWindow::runStepLoop(int targetX100, int difference)
{
    const bool raise = difference > 0;
    const bool fine = std::abs(difference) < kCoarseX100;
    const FrequencyStep step = raise ? (fine ? &KalmeroDriver::raiseScanFrequencyFine
                                             : &KalmeroDriver::raiseScanFrequency1Hz)
                                     : (fine ? &KalmeroDriver::lowerScanFrequencyFine
                                             : &KalmeroDriver::lowerScanFrequency1Hz);
    const int stopBelow = fine ? kOnTargetX100 : kCoarseX100;
    auto wantsStep = [&] {
        const int left = targetX100 - currentFrequencyX100();
        return (raise ? left : -left) >= stopBelow;
    };

    uint32_t previousReply = 0;
    int repeats = 0;
    int failures = 0;
    while (wantsStep()) {
        KalmeroDriver* driver = KalmeroDriver::instance.load();
        if (!guiOwnsLink(driver))
            return;
        uint32_t reply = 0;
        if ((driver->*step)(&reply, kReplyTimeoutMs) != 0) {
            if (++failures >= kFailuresTolerated) {
                followDeviceFrequency();
                Qmeessage(tr("设置扫描频率失败"));
                return;
            }
        } else {
            failures = 0;
            currentFrequency = reply / 100.0;
            if (reply == previousReply && ++repeats > kRepeatsTolerated) {
                // The device goes no further: the target follows it.
                followDeviceFrequency();
                return;
            }
            previousReply = reply;
        }
        showControlFrequency();
    }
}

void MainWindow::followDeviceFrequency()
{
    const double frequency = currentFrequency.load();
    sampleRateDialog->ui->horizontalSlider->setValue(currentFrequencyX100() / 10);
    sampleRateDialog->ui->lineEdit->setText(QString::number(frequency, 'g', 3));
}
