/*
 * Builds a throwaway update site for tests: a temporary folder with the served files and an
 * installed program, plus a listening socket on loopback whose port is fixed from construction on.
 * The constructor also swaps the application's name and version for test values, and the
 * destructor puts the old ones back. The publishing methods write files below the served root at
 * the same paths that the URLs use, so a published file can be requested as soon as serve() has
 * handed the socket to a server. That server's request log then answers requestsFor().
 */
#include "UpdateSite.h"

#include "UpdateAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString www(const QTemporaryDir& sandbox)
{
    return sandbox.filePath(QStringLiteral("www"));
}

// Organisation and application are spelled out, so the constructor's change of the application
// name does not move these settings.
QSettings store()
{
    return QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
}

// A listening socket on 127.0.0.1 with a free port; -1 on failure.
int listeningSocket(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still zero here, which lets the kernel pick a free one; getsockname() then reads
    // back which it was.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

UpdateSite::UpdateSite()
    : oldName_(QCoreApplication::applicationName()), oldVersion_(QCoreApplication::applicationVersion())
{
    if (!sandbox_.isValid())
        return;
    const QString tmp = sandbox_.filePath(QStringLiteral("tmp"));
    if (!QDir().mkpath(tmp) || !QDir().mkpath(www(sandbox_)) || !QDir().mkpath(programFolder()))
        return;
    // The folder was created above, because temporary files can only be made in a TMPDIR that
    // exists.
    tmpdir_ = std::make_unique<ScopedEnvironment>("TMPDIR", tmp);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
    socket_ = listeningSocket(&port_);
    // Reached only when all folders exist; the early returns above skip the socket and the
    // renaming.
    ok_ = socket_ >= 0;
}

UpdateSite::~UpdateSite()
{
    ownServer_.reset();
    // After a successful serve() this is -1, so a descriptor handed to the server is not closed a
    // second time here.
    if (socket_ >= 0)
        ::close(socket_);
    QCoreApplication::setApplicationName(oldName_);
    QCoreApplication::setApplicationVersion(oldVersion_);
}

// Only the first call creates a server; later calls return the same one and ignore their parent
// argument.
UpdateServer& UpdateSite::serve(QObject* parent)
{
    if (server_)
        return *server_;
    auto* server = new UpdateServer(parent);
    server->setRoot(root());
    // With a parent, Qt's object tree deletes the server; without one, ownServer_ does.
    if (parent)
        server_ = server;
    else {
        ownServer_.reset(server);
        server_ = server;
    }
    // If the server does not take the socket, socket_ keeps it and the destructor closes it.
    if (socket_ >= 0 && server->listenOn(socket_))
        socket_ = -1;
    return *server;
}

QString UpdateSite::root() const
{
    return www(sandbox_);
}

QString UpdateSite::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/lidar_upgrade").arg(port_);
}

void UpdateSite::storeSettings(bool allowHttp) const
{
    store().setValue(QStringLiteral("baseUrl"), baseUrl());
    // The parameter hides the method of the same name, so the call has to be qualified.
    UpdateSite::allowHttp(allowHttp);
}

void UpdateSite::allowHttp(bool allowed)
{
    store().setValue(QLatin1String(UpdateAddress::kHttpAllowedKey), allowed);
}

QString UpdateSite::listPath()
{
    return QStringLiteral("/lidar_upgrade/client/update.txt");
}

QString UpdateSite::programPath(const QString& tag)
{
#ifdef Q_OS_WIN
    return QStringLiteral("/lidar_upgrade/client/windows/%1_%2.exe").arg(QLatin1String(kProgramName), tag);
#else
    return QStringLiteral("/lidar_upgrade/client/linux/%1_%2").arg(QLatin1String(kProgramName), tag);
#endif
}

void UpdateSite::publishList(const QByteArray& text)
{
    writeFile(www(sandbox_) + listPath(), text);
}

// Returns the published bytes, so a caller can compare them with what was downloaded or installed.
QByteArray UpdateSite::publishProgram(const QString& tag, const QByteArray& marker)
{
    const QByteArray bytes = standInBytes(marker);
    writeFile(www(sandbox_) + programPath(tag), bytes);
    return bytes;
}

QString UpdateSite::programFolder() const
{
    return sandbox_.filePath(QStringLiteral("program"));
}

QString UpdateSite::programFile() const
{
    return programFolder() + QLatin1Char('/') + QLatin1String(kProgramName);
}

QString UpdateSite::installProgram(const QByteArray& marker)
{
    // A new program that an update started may still be running from this
    // file; a running program's file cannot be written, only replaced.
    QFile::remove(programFile());
    writeFile(programFile(), standInBytes(marker));
    // A newly written file has no execute permission; this gives it mode 0700.
    QFile::setPermissions(programFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return programFile();
}

// Counts exact matches of the path; before serve() the answer is 0.
int UpdateSite::requestsFor(const QString& path) const
{
    if (!server_)
        return 0;
    int count = 0;
    for (const UpdateServer::Request& request : server_->requestLog())
        count += request.path == path ? 1 : 0;
    return count;
}

QByteArray UpdateSite::standInBytes(const QByteArray& marker)
{
    // Bytes after the end of an executable do not keep it from running.
    return readFile(QStringLiteral(STANDIN_PROGRAM)) + marker;
}

QByteArray UpdateSite::bytesOf(NewProgram program)
{
    switch (program) {
    case NewProgram::StandIn:
        return standInBytes("new program");
    case NewProgram::ExitsAtOnce:
        return readFile(QStringLiteral(EXITS_AT_ONCE_PROGRAM));
    case NewProgram::CrashesAtStart:
        return readFile(QStringLiteral(CRASHES_AT_START_PROGRAM));
    case NewProgram::HeaderThenZeros: {
        // A 64-bit ELF header claims an executable; nothing real follows.
        const QByteArray header = readFile(QStringLiteral(CRASHES_AT_START_PROGRAM)).left(64);
        QByteArray bytes = header + QByteArray(4096, '\0');
        // Bytes 16 and 17 hold the ELF file type, low byte first, so 2 and 0 read as type 2. The
        // whole file is 64 + 4096 = 4160 bytes.
        bytes[16] = 2;  // ET_EXEC
        bytes[17] = 0;
        return bytes;
    }
    case NewProgram::SharedLibrary:
        return readFile(QStringLiteral(SHARED_LIBRARY_FILE));
    }
    return QByteArray();
}

QByteArray UpdateSite::publishProgram(const QString& tag, NewProgram program)
{
    const QByteArray bytes = bytesOf(program);
    writeFile(www(sandbox_) + programPath(tag), bytes);
    return bytes;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray UpdateSite::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders and replaces earlier content; a short write counts as failure.
bool UpdateSite::writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

int UpdateSite::modeOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100700 becomes 0700. No mode can therefore equal the -1 used for failure.
    return static_cast<int>(info.st_mode & 07777);
}
