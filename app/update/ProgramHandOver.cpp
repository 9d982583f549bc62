#include "ProgramHandOver.h"

#include "ChildProcess.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <memory>

const char* const ProgramHandOver::kServerVariable = "ORVILUNE_HANDOVER_SERVER";
const char* const ProgramHandOver::kTokenVariable = "ORVILUNE_HANDOVER_TOKEN";

namespace {

// The old program looks for a connection and at the new program this often.
constexpr int kPollMs = 100;
constexpr int kRandomWords = 4;  // 128 bits
const char kAnswer[] = "ok\n";

QByteArray randomHex()
{
    QByteArray bytes;
    for (int i = 0; i < kRandomWords; ++i) {
        const quint32 word = QRandomGenerator::system()->generate();
        bytes.append(reinterpret_cast<const char*>(&word), sizeof(word));
    }
    return bytes.toHex();
}

// Reads up to `size` bytes, or up to a line end, until the deadline.
QByteArray readLine(QLocalSocket& socket, int size, const QDeadlineTimer& deadline)
{
    QByteArray line;
    while (!line.endsWith('\n') && line.size() < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        line += socket.read(size - line.size());
    }
    return line;
}

// Whether the connection brings the token; it is answered when it does.
bool bringsToken(QLocalSocket& socket, const QByteArray& token)
{
    const QDeadlineTimer deadline(ProgramHandOver::kExchangeTimeoutMs);
    if (readLine(socket, token.size() + 1, deadline) != token + '\n')
        return false;
    socket.write(kAnswer);
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    socket.disconnectFromServer();
    return true;
}

}  // namespace

ProgramHandOver::ProgramHandOver(std::function<void()> keepAlive, int timeoutMs)
    : keepAlive_(std::move(keepAlive)), timeoutMs_(timeoutMs)
{
}

ProgramHandOver::Result ProgramHandOver::handOverTo(const QString& programFile)
{
    Result result;
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(QStringLiteral("orvilune-handover-") + QString::fromLatin1(randomHex()))) {
        result.why = QStringLiteral("no socket for the confirmation: ") + server.errorString();
        return result;
    }
    const QByteArray token = randomHex();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kServerVariable), server.fullServerName());
    environment.insert(QString::fromLatin1(kTokenVariable), QString::fromLatin1(token));

    ChildProcess program;
    if (!program.start(programFile, environment.toStringList(), &result.why))
        return result;

    const QDeadlineTimer deadline(timeoutMs_);
    while (!deadline.hasExpired()) {
        if (keepAlive_)
            keepAlive_();
        if (server.hasPendingConnections() || server.waitForNewConnection(kPollMs)) {
            const std::unique_ptr<QLocalSocket> connection(server.nextPendingConnection());
            if (connection && bringsToken(*connection, token)) {
                result.confirmed = true;
                return result;
            }
            continue;
        }
        if (!program.isRunning()) {
            result.why = QStringLiteral("it ended (%1) without confirming").arg(program.howItEnded());
            return result;
        }
    }
    program.kill();
    result.why = QStringLiteral("it did not confirm within %1 ms and was ended").arg(timeoutMs_);
    return result;
}

ProgramHandOver::Invitation ProgramHandOver::takeInvitation()
{
    Invitation invitation;
    invitation.server = qEnvironmentVariable(kServerVariable);
    invitation.token = qgetenv(kTokenVariable);
    qunsetenv(kServerVariable);
    qunsetenv(kTokenVariable);
    return invitation;
}

bool ProgramHandOver::confirm(const Invitation& invitation, int timeoutMs)
{
    if (!invitation.isValid())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(invitation.server);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        qWarning() << "cannot reach the program that started this one:" << socket.errorString();
        return false;
    }
    socket.write(invitation.token + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    const QByteArray answer = readLine(socket, int(sizeof(kAnswer)) - 1, deadline);
    if (answer != kAnswer) {
        qWarning() << "the program that started this one did not take the confirmation";
        return false;
    }
    return true;
}
