// Writes one revolution to a text file, one line per point in the
// revolution's order:
//   "angle:<degrees>   ,   distance:<mm>\n"
// with the device's own angle (no zero-angle offset, no mirror) and both
// numbers with at most five significant digits.
#pragma once

#include "DeviceRecords.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVector>

class RevolutionFile
{
    Q_DECLARE_TR_FUNCTIONS(RevolutionFile)

public:
    // The file's whole content for a revolution.
    static QByteArray format(const QVector<node_info>& nodes);

    // Replaces fileName with the revolution. The old file stays untouched
    // unless the new one was written completely. Returns an empty string on
    // success, else a message for the user naming the file and the reason,
    // in the program's language.
    static QString write(const QString& fileName, const QVector<node_info>& nodes);

private:
    static QString failure(const QString& fileName, int error, const QString& systemText);
};
