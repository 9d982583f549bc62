// A small HTTP/1.1 server standing in for the update server: it serves the
// files below a root folder (laid out like the real one, "/lidar_upgrade/..."),
// and individual paths can be told to redirect, fail, stall, wait, drip, cut
// the connection early, send their body chunked or without its length, or
// answer with made-up bytes of any size, endless too. Bodies go out as the
// client takes them, so a huge body costs the server no memory. Every request
// is logged. It listens on the loopback address only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class QTcpServer;
class QTcpSocket;

class UpdateServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target;  // as sent, e.g. "/lidar_upgrade/K3/update.txt?x=1"
        QString path;       // target without query, percent-decoded
        QList<QPair<QByteArray, QByteArray>> headers;

        // The first header of that name (case-insensitive), or a null array.
        QByteArray header(const QByteArray& name) const;
    };

    // What the server does for one path instead of serving its file.
    struct Behaviour {
        int status = 200;        // 3xx redirects to `location`; 4xx/5xx answers that status
        QByteArray location;     // relative or absolute address for redirects
        qint64 stallAfter = -1;  // >= 0: send this many body bytes, then nothing more
        int delayMs = 0;         // wait before answering
        qint64 madeUpBytes = -1;     // >= 0: this many made-up bytes instead of the file
        bool endless = false;        // made-up bytes until the client leaves
        bool announceLength = true;  // false: no Content-Length; the body ends with the connection
        int dripIntervalMs = 0;      // > 0: one body byte per interval
        qint64 closeAfter = -1;      // >= 0: send this many body bytes, then close the connection
        bool chunked = false;        // chunked transfer coding; a body cut short lacks its final chunk
    };

    // The made-up body's byte at `offset` (printable ASCII).
    static char madeUpByte(qint64 offset);

    explicit UpdateServer(QObject* parent = nullptr);
    ~UpdateServer() override;

    void setRoot(const QString& folder);
    QString root() const;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    // Serves on a socket that is already bound and listening, e.g. one made
    // before the application object existed so that its address could be
    // handed out early. The server takes it over.
    bool listenOn(qintptr socketDescriptor);
    void close();
    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>"

    void setBehaviour(const QString& path, const Behaviour& behaviour);
    void redirect(const QString& path, const QByteArray& location, int status = 302);
    void respondWithStatus(const QString& path, int status);
    void stallAfter(const QString& path, qint64 bodyBytes);
    void delay(const QString& path, int ms);
    void serveMadeUp(const QString& path, qint64 bytes, bool announceLength = true);
    void serveEndless(const QString& path);
    void drip(const QString& path, int intervalMs);
    void closeAfter(const QString& path, qint64 bodyBytes);
    void setAnnounceLength(const QString& path, bool announce);
    void sendChunked(const QString& path);
    void clearBehaviours();

    QVector<Request> requestLog() const;
    void clearRequestLog();

signals:
    void requestReceived(const UpdateServer::Request& request);

private:
    // The path's behaviour for a setter to change; a path without one gets
    // the plain defaults first, so each setter changes only its own part.
    Behaviour& behaviourFor(const QString& path);
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void respond(QTcpSocket* socket, const Request& request, const Behaviour& behaviour);
    void serveFile(QTcpSocket* socket, const Request& request, const Behaviour& behaviour);
    void startBody(QTcpSocket* socket, const QByteArray& file, qint64 total, const Behaviour& behaviour);
    void pumpBody(QTcpSocket* socket);
    void writeBodyPiece(QTcpSocket* socket, const QByteArray& piece, bool chunked);
    bool dripBody(QTcpSocket* socket);
    void endBodyWhenSent(QTcpSocket* socket);
    void sendStatus(QTcpSocket* socket, int status, const QByteArray& extraHeaders = QByteArray());
    QString fileFor(const QString& path) const;

    QTcpServer* server_;
    QString root_;
    QHash<QString, Behaviour> behaviours_;
    // A body on its way out: the file's bytes, or made-up ones when empty.
    struct Body {
        bool madeUp = false;
        QByteArray file;
        qint64 total = 0;    // bytes the answer has; -1: endless
        qint64 sendEnd = 0;  // bytes to send before stopping; -1: endless
        qint64 sent = 0;
        bool drip = false;
        bool closeAtEnd = false;  // sendEnd cuts the body: the connection closes there
        bool chunked = false;
    };

    QHash<QTcpSocket*, QByteArray> partial_;  // request bytes read so far
    QHash<QTcpSocket*, Body> bodies_;
    QVector<Request> log_;
};
