/*
 * Serves GET and HEAD over HTTP from a folder or from generated bytes, and can be told per path to
 * redirect, fail, wait, drip, stall or cut the body short. A connection's bytes gather in partial_
 * until the header is complete; the request is then logged, checked and matched with a copy of its
 * path's behaviour. A body under way lives in bodies_, keyed by its socket, and is pushed on by
 * bytesWritten or by a timer until endBodyWhenSent removes it. There is no locking: the handlers
 * run in the Qt event loop, and the members should be used from that same thread.
 */
#include "UpdateServer.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Bounds how much is buffered for a client that never finishes its header.
constexpr int maxHeaderBytes = 16 * 1024;
// Bodies go out in pieces, and only while the socket has little queued.
constexpr qint64 bodyChunkBytes = 64 * 1024;
constexpr qint64 queuedBodyBytes = 256 * 1024;

// A status without a phrase of its own still gets a well-formed status line through the default.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The path part of a request target: an absolute-form target loses its
// scheme and host, every target its query and fragment.
QByteArray rawPathOf(const QByteArray& target)
{
    QByteArray path = target;
    const int scheme = path.indexOf("://");
    // A target that begins with a slash may carry "://" inside its query, so it is left whole
    // here. An absolute target with no slash after the host means the root path.
    if (scheme > 0 && !path.startsWith('/')) {
        const int slash = path.indexOf('/', scheme + 3);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    for (char stop : {'?', '#'}) {
        const int at = path.indexOf(stop);
        if (at >= 0)
            path.truncate(at);
    }
    return path;
}

// Made-up bytes repeat with a short period: a piece is a slice of one
// pattern long enough for any start.
constexpr int madeUpPeriod = 53;

// The size must not exceed bodyChunkBytes. The pattern holds 65536 + 53 bytes and a slice starts
// at 52 at most, so a full piece fits. At offset 65536 the slice starts at 65536 % 53 = 28, which
// continues the sequence where the previous piece stopped.
QByteArray madeUpPiece(qint64 offset, qint64 size)
{
    static const QByteArray pattern = [] {
        QByteArray bytes(static_cast<int>(bodyChunkBytes) + madeUpPeriod, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = UpdateServer::madeUpByte(i);
        return bytes;
    }();
    return pattern.mid(static_cast<int>(offset % madeUpPeriod), static_cast<int>(size));
}

// Rejects anything that could name a file outside the root once decoded.
bool isSafePath(const QByteArray& rawPath, const QString& decoded)
{
    if (!rawPath.startsWith('/') || decoded.contains(QLatin1Char('\\')) || decoded.contains(QChar(0)))
        return false;
    // Splitting happens after decoding, so "/a/%2e%2e/b" is refused just like "/a/../b", and an
    // encoded slash separates segments too. A name such as "a..b" passes, because whole segments
    // are compared.
    const auto segments = decoded.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment == QLatin1String("..") || segment == QLatin1String("."))
            return false;
    }
    return true;
}

}  // namespace

// Names match in any case and the first of repeated fields wins. A missing field gives an empty
// array.
QByteArray UpdateServer::Request::header(const QByteArray& name) const
{
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
}

UpdateServer::UpdateServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &UpdateServer::onNewConnection);
}

