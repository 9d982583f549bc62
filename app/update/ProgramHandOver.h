// The old program's side of the hand-over to a new version: it starts the new
// program (from the name it is staged under, beside the program) with a
// one-time token and waits a bounded time for the new program to confirm,
// with that token, that it runs; the new program confirms once its main
// window is up and its start dialog waits for the user (ProgramTakeOver).
// Only then is the new file put in the program's place; the old program then
// tells the new one that it is the installed program, and the new one answers
// that it has taken over. Until that answer the new program ends with the old
// one (ChildProcess), so that a hand-over cut short at any step leaves no new
// program running that the program file does not hold.
//
// The exchange runs over a local socket of a name made for this one
// hand-over, open to this user only, whose name and the token the new program
// finds in its environment (kServerVariable, kTokenVariable; the environment
// is readable by this user alone, the command line by everyone):
//   new -> old  <token> LF      the new program runs
//   old -> new  "installed" LF  the program file holds the new program now
//   new -> old  "ok" LF         the new program has taken over
// The old program closes the connection instead of "installed" when the new
// program is not installed after all; the new one then ends. Connections are
// served side by side while the event loop runs; one that sends anything but
// the token is dropped, one that sends nothing changes nothing: only the
// token ends the wait.
#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

class ProgramHandOver {
public:
    // How long the old program waits for the confirmation.
    static constexpr int kConfirmationTimeoutMs = 30000;
    // How long either side waits for the other's answer inside the exchange.
    static constexpr int kExchangeTimeoutMs = 5000;
    static const char* const kServerVariable;
    static const char* const kTokenVariable;
    // Every hand-over socket's name starts so (in the temporary folder).
    static const char* const kServerPrefix;
    static const char* const kInstalled;
    static const char* const kTakenOver;

    enum class Outcome {
        Confirmed,    // start(): it runs; complete(): it has taken over
        NoServer,     // the socket for the exchange could not be made (detail)
        NotStarted,   // the program could not be started (detail)
        Exited,       // it ended with exit code `code`
        Signalled,    // it was ended by signal `code`
        Ended,        // it ended, how is not known
        Silent,       // it did not answer within `timeoutMs`
    };

    struct Result {
        Outcome outcome = Outcome::Ended;
        int code = 0;
        int timeoutMs = 0;
        QString detail;  // the system's reason
        bool confirmed() const { return outcome == Outcome::Confirmed; }
    };

    explicit ProgramHandOver(int timeoutMs = kConfirmationTimeoutMs);
    // A new program that has not taken over is ended, with its process group.
    ~ProgramHandOver();
    ProgramHandOver(const ProgramHandOver&) = delete;
    ProgramHandOver& operator=(const ProgramHandOver&) = delete;

    // Starts `programFile` and waits, handling events meanwhile, for its
    // confirmation. A program that has not confirmed when the time is up is
    // ended.
    Result start(const QString& programFile);
    // After a confirmation, once the program file holds the new program:
    // tells it so and waits for it to take over. Confirmed: it runs on
    // without this program.
    Result complete();
    // Ends the new program and everything of its process group; the socket
    // goes.
    void abandon();

    // What a hand-over cut short left in the temporary folder: sockets that
    // nobody listens on any more. An ordinary start removes them.
    static void removeStaleServers();

private:
    void accept();
    void read(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void readWhatIsLeft();
    void closeServer();
    Result ended();
    Result waitFor(int timeoutMs, const std::function<bool()>& done);

    int timeoutMs_;
    std::unique_ptr<QLocalServer> server_;
    QByteArray token_;
    std::map<QLocalSocket*, QByteArray> pending_;  // connections and what each sent
    QLocalSocket* confirmedBy_ = nullptr;
    QByteArray answer_;  // what the confirmed connection sent after the token
    std::function<void()> wake_;  // looks again whether the wait is over
    ChildProcess program_;
};
