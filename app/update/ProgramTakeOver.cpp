/*
 * Answers the invitation a previous version left in the environment and reports once whether this
 * program got installed. The constructor takes server name and token out of the environment;
 * confirm() connects and sends the token, and the socket's signals then drive readAnswer() and
 * settle() from the event loop. Every outcome goes through settle(), which leaves Pending only
 * once. finish() runs that same event loop for callers that cannot return to their own.
 */
#include "ProgramTakeOver.h"

#include "ProgramHandOver.h"
#include "ProgramInstaller.h"

#include <QDebug>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// Bounds what is buffered from a peer that never sends a newline.
constexpr int kAnswerLimit = 64;

// This program is installed: it no longer ends with the previous version.
void outliveThePreviousVersion()
{
#ifdef Q_OS_LINUX
    // Signal 0 clears the parent-death signal.
    prctl(PR_SET_PDEATHSIG, 0);
#endif
}

}  // namespace

ProgramTakeOver::ProgramTakeOver()
{
    invitation_.server = qEnvironmentVariable(ProgramHandOver::kServerVariable);
    invitation_.token = qgetenv(ProgramHandOver::kTokenVariable);
    qunsetenv(ProgramHandOver::kServerVariable);
    qunsetenv(ProgramHandOver::kTokenVariable);
}

ProgramTakeOver::~ProgramTakeOver() = default;

void ProgramTakeOver::tidyUp(const QString& programFile)
{
    ProgramInstaller::removeLeftoversOf(programFile);
    ProgramHandOver::removeStaleServers();
}

void ProgramTakeOver::confirm(std::function<void(bool installed)> done)
{
    // A second call is ignored, and its callback is dropped.
    if (state_ != State::Idle)
        return;
    done_ = std::move(done);
    state_ = State::Pending;
    if (!invitation_.isValid()) {
        // Without an invitation, `done` runs before confirm() returns.
        settle(false);
        return;
    }
    socket_ = std::make_unique<QLocalSocket>();
    QLocalSocket* socket = socket_.get();
    QObject::connect(socket, &QLocalSocket::connected, socket,
                     [this, socket] { socket->write(invitation_.token + '\n'); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this] { readAnswer(); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this] { settle(false); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [this, socket](QLocalSocket::LocalSocketError) {
        // The answer may still be buffered when the previous version has
        // closed its side already.
        if (socket->bytesAvailable() > 0)
            readAnswer();
        // Does nothing if readAnswer() has already settled the outcome.
        settle(false);
    });
    socket->connectToServer(invitation_.server);
}

void ProgramTakeOver::readAnswer()
{
    if (state_ != State::Pending)
        return;
    answer_ += socket_->read(kAnswerLimit - answer_.size());
    if (!answer_.contains('\n') && answer_.size() < kAnswerLimit)
        return;
    // The whole buffer must match, so extra bytes after the newline also count as a refusal.
    if (answer_ != ProgramHandOver::kInstalled) {
        settle(false);
        return;
    }
    // Before the answer: once the previous version has it, it may end.
    outliveThePreviousVersion();
    socket_->write(ProgramHandOver::kTakenOver);
    socket_->waitForBytesWritten(ProgramHandOver::kExchangeTimeoutMs);
    settle(true);
    QObject::disconnect(socket_.get(), nullptr, socket_.get(), nullptr);
    socket_->disconnectFromServer();
}

void ProgramTakeOver::settle(bool installed)
{
    if (state_ != State::Pending)
        return;
    // Set before the callback, which therefore sees pending() as false.
    state_ = installed ? State::Installed : State::NotInstalled;
    if (!installed)
        qWarning() << "the previous version did not install this program; it ends";
    if (done_)
        done_(installed);
}

void ProgramTakeOver::finish(int timeoutMs)
{
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(timeoutMs);
    // The deadline timer also wakes this blocking call; on expiry the state stays Pending and
    // `done` is not called here.
    while (state_ == State::Pending && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
