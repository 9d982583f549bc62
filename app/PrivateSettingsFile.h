// The program's settings file holds the calibration password's digest, so it
// and its folder are kept closed to other users.
#pragma once

#include <QString>

class PrivateSettingsFile {
public:
    // Call with QSettings::fileName() before writing the store. Creates the
    // file's folder (mode 0700) and the file (mode 0600) when missing and
    // takes the access of group and others away from both when present;
    // QSettings keeps the mode of the file it rewrites. False, with the
    // reason on the debug output, when that fails. Nothing to do where the
    // store is no file (the Windows registry).
    static bool prepare(const QString& fileName);
};
