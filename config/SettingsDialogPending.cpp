// Operations of the settings dialog that the program does not offer yet. Each
// tells the user so instead of doing nothing.
#include "SettingsDialog.h"

bool SettingsDialog::readBaseConfig()
{
    reportNotAvailable(tr("读取底座参数"));
    return false;
}

bool SettingsDialog::saveBaseConfig()
{
    reportNotAvailable(tr("保存底座参数"));
    return false;
}

bool SettingsDialog::checkVoltage()
{
    reportNotAvailable(tr("电压检测", "operation"));
    return false;
}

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

void SettingsDialog::on_openFirmwaretoolButton_clicked()
{
    reportNotAvailable(tr("选择固件文件"));
}

// The list arrived; reading it is not offered yet, so hand everything back
// as a finished fetch does.
void SettingsDialog::getVersion(QString localFile)
{
    Q_UNUSED(localFile);
    releaseAfterListFetch();
    reportNotAvailable(tr("固件列表"));
}
