// The message that says which port could not be connected and why: shown by
// the start dialog, the main window (which gets it from the worker's status
// or from its own port opening) and the settings dialog's device operations,
// whose questions keep their own words and get the port and the reason on a
// line of their own. The same reasons name what happened to a port that was
// lost after it had opened (gone, hung up, failing).
#pragma once

#include <QString>

#include <cstdint>

namespace serial {
enum class OpenError : int32_t;
enum class LinkState : int32_t;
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
        HungUp,     // it opened, then the line hung up
        IoError,    // it opened, then reading or writing it failed
    };

    // The reason for a port the driver could not open.
    static Reason forOpenError(serial::OpenError error);
    // After an exchange with the scanner failed on an open port: a port that
    // still works had a silent scanner behind it (NoAnswer); otherwise the
    // port itself was lost (Missing for a port that is gone).
    static Reason afterFailedExchange(serial::LinkState state);
    // For a port whose reading failed: how it was lost (IoError when the
    // port itself shows nothing wrong).
    static Reason forLostLink(serial::LinkState state);
    // Whether the reason is the port's, not the scanner's or the system's:
    // gone, hung up or failing after it had opened.
    static bool isLinkLoss(Reason reason);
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
