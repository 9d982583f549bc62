// The program's update list on the update server and the rule that picks the
// version to install: text lines ending in CR LF, LF or CR alone, a version
// line is "V" two digits "R" two digits (major, minor), in either case and
// with blanks around it, the lines in any order. Also the server addresses of
// the list and of a program file.
#pragma once

#include <QString>

class ProgramUpdateList {
public:
    struct Newest {
        bool found = false;  // the list held at least one version line
        unsigned major = 0;
        unsigned minor = 0;
        QString tag;  // the version line without its blanks, in capitals, e.g. "V02R03"
    };

    // The highest version line of the list.
    static Newest newest(const QString& text);

    // Whether `newest` is above `applicationVersion` ("major.minor"; a
    // missing or unreadable part counts as 0).
    static bool isNewer(const Newest& newest, const QString& applicationVersion);

    // "<base>/client/update.txt".
    static QString listAddress(const QString& baseUrl);
    // The program file of version `tag` for this platform:
    // "<base>/client/windows/<name>_<tag>.exe" on Windows,
    // "<base>/client/linux/<name>_<tag>" elsewhere.
    static QString programAddress(const QString& baseUrl, const QString& applicationName, const QString& tag);
};
