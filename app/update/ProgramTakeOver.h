// How a start of this program meets the program update.
//
// Started by an update of the previous version (invited; ProgramHandOver),
// this program runs from the name its file is staged under beside the
// program, not from the program file. It confirms that it runs and waits,
// without holding up its windows, to hear that the program file now holds
// it; until then it ends with the previous version (ChildProcess). When the
// previous version closes the connection instead, this program is not
// installed and must end: the program file still holds the previous version.
// Its program file (for its own later updates) is the one it is installed as
// (ProgramInstaller::programFileFor).
//
// Every other start tidies up what an update cut short left: the backup and
// a staged file beside the program, and hand-over sockets nobody listens on.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLocalSocket;

class ProgramTakeOver {
public:
    struct Invitation {
        QString server;
        QByteArray token;
        bool isValid() const { return !server.isEmpty() && !token.isEmpty(); }
    };

    // Takes the invitation out of the environment, so that programs this one
    // starts do not inherit it.
    ProgramTakeOver();
    ~ProgramTakeOver();
    ProgramTakeOver(const ProgramTakeOver&) = delete;
    ProgramTakeOver& operator=(const ProgramTakeOver&) = delete;

    bool invited() const { return invitation_.isValid(); }

    // An ordinary start of the program at `programFile`: removes what an
    // update cut short left.
    static void tidyUp(const QString& programFile);

    // Invited: confirms that this program runs. `done` is called once, on
    // this thread, with whether the program file now holds this program.
    void confirm(std::function<void(bool installed)> done);
    // While the answer to the confirmation is awaited.
    bool pending() const { return state_ == State::Pending; }
    // Waits, handling events, at most `timeoutMs` for that answer: a program
    // that ends meanwhile still lets the previous version finish.
    void finish(int timeoutMs);

private:
    enum class State { Idle, Pending, Installed, NotInstalled };

    void readAnswer();
    void settle(bool installed);

    Invitation invitation_;
    std::unique_ptr<QLocalSocket> socket_;
    QByteArray answer_;
    State state_ = State::Idle;
    std::function<void(bool)> done_;
};