UpdateServer::~UpdateServer()
{
    close();
    // Sockets go first, while the members their handlers touch still exist.
    const auto sockets = findChildren<QTcpSocket*>();
    // Deleting a connected socket can emit disconnected, whose handler would touch the maps and
    // schedule a second deletion. Cutting the connections to this object first prevents that. The
    // search is recursive, so it also finds sockets still queued in server_.
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

void UpdateServer::setRoot(const QString& folder)
{
    root_ = folder;
}

QString UpdateServer::root() const
{
    return root_;
}

// Listens on the IPv4 loopback address only. With port 0 the system picks a free port, which
// port() then reports.
bool UpdateServer::listen(quint16 port)
{
    return server_->listen(QHostAddress::LocalHost, port);
}

// The descriptor must belong to a socket that is already listening.
bool UpdateServer::listenOn(qintptr socketDescriptor)
{
    return server_->setSocketDescriptor(socketDescriptor);
}

// Stops new connections; responses under way continue, because their sockets belong to this object
// and not to server_.
void UpdateServer::close()
{
    server_->close();
}

quint16 UpdateServer::port() const
{
    return server_->serverPort();
}

QString UpdateServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Replaces whatever was set for the path before, whereas the setters below change single fields
// and so add up. The key is compared with the decoded request path, so it starts with a slash and
// has no query.
void UpdateServer::setBehaviour(const QString& path, const Behaviour& behaviour)
{
    behaviours_.insert(path, behaviour);
}

// Creates a default entry when the path has none. Use the reference before changing behaviours_
// again.
UpdateServer::Behaviour& UpdateServer::behaviourFor(const QString& path)
{
    return behaviours_[path];
}

void UpdateServer::redirect(const QString& path, const QByteArray& location, int status)
{
    Behaviour& b = behaviourFor(path);
    b.status = status;
    b.location = location;
}

void UpdateServer::respondWithStatus(const QString& path, int status)
{
    behaviourFor(path).status = status;
}

void UpdateServer::stallAfter(const QString& path, qint64 bodyBytes)
{
    behaviourFor(path).stallAfter = bodyBytes;
}

void UpdateServer::delay(const QString& path, int ms)
{
    behaviourFor(path).delayMs = ms;
}

// The size must be zero or more, as a negative one means a file is served. Endless is switched off
// because it would otherwise win over the size.
void UpdateServer::serveMadeUp(const QString& path, qint64 bytes, bool announceLength)
{
    Behaviour& b = behaviourFor(path);
    b.madeUpBytes = bytes;
    b.endless = false;
    b.announceLength = announceLength;
}

void UpdateServer::serveEndless(const QString& path)
{
    behaviourFor(path).endless = true;
}

void UpdateServer::drip(const QString& path, int intervalMs)
{
    behaviourFor(path).dripIntervalMs = intervalMs;
}

void UpdateServer::closeAfter(const QString& path, qint64 bodyBytes)
{
    behaviourFor(path).closeAfter = bodyBytes;
}

void UpdateServer::setAnnounceLength(const QString& path, bool announce)
{
    behaviourFor(path).announceLength = announce;
}

// Chunked framing replaces Content-Length, whatever announceLength says.
void UpdateServer::sendChunked(const QString& path)
{
    behaviourFor(path).chunked = true;
}

char UpdateServer::madeUpByte(qint64 offset)
{
    // Printable, so that text downloads can be compared; a prime period, so
    // that a piece out of place shows.
    return static_cast<char>('A' + offset % madeUpPeriod);
}

// Responses already delayed or under way keep the settings they were started with.
void UpdateServer::clearBehaviours()
{
    behaviours_.clear();
}

QVector<UpdateServer::Request> UpdateServer::requestLog() const
{
    return log_;
}

void UpdateServer::clearRequestLog()
{
    log_.clear();
}

void UpdateServer::onNewConnection()
{
    // Several connections may be waiting for one signal, so the queue is drained.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The maps are keyed by pointer, so entries must go before a later socket can reuse the
        // address. The socket is still emitting its signal here, hence deleteLater and not delete.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            partial_.remove(socket);
            bodies_.remove(socket);
            socket->deleteLater();
        });
    }
}

void UpdateServer::onReadyRead(QTcpSocket* socket)
{
    // A header may arrive in several reads, so what came so far is kept per socket.
    QByteArray& buffer = partial_[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > maxHeaderBytes) {
            partial_.remove(socket);
            sendStatus(socket, 431);
        }
        return;
    }
    // One request per connection: whatever follows is not read.
    const QByteArray head = buffer.left(end);
    // The reference buffer ends with this entry, which is why head was taken out first.
    partial_.remove(socket);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    // Splitting at the line feed leaves a carriage return that trimmed() removes. The request line
    // must give exactly three parts; otherwise method and target stay empty.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    Request request;
    if (requestLine.size() == 3) {
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(rawPathOf(request.target));
    // A NUL would end the name early; keep it visible to the path check.
    request.path = QString::fromUtf8(decoded.constData(), decoded.size());
    // Logged before the checks, so refused requests show up as well. A directly connected slot
    // runs before the behaviour is looked up and can still set one for this very request.
    log_.append(request);
    emit requestReceived(request);

    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        sendStatus(socket, 400);
        return;
    }
    answer(socket, request);
}

