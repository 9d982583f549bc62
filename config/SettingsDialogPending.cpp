// Operations of the settings dialog that the program does not offer yet. Each
// tells the user so instead of doing nothing.
#include "SettingsDialog.h"

bool SettingsDialog::startUpgrade()
{
    reportNotAvailable(tr("固件升级", "operation"));
    return false;
}

bool SettingsDialog::downloadFirmwareFiles()
{
    reportNotAvailable(tr("固件升级", "operation"));
    return false;
}
