// What the voltage check needs from the window that runs it: the event loop,
// the pauses, the progress bar, the check's log, the two result fields, the
// message box, the configuration-mode entry and the dialog's busy flag. The
// settings dialog implements it with its widgets; tests record the calls.
#pragma once

#include <QString>

class VoltageCheckHost {
public:
    virtual ~VoltageCheckHost() = default;

    // Handles the events that have arrived meanwhile.
    virtual void processEvents() = 0;
    virtual void sleep(int ms) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void clearLog() = 0;
    virtual void appendLog(const QString& line) = 0;
    // A failure the user must see.
    virtual void showMessage(const QString& text) = 0;
    virtual void showStandbyVoltage(const QString& text) = 0;
    virtual void showLoadVoltage(const QString& text) = 0;
    // Brings the device into configuration mode; false when it did not answer.
    virtual bool enterConfigMode() = 0;
    // The command the last entry failed at ("0xF0").
    virtual QString configEntryFailure() = 0;
    // An operation runs; clearing the flag ends the check's loops.
    virtual void setBusy() = 0;
    virtual bool isBusy() const = 0;
};