void UpdateServer::answer(QTcpSocket* socket, const Request& request)
{
    if (request.method != "GET" && request.method != "HEAD") {
        sendStatus(socket, 405, "Allow: GET, HEAD\r\n");
        return;
    }
    if (!isSafePath(rawPathOf(request.target), request.path)) {
        sendStatus(socket, 400);
        return;
    }
    // A copy, so that changes made during a delay do not affect this response. A path without an
    // entry gets the defaults, and value() adds none.
    const Behaviour behaviour = behaviours_.value(request.path);
    if (behaviour.delayMs <= 0) {
        respond(socket, request, behaviour);
        return;
    }
    // With the socket as context, the call is dropped if the socket is deleted before the delay is
    // over.
    QTimer::singleShot(behaviour.delayMs, socket, [this, socket, request, behaviour] {
        respond(socket, request, behaviour);
    });
}

void UpdateServer::respond(QTcpSocket* socket, const Request& request, const Behaviour& behaviour)
{
    // Any status but 200 ends here, so the body settings matter for 200 alone; the delay has
    // applied to all.
    if (behaviour.status >= 300 && behaviour.status < 400) {
        sendStatus(socket, behaviour.status, "Location: " + behaviour.location + "\r\n");
        return;
    }
    if (behaviour.status != 200) {
        sendStatus(socket, behaviour.status);
        return;
    }
    serveFile(socket, request, behaviour);
}

void UpdateServer::serveFile(QTcpSocket* socket, const Request& request, const Behaviour& behaviour)
{
    QByteArray file;
    // -1 stands for a body without an end. A negative madeUpBytes without endless selects the
    // file, whose size then becomes the total.
    qint64 total = behaviour.endless ? -1 : behaviour.madeUpBytes;
    if (!behaviour.endless && behaviour.madeUpBytes < 0) {
        QFile source(fileFor(request.path));
        if (source.fileName().isEmpty() || !source.open(QIODevice::ReadOnly)) {
            sendStatus(socket, 404);
            return;
        }
        file = source.readAll();
        total = file.size();
    }
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    // The announced length is the full total even if the body will be cut, so the client can tell
    // that bytes are missing. With neither header, closing the connection marks the end.
    if (behaviour.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (total >= 0 && behaviour.announceLength)
        head += "Content-Length: " + QByteArray::number(total) + "\r\n";
    socket->write(head + "Connection: close\r\n\r\n");
    if (request.method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    startBody(socket, file, total, behaviour);
}

void UpdateServer::startBody(QTcpSocket* socket, const QByteArray& file, qint64 total,
                             const Behaviour& behaviour)
{
    Body body;
    body.madeUp = behaviour.endless || behaviour.madeUpBytes >= 0;
    body.file = file;
    body.total = total;
    body.sendEnd = total;
    // The smaller limit wins, and closing wins a tie. With total 1000, stallAfter 600 and
    // closeAfter 400, sendEnd goes from 1000 to 600 to 400 and the connection is closed there;
    // with closeAfter 800 it stays at 600. A closeAfter of 1000 or more cuts nothing.
    if (behaviour.stallAfter >= 0 && (body.sendEnd < 0 || behaviour.stallAfter < body.sendEnd))
        body.sendEnd = behaviour.stallAfter;
    if (behaviour.closeAfter >= 0 && (body.sendEnd < 0 || behaviour.closeAfter <= body.sendEnd)
        && (total < 0 || behaviour.closeAfter < total)) {
        body.sendEnd = behaviour.closeAfter;
        body.closeAtEnd = true;
    }
    body.drip = behaviour.dripIntervalMs > 0;
    body.chunked = behaviour.chunked;
    bodies_.insert(socket, body);
    if (!body.drip) {
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpBody(socket); });
        pumpBody(socket);
        return;
    }
    // Owned by the socket, so it cannot outlive it.
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, this, [this, socket, timer] {
        if (!dripBody(socket))
            timer->stop();
    });
    timer->start(behaviour.dripIntervalMs);
    endBodyWhenSent(socket);  // an empty body is sent at once
}

