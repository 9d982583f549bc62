// The message that says a port is held by another program, shown by the
// start dialog and the main window (which gets it from the worker's status).
#pragma once

#include <QString>

class PortBusyText {
public:
    // "端口被占用: <port>", translated.
    static QString message(const QString& port);
    // Whether text is such a message, for any port.
    static bool matches(const QString& text);
};
