// The hand-over from a program to its new version: the old program starts
// the new one with a one-time token and waits a bounded time for the new one
// to confirm, with that token, that it runs; the new program confirms once
// its main window is up and its start dialog waits for the user.
//
// The confirmation comes over a local socket of a name made for this one
// hand-over, open to this user only, whose name and the token the new
// program finds in its environment (ORVILUNE_HANDOVER_SERVER,
// ORVILUNE_HANDOVER_TOKEN; the environment is readable by this user alone,
// the command line by everyone). The new program sends the token and a line
// end; the old one answers "ok" and a line end. A connection with another
// token is dropped and the wait goes on.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class ProgramHandOver {
public:
    // How long the old program waits for the confirmation.
    static constexpr int kConfirmationTimeoutMs = 30000;
    // How long either side waits for the other inside the confirmation.
    static constexpr int kExchangeTimeoutMs = 5000;
    static const char* const kServerVariable;
    static const char* const kTokenVariable;

    struct Result {
        bool confirmed = false;
        QString why;  // why not: not started, ended (and how), or silent
    };

    // `keepAlive` runs about every 100 ms while the old program waits (the
    // window's event processing).
    explicit ProgramHandOver(std::function<void()> keepAlive, int timeoutMs = kConfirmationTimeoutMs);

    // Starts `programFile` and waits for its confirmation. A program that has
    // not confirmed when the time is up is ended.
    Result handOverTo(const QString& programFile);

    // The new program's side.
    struct Invitation {
        QString server;
        QByteArray token;
        bool isValid() const { return !server.isEmpty() && !token.isEmpty(); }
    };
    // The invitation this program was started with, if any; taken out of the
    // environment, so that programs this one starts do not inherit it.
    static Invitation takeInvitation();
    // Confirms that this program runs; true when the old program took it.
    static bool confirm(const Invitation& invitation, int timeoutMs = kExchangeTimeoutMs);

private:
    std::function<void()> keepAlive_;
    int timeoutMs_;
};
