// What the zero-angle calibration needs from the window that runs it: the
// event loop, the pauses, the progress display, the acquisition it takes the
// link from, the configuration-mode entry and the flag that an operation
// runs. The settings dialog implements it; tests record the calls.
#pragma once

#include <QString>
#include <QtGlobal>

class ZeroAngleCalibrationHost {
public:
    virtual ~ZeroAngleCalibrationHost() = default;

    // Handles the events that have arrived meanwhile (the acquisition's
    // status among them).
    virtual void processEvents() = 0;
    virtual void sleep(int ms) = 0;
    // value of total; the totals change between the phases.
    virtual void progress(int total, int value) = 0;

    // Whether the acquisition streams, as it last reported; and the request
    // to stop it, answered by a status that processEvents delivers.
    virtual bool acquisitionRunning() = 0;
    virtual void stopAcquisition() = 0;
    // How long the acquisition may take to let go of the link.
    virtual int acquisitionStopTimeoutMs() = 0;

    // Brings the device into configuration mode, with the mode switch first
    // or with 0xF0 alone. True when the device answered; *mode is the mode
    // byte it reported last (1 = configuration mode).
    virtual bool enterConfigMode(bool switchFirst, quint8* mode) = 0;
    // The command the last entry failed at ("0x11", "0xF0").
    virtual QString configEntryFailure() = 0;

    // The window's flag that an operation runs. Clearing it from elsewhere
    // while the steps go out ends the stepping early.
    virtual void setBusy(bool busy) = 0;
    virtual bool isBusy() = 0;
};
