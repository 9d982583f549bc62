#include "ProgramHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTimer>

#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

const char* const ProgramHandOver::kServerVariable = "ORVILUNE_HANDOVER_SERVER";
const char* const ProgramHandOver::kTokenVariable = "ORVILUNE_HANDOVER_TOKEN";
const char* const ProgramHandOver::kServerPrefix = "orvilune-handover-";
const char* const ProgramHandOver::kInstalled = "installed\n";
const char* const ProgramHandOver::kTakenOver = "ok\n";

namespace {

// How often the old program looks whether the new one still runs.
constexpr int kPollMs = 100;
constexpr int kRandomWords = 4;  // 128 bits
// An answer after the token is one short line.
constexpr int kAnswerLimit = 64;
// How long an ordinary start tries a leftover socket.
constexpr int kProbeMs = 200;

QByteArray randomHex()
{
    QByteArray bytes;
    for (int i = 0; i < kRandomWords; ++i) {
        const quint32 word = QRandomGenerator::system()->generate();
        bytes.append(reinterpret_cast<const char*>(&word), sizeof(word));
    }
    return bytes.toHex();
}

}  // namespace

ProgramHandOver::ProgramHandOver(int timeoutMs) : timeoutMs_(timeoutMs) {}

ProgramHandOver::~ProgramHandOver()
{
    abandon();
}

ProgramHandOver::Result ProgramHandOver::start(const QString& programFile)
{
    Result result;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QLatin1String(kServerPrefix) + QString::fromLatin1(randomHex()))) {
        result.outcome = Outcome::NoServer;
        result.detail = server_->errorString();
        server_.reset();
        return result;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    token_ = randomHex();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kServerVariable), server_->fullServerName());
    environment.insert(QString::fromLatin1(kTokenVariable), QString::fromLatin1(token_));

    if (!program_.start(programFile, environment.toStringList(), &result.detail)) {
        result.outcome = Outcome::NotStarted;
        closeServer();
        return result;
    }
    result = waitFor(timeoutMs_, [this] { return confirmedBy_ != nullptr; });
    // A program that confirmed and ended at once does not run.
    if (result.confirmed() && !program_.isRunning())
        result = ended();
    if (!result.confirmed()) {
        abandon();
        return result;
    }
    closeServer();
    return result;
}

ProgramHandOver::Result ProgramHandOver::complete()
{
    if (!confirmedBy_) {
        Result result = ended();
        abandon();
        return result;
    }
    confirmedBy_->write(kInstalled);
    confirmedBy_->flush();
    QLocalSocket* socket = confirmedBy_;
    Result result = waitFor(kExchangeTimeoutMs, [this, socket] {
        return answer_.contains('\n') || socket->state() == QLocalSocket::UnconnectedState;
    });
    if (answer_ == kTakenOver) {
        result.outcome = Outcome::Confirmed;
        program_.release();
        drop(confirmedBy_);
        confirmedBy_ = nullptr;
        server_.reset();
        return result;
    }
    if (result.confirmed())
        result = program_.isRunning() ? Result{Outcome::Silent, 0, kExchangeTimeoutMs, QString()} : ended();
    abandon();
    return result;
}

void ProgramHandOver::abandon()
{
    closeServer();
    if (confirmedBy_) {
        drop(confirmedBy_);
        confirmedBy_ = nullptr;
    }
    server_.reset();
    program_.end();
}

// Every connection is read as its bytes come, none waits for another.
void ProgramHandOver::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        pending_.emplace(socket, QByteArray());
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] {
            if (socket != confirmedBy_) {
                drop(socket);
                return;
            }
            if (wake_)
                wake_();
        });
        read(socket);
    }
}