void UpdateServer::pumpBody(QTcpSocket* socket)
{
    auto it = bodies_.find(socket);
    if (it == bodies_.end() || it->drip)
        return;
    Body& body = *it;
    // Stops once enough is queued, so an endless or large body does not pile up in memory;
    // bytesWritten calls again as the queue drains. A body of 150000 bytes goes out as 65536,
    // 65536 and 18928.
    while (socket->bytesToWrite() < queuedBodyBytes && (body.sendEnd < 0 || body.sent < body.sendEnd)) {
        const qint64 size = body.sendEnd < 0 ? bodyChunkBytes : qMin(bodyChunkBytes, body.sendEnd - body.sent);
        writeBodyPiece(socket,
                       body.madeUp ? madeUpPiece(body.sent, size)
                                   : body.file.mid(static_cast<int>(body.sent), static_cast<int>(size)),
                       body.chunked);
        // Counts body bytes without the chunk framing, so it also serves as the offset of the next
        // piece.
        body.sent += size;
    }
    endBodyWhenSent(socket);
}

// Sends the next byte; false once nothing more is to be sent.
bool UpdateServer::dripBody(QTcpSocket* socket)
{
    auto it = bodies_.find(socket);
    if (it == bodies_.end())
        return false;
    // No limit is checked before writing: this relies on endBodyWhenSent removing the entry as
    // soon as the last byte is sent, which also makes the result false and stops the timer.
    Body& body = *it;
    writeBodyPiece(socket, body.madeUp ? madeUpPiece(body.sent, 1) : body.file.mid(static_cast<int>(body.sent), 1),
                   body.chunked);
    ++body.sent;
    endBodyWhenSent(socket);
    return bodies_.contains(socket);
}

void UpdateServer::writeBodyPiece(QTcpSocket* socket, const QByteArray& piece, bool chunked)
{
    // An empty piece in chunked form would read as the final chunk and end the body early. Chunk
    // sizes are hexadecimal: 65536 bytes are announced as 10000.
    if (piece.isEmpty())
        return;
    if (!chunked) {
        socket->write(piece);
        return;
    }
    socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
}

// A whole body ends the connection (a chunked one after its final chunk); a
// cut one ends it where it was cut; a stalled one leaves it open until the
// client leaves.
void UpdateServer::endBodyWhenSent(QTcpSocket* socket)
{
    auto it = bodies_.find(socket);
    if (it == bodies_.end() || it->sendEnd < 0 || it->sent < it->sendEnd)
        return;
    const bool whole = it->sent >= it->total;
    const bool cut = it->closeAtEnd;
    const bool chunked = it->chunked;
    // The flags are copied first because erasing invalidates the iterator. With the entry gone,
    // later bytesWritten signals and timer ticks find nothing to do.
    bodies_.erase(it);
    if (whole && chunked)
        socket->write("0\r\n\r\n");
    if (whole || cut)
        socket->disconnectFromHost();
}

// Each extra header must end with its own CR LF. The length comes from the finished text: "404 Not
// Found" and its line feed make 14. Closing waits until the queued bytes are written.
void UpdateServer::sendStatus(QTcpSocket* socket, int status, const QByteArray& extraHeaders)
{
    const QByteArray body = QByteArray::number(status) + ' ' + reasonPhrase(status) + '\n';
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                  + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

// The file below the root for a checked path; empty when there is none or
// when it lies outside the root after links are followed.
QString UpdateServer::fileFor(const QString& path) const
{
    // With an empty root, the joined name would start at the top of the file system, so an unset
    // or nonexistent folder finds nothing.
    if (root_.isEmpty())
        return QString();
    const QString root = QFileInfo(root_).canonicalFilePath();
    if (root.isEmpty())
        return QString();
    const QFileInfo info(root + path);
    if (!info.isFile())
        return QString();
    const QString file = info.canonicalFilePath();
    // The slash after the root matters: without it, root "/srv/up" would also accept a link
    // leading to "/srv/upper/x". Both sides are canonical, so links are resolved before the
    // comparison.
    return file.startsWith(root + QLatin1Char('/')) ? file : QString();
}
