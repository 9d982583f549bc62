// A small executable that stands in for the program in the update tests:
// installed in place of "the program", it shows that the installed file runs.
// Started by an update (invited to confirm), it confirms as the real program
// does, unless ORVILUNE_STANDIN_SILENT is set: then it stays silent for a
// minute. With ORVILUNE_STANDIN_RECORD naming a file it first appends there
// what it found at its start: "pid <n>", "folder <its folder's entries>" and,
// with ORVILUNE_STANDIN_PORT naming a serial port, "port free" or "port held"
// (whether it could take the port as the program's own serial code does).
#include "ProgramHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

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

void recordStart()
{
    const QString path = qEnvironmentVariable("ORVILUNE_STANDIN_RECORD");
    if (path.isEmpty())
        return;
    QStringList lines{QStringLiteral("pid %1").arg(QCoreApplication::applicationPid())};
    const QStringList entries =
        QDir(QCoreApplication::applicationDirPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    lines << QStringLiteral("folder ") + entries.join(QLatin1Char(' '));
    const QByteArray port = qgetenv("ORVILUNE_STANDIN_PORT");
    if (!port.isEmpty())
        lines << portState(port);
    QFile record(path);
    if (record.open(QIODevice::Append))
        record.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const ProgramHandOver::Invitation invitation = ProgramHandOver::takeInvitation();
    recordStart();
    if (!invitation.isValid()) {
        std::puts("stand-in program");
        return 0;
    }
    if (qEnvironmentVariableIsSet("ORVILUNE_STANDIN_SILENT")) {
        QThread::sleep(kSilentSeconds);
        return 0;
    }
    return ProgramHandOver::confirm(invitation) ? 0 : 3;
}
