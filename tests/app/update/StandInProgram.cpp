// A small executable that stands in for the program in the update tests:
// installed in place of "the program", it shows that the installed file runs.
//
// Started by an update (invited), it confirms as the real program does
// (ProgramTakeOver) and ends once it has its answer: 0 when the program file
// now holds it, 4 when not. Its environment changes that:
//   ORVILUNE_STANDIN_SILENT          it stays silent for a minute;
//   ORVILUNE_STANDIN_SILENT_CLIENTS  n: it first opens n connections to the
//                                    old program that send nothing, and one
//                                    that sends a wrong token;
//   ORVILUNE_STANDIN_FORK            it starts a child that sleeps for a
//                                    minute, and ends at once with code 1.
// Started otherwise, it tidies up as the real program's ordinary start does,
// writes "stand-in program" and ends with 0.
//
// With ORVILUNE_STANDIN_RECORD naming a file it appends there what it found at
// its start: "pid <n>", "file <the name it runs as>", "folder <its folder's
// entries>" and, with ORVILUNE_STANDIN_PORT naming a serial port, "port free"
// or "port held" (whether it could take the port as the program's own serial
// code does); then "child <pid>", and how it ended: "installed", "not
// installed" or "ordinary start".
#include "ProgramHandOver.h"
#include "ProgramInstaller.h"
#include "ProgramTakeOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kSilentSeconds = 60;

QString portState(const QByteArray& port)
{
    const int fd = ::open(port.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("port cannot be opened");
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free ? QStringLiteral("port free") : QStringLiteral("port held");
}

void record(const QStringList& lines)
{
    const QString path = qEnvironmentVariable("ORVILUNE_STANDIN_RECORD");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void recordStart()
{
    QStringList lines{QStringLiteral("pid %1").arg(QCoreApplication::applicationPid()),
                      QStringLiteral("file ") + QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
    const QStringList entries =
        QDir(QCoreApplication::applicationDirPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    lines << QStringLiteral("folder ") + entries.join(QLatin1Char(' '));
    const QByteArray port = qgetenv("ORVILUNE_STANDIN_PORT");
    if (!port.isEmpty())
        lines << portState(port);
    record(lines);
}

// A child in this program's process group that outlives it.
void startSleepingChild()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::sleep(kSilentSeconds);
        ::_exit(0);
    }
    record({QStringLiteral("child %1").arg(child)});
}

// Connections to the old program that send nothing, or a wrong token.
std::vector<std::unique_ptr<QLocalSocket>> pesterTheOldProgram(const QString& server, int silent)
{
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    for (int i = 0; i <= silent; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(server);
        socket->waitForConnected(5000);
        if (i == silent) {
            socket->write("0123456789abcdef0123456789abcdef\n");
            socket->waitForBytesWritten(5000);
        }
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString server = qEnvironmentVariable(ProgramHandOver::kServerVariable);
    ProgramTakeOver takeOver;
    recordStart();
    if (!takeOver.invited()) {
        ProgramTakeOver::tidyUp(ProgramInstaller::programFileFor(QCoreApplication::applicationFilePath()));
        record({QStringLiteral("ordinary start")});
        std::puts("stand-in program");
        return 0;
    }
    if (qEnvironmentVariableIsSet("ORVILUNE_STANDIN_SILENT")) {
        QThread::sleep(kSilentSeconds);
        return 0;
    }
    if (qEnvironmentVariableIsSet("ORVILUNE_STANDIN_FORK")) {
        startSleepingChild();
        return 1;
    }
    std::vector<std::unique_ptr<QLocalSocket>> pestering;
    if (qEnvironmentVariableIsSet("ORVILUNE_STANDIN_SILENT_CLIENTS"))
        pestering = pesterTheOldProgram(server, qEnvironmentVariableIntValue("ORVILUNE_STANDIN_SILENT_CLIENTS"));
    int exitCode = 0;
    takeOver.confirm([&exitCode](bool installed) {
        record({installed ? QStringLiteral("installed") : QStringLiteral("not installed")});
        exitCode = installed ? 0 : 4;
        QCoreApplication::exit(exitCode);
    });
    if (takeOver.pending())
        app.exec();
    return exitCode;
}
