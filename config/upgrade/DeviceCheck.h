// The check that the scanner's firmware answers, after a flash and in the
// device verification: the driver object replaced, the scanner reconnected
// at its own rate with normal framing and brought into configuration mode
// (the user asked after every failure, Cancel ends it), then the 0xF0 burst
// (check one), storing the configuration (0xD5), ending the session (0x40)
// and, where asked, the mode switch back; the session counts as ended only
// once the device answers the health query again. A step fails when the device does
// not answer it, the link fails, or the device's answer reports a command
// error.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <string>

struct Settings;
class FirmwareUpgradeHost;

class DeviceCheck {
    // The check's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    struct Entry {
        bool switchFirst = false;  // the mode switch 0x11 before 0xF0
        bool logRetry = false;     // a failed connect is logged before the question
    };
    struct Steps {
        bool logSteps = false;     // "check one....." and the others in the log, and the failed command
        bool modeQueries = false;  // 0x11 after the session, and once more to leave the mode
                                   // (else the health query shows the normal mode)
    };

    DeviceCheck(const Settings& settings, FirmwareUpgradeHost& host);

    struct Outcome {
        bool firstAnswered = false;  // check one
        // The device showed its normal mode again after the session.
        bool leftConfigMode = false;
        // The command of the first step that failed ("0xD5"); empty when every step passed.
        QString failedStep;
    };

    // False when the user gave up; the newest driver object is then unconnected.
    bool reconnect(const Entry& entry);
    // On the connected driver; every step is sent whatever an earlier one gave.
    Outcome run(const Steps& steps);

private:
    bool connectDriver();

    const Settings& settings_;
    FirmwareUpgradeHost& host_;
};
