// Writes one revolution to a text file, one line per point in the
// revolution's order:
//   "angle:<degrees>   ,   distance:<mm>\n"
// with the device's own angle (no zero-angle offset, no mirror) and both
// numbers with at most five significant digits.
//
// A revolution goes only into a regular file, or a new one. A name that is a
// symbolic link saves into the file the link leads to, which stays linked;
// a name that is, or leads to, a folder, a device, a named pipe or a socket
// is refused, so that nothing takes such a thing's place.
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

    // Why a revolution cannot be saved under fileName because of what the
    // name is or leads to: a message for the user naming the file and what
    // is there, in the program's language. Empty when the name is a regular
    // file, leads to one, or names nothing yet.
    static QString refusal(const QString& fileName);

    // Replaces fileName (or the file it leads to) with the revolution. The
    // old file stays untouched unless the new one was written completely.
    // Returns an empty string on success, else a message for the user naming
    // the file and the reason, in the program's language.
    static QString write(const QString& fileName, const QVector<node_info>& nodes);

private:
    // Where the name leads, following its symbolic links, and why that is no
    // place for the file (empty when it is).
    struct Target {
        QString path;
        bool linked;
        QString refusal;
    };
    static Target resolve(const QString& fileName);
    static QString whatIsThere(const QString& fileName, const Target& target);
    static QString failure(const QString& fileName, int error, const QString& systemText);
    static QString refused(const QString& fileName, const QString& reason);
};
