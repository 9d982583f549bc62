// A small HTTP/1.1 server standing in for the update server: it serves the
// files below a root folder (laid out like the real one, "/lidar_upgrade/..."),
// and individual paths can be told to redirect, fail, stall or wait. Every
// request is logged. It listens on the loopback address only.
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
    };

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
    void clearBehaviours();

    QVector<Request> requestLog() const;
    void clearRequestLog();

signals:
    void requestReceived(const UpdateServer::Request& request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void respond(QTcpSocket* socket, const Request& request, const Behaviour& behaviour);
    void serveFile(QTcpSocket* socket, const Request& request, const Behaviour& behaviour);
    void sendStatus(QTcpSocket* socket, int status, const QByteArray& extraHeaders = QByteArray());
    QString fileFor(const QString& path) const;

    QTcpServer* server_;
    QString root_;
    QHash<QString, Behaviour> behaviours_;
    QHash<QTcpSocket*, QByteArray> partial_;  // request bytes read so far
    QVector<Request> log_;
};