void ProgramHandOver::read(QLocalSocket* socket)
{
    if (socket == confirmedBy_) {
        answer_ += socket->read(kAnswerLimit - answer_.size());
        if (wake_)
            wake_();
        return;
    }
    const auto it = pending_.find(socket);
    if (it == pending_.end())
        return;
    QByteArray& sent = it->second;
    const int expected = token_.size() + 1;
    sent += socket->read(expected - sent.size());
    if (!sent.endsWith('\n') && sent.size() < expected)
        return;
    if (sent != token_ + '\n' || confirmedBy_) {
        drop(socket);
        return;
    }
    pending_.erase(it);
    confirmedBy_ = socket;
    if (wake_)
        wake_();
}

// The connection ends; the object goes with the server (a deferred deletion
// would keep a plain event processing from ever waiting).
void ProgramHandOver::drop(QLocalSocket* socket)
{
    pending_.erase(socket);
    QObject::disconnect(socket, nullptr, socket, nullptr);
    socket->abort();
}

void ProgramHandOver::readWhatIsLeft()
{
    std::vector<QLocalSocket*> sockets;
    for (const auto& connection : pending_)
        sockets.push_back(connection.first);
    if (confirmedBy_)
        sockets.push_back(confirmedBy_);
    for (QLocalSocket* socket : sockets) {
        if (socket == confirmedBy_ || pending_.count(socket) > 0)
            socket->waitForReadyRead(0);
    }
}

// No new connection, and none but the confirmed one; the socket file goes.
void ProgramHandOver::closeServer()
{
    if (server_)
        server_->close();
    while (!pending_.empty())
        drop(pending_.begin()->first);
}

ProgramHandOver::Result ProgramHandOver::ended()
{
    Result result;
    // Notes how it ended, if it has.
    program_.isRunning();
    switch (program_.ending()) {
    case ChildProcess::Ending::Exited:
        result.outcome = Outcome::Exited;
        break;
    case ChildProcess::Ending::Signalled:
        result.outcome = Outcome::Signalled;
        break;
    case ChildProcess::Ending::Unknown:
    case ChildProcess::Ending::Running:
        result.outcome = Outcome::Ended;
        break;
    }
    result.code = program_.value();
    return result;
}

// Handles the events as they come until `done`, the end of the new program
// or the time-out, whichever comes first. Not a nested event loop: a quit
// asked for meanwhile (the last window closed) ends the program's own loop
// afterwards, not this wait.
ProgramHandOver::Result ProgramHandOver::waitFor(int timeoutMs, const std::function<bool()>& done)
{
    Result result;
    bool finished = false;
    const auto finish = [&](const Result& with) {
        result = with;
        finished = true;
    };
    wake_ = [&] {
        if (finished)
            return;
        if (done()) {
            finish(Result{Outcome::Confirmed, 0, timeoutMs, QString()});
            return;
        }
        if (program_.isRunning())
            return;
        // What it sent before it ended may not have been read yet.
        readWhatIsLeft();
        if (finished)
            return;
        finish(done() ? Result{Outcome::Confirmed, 0, timeoutMs, QString()} : ended());
    };
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [this] { wake_(); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        if (!finished)
            finish(Result{Outcome::Silent, 0, timeoutMs, QString()});
    });
    wake_();
    poll.start();
    deadline.start(timeoutMs);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wake_ = nullptr;
    return result;
}

void ProgramHandOver::removeStaleServers()
{
#ifndef Q_OS_WIN
    const QDir temp(QDir::tempPath());
    const QStringList names{QLatin1String(kServerPrefix) + QLatin1Char('*')};
    for (const QFileInfo& entry : temp.entryInfoList(names, QDir::System | QDir::Hidden)) {
        if (entry.ownerId() != ::getuid())
            continue;
        QLocalSocket probe;
        probe.connectToServer(entry.absoluteFilePath());
        if (probe.waitForConnected(kProbeMs)) {
            probe.abort();  // a hand-over under way
            continue;
        }
        if (probe.error() == QLocalSocket::ConnectionRefusedError)
            QFile::remove(entry.absoluteFilePath());
    }
#endif
}
