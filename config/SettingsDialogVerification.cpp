// The device verification, a service routine started by typing the service
// word into the firmware path field: guarded like every device operation of
// the dialog (controls locked, the dialog kept open, the link taken from the
// acquisition within its bound); the steps run in DeviceVerification. The
// word is a setting of the settings store and is never written anywhere.
#include "SettingsDialog.h"

#include "DeviceVerification.h"
#include "SettingsDialogUpgradeHost.h"
#include "ui_settingsdialog.h"

#include <QSettings>

QString SettingsDialog::serviceWord()
{
    const QString word = QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"))
                             .value(QLatin1String(DeviceVerification::kServiceWordKey))
                             .toString();
    // An empty word would start the routine whenever the empty field is left.
    return word.isEmpty() ? QString::fromLatin1(DeviceVerification::kDefaultServiceWord) : word;
}

void SettingsDialog::on_firmwarelineEdit_editingFinished()
{
    if (ui->firmwarelineEdit->text() != serviceWord())
        return;
    ui->firmwarelineEdit->clear();
    runVerification();
}

bool SettingsDialog::runVerification()
{
    if (operationRunning())
        return false;
    const DispatchScope dispatch(*this);
    if (!takeLinkFromAcquisition())
        return false;
    UpgradeHost host(*this);
    return DeviceVerification(currentSettings, host).run();
}
