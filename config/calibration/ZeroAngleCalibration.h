// Shifts the scanner's zero angle by an offset and stores it: takes the link
// from the acquisition, enters the configuration mode, sends quarter-degree
// steps until the rest of the offset is within an eighth of a degree, saves,
// and leaves the mode. Runs on the GUI thread; the host keeps the windows
// alive between the steps and shows the progress. Uses the process's driver,
// connecting it when it is not.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdint>

struct Settings;
class ZeroAngleCalibrationHost;
struct ZeroAngleSteps;

class ZeroAngleCalibration {
    // The settings dialog offers the operation; its texts are the dialog's.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // A step the device refuses this many times in a row ends the stepping;
    // one it does not answer ends it at once.
    static constexpr int kStepAttempts = 3;
    // The store is sent this often.
    static constexpr int kStores = 2;

    // settings: model, port and baud rate of the device; read as they stand
    // when needed.
    ZeroAngleCalibration(const Settings& settings, ZeroAngleCalibrationHost& host);

    // offsetDegrees: the offset to remove; 0.0 afterwards once the device was
    // in configuration mode. clockwise: the motor's direction. True when every
    // step went out and the zero angle was stored; *message receives the text
    // the caller shows, on every path, naming the commands that failed. A
    // step or store whose answer is lost stops it: nothing more is stored,
    // and the message says so and to switch the scanner off and on.
    bool run(double* offsetDegrees, QString* message, bool clockwise);

private:
    void report(int total, int value);
    bool waitForAcquisitionStop();
    bool connectDriver();
    struct Stepping {
        int stepped = 0;        // steps the device took (answered without its error text)
        QString failedCommand;  // the step that ended the stepping, if one did
        bool unknown = false;   // ... with its answer lost: it may have been taken
    };
    enum class Save { Stored, Refused, Unknown };

    // Steps until the rest is within tolerance, the host's busy flag goes, a
    // step keeps being refused or goes unanswered.
    Stepping step(const ZeroAngleSteps& plan, double* offsetDegrees, int hundredths);
    Save save();
    // Ends the session (and the mode switch with it, for the models that
    // enter with it); true when the device showed it is back in normal mode.
    bool leaveConfigMode();
    QString interruptedText(double requested, int stepped, bool saved) const;

    const Settings& settings_;
    ZeroAngleCalibrationHost& host_;
    bool switchFirst_ = true;
};
