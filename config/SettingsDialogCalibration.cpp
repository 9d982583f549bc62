// The settings dialog's zero-angle calibration, for the main window's
// calibration mode: the flow itself is ZeroAngleCalibration; the dialog lends
// it its event loop, its progress signal, the acquisition's state, the
// configuration-mode entry and its busy flag.
#include "SettingsDialog.h"

#include "ScopedRestore.h"
#include "ZeroAngleCalibration.h"
#include "ZeroAngleCalibrationHost.h"

#include <QCoreApplication>
#include <QThread>

class SettingsDialog::CalibrationHost : public ZeroAngleCalibrationHost {
public:
    explicit CalibrationHost(SettingsDialog& dialog) : dialog_(dialog) {}

    void processEvents() override { QCoreApplication::processEvents(); }
    void sleep(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
    void progress(int total, int value) override { emit dialog_.calibrationStart(total, value); }
    bool acquisitionRunning() override { return dialog_.acquisitionConnected; }
    void stopAcquisition() override { emit dialog_.disconnectSignal(false); }
    int acquisitionStopTimeoutMs() override { return dialog_.linkReleaseTimeout; }

    bool enterConfigMode(bool switchFirst, quint8* mode) override
    {
        dialog_.checkModeFirst = switchFirst;
        // Only what this entry hears counts: a mode byte left from an earlier
        // operation would have the calibration switch a device back that
        // never said it was in the mode.
        dialog_.deviceMode = 0;
        // The calibration has texts of its own for a failed entry.
        QString unused;
        const bool entered = dialog_.enterConfigMode(unused);
        *mode = dialog_.deviceMode;
        return entered;
    }

    QString configEntryFailure() override { return dialog_.configEntryFailure; }

    void setBusy(bool busy) override { dialog_.busy = busy; }
    bool isBusy() override { return dialog_.busy; }

private:
    SettingsDialog& dialog_;
};

bool SettingsDialog::calibrateAngle(double* offsetDegrees, QString* message, bool clockwise)
{
    if (!offsetDegrees || !message)
        return false;
    // An upgrade or another operation of the dialog has the device.
    if (operationRunning()) {
        *message = tr("设置窗口正在使用设备, 请稍后再试");
        return false;
    }
    // The calibration sets `busy` while it steps; the dialog must not stay
    // busy (unclosable, holding a program update back) after it, however it
    // ends.
    const ScopedRestore<bool> busyAfterwards(busy);
    CalibrationHost host(*this);
    ZeroAngleCalibration calibration(currentSettings, host);
    return calibration.run(offsetDegrees, message, clockwise);
}
