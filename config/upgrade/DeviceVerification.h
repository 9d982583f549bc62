// A service routine: the check that ends a firmware upgrade, without
// flashing anything. The scanner is reconnected, brought into configuration
// mode, sent the 0xF0 burst, its configuration stored (0xD5) and the session
// ended (0x40); models that enter the mode with the mode switch are asked for
// their mode afterwards and switched out of it. Every step must succeed; after
// a failed one the user is asked to cycle the power and the routine starts
// again, or ends on Cancel. The caller has taken the link from the acquisition.
#pragma once

#include <QCoreApplication>

struct Settings;
class FirmwareUpgradeHost;

class DeviceVerification {
    // The routine's texts belong to the settings dialog's catalogue.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)

public:
    // The word that starts the routine when the settings store names none.
    static const char* const kDefaultServiceWord;
    // The settings store key that names it.
    static const char* const kServiceWordKey;

    DeviceVerification(const Settings& settings, FirmwareUpgradeHost& host);

    // True when every step of the check succeeded; false when the user gave
    // up. The driver stays connected after a successful run.
    bool run();

private:
    const Settings& settings_;
    FirmwareUpgradeHost& host_;
};
