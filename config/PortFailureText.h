// The message that says which port could not be connected and why: shown by
// the start dialog, the main window (which gets it from the worker's status
// or from its own port opening) and the settings dialog's device operations,
// whose questions keep their own words and get the port and the reason on a
// line of their own.
#pragma once

#include <QString>

#include <cstdint>

namespace serial {
enum class OpenError : int32_t;
}

namespace kalmero {
class KalmeroDriver;
}

class PortFailureText {
public:
    enum class Reason {
        Missing,    // no such port (any more)
        Busy,       // another program holds it
        NotSerial,  // a file, a folder, a pipe
        Denied,     // the user may not open it
        NoAnswer,   // it opened, but no scanner answered on it
        Unknown,    // it could not be opened for another reason
    };

    // The reason for a port the driver could not open.
    static Reason forOpenError(serial::OpenError error);
    // The reason for the driver's last failed connect (Unknown without a driver).
    static Reason forDriver(const kalmero::KalmeroDriver* driver);
    // "连接雷达失败：…", naming the port, translated.
    static QString message(Reason reason, const QString& port);
    // The port and the reason alone ("端口 … 不存在"), translated.
    static QString reasonLine(Reason reason, const QString& port);
    // text, then the port and the reason on a line of their own.
    static QString withReason(const QString& text, Reason reason, const QString& port);
    // Whether text is such a message, for any reason and port.
    static bool matches(const QString& text);
};
