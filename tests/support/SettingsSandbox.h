// Points the settings store and the per-user data folder at a fresh temporary
// folder for the life of the test program, so that tests never read or change
// the user's own settings or kept records. Create it in main() before
// anything opens a QSettings: Qt reads the folder once per process.
#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

class SettingsSandbox
{
public:
    SettingsSandbox()
    {
        if (!dir.isValid())
            return;
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit());
    }

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};
