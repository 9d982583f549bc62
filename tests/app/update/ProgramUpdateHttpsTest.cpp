// The update over https: a server whose certificate the system does not
// trust is refused during the handshake, before any request is sent; with
// the same certificate trusted, the same server is used. The server is a
// small TLS stand-in with a certificate made for the test by the openssl
// tool (the test is skipped without it or without TLS support in Qt).
#include "ProgramUpdate.h"
#include "ProgramUpdateHost.h"
#include "QGCFileDownload.h"
#include "UpdateSite.h"

#include "ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using State = ProgramUpdate::State;

// Answers every request with the program list "V02R03" once the TLS
// handshake is done; counts handshakes and requests.
class TlsListServer : public QTcpServer {
public:
    // Certificate and key are read for each incoming connection, so both must be set before the
    // first client connects; SetUp fills them before it calls listen.
    QSslCertificate certificate;
    QSslKey key;
    int handshakes = 0;
    int requests = 0;

protected:
    // Overridden because QTcpServer would otherwise wrap the descriptor in a plain QTcpSocket. The
    // socket made here is not queued as a pending connection; the lambdas below serve it, and it
    // deletes itself once disconnected.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        connect(socket, &QSslSocket::encrypted, this, [this] { ++handshakes; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket] {
            // A blank line ends the headers, and a GET has no body after them, so the answer can
            // go out at this point.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            ++requests;
            // The body is 8 bytes, six characters and the line end, and Content-Length is computed
            // from it, so the client can tell that the list arrived whole.
            const QByteArray body = "V02R03\r\n";
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n" + body);
            // Closes only after the pending bytes are written, so the answer just queued is not
            // lost.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // QOverload picks the signal that carries the error list, as Qt 5 also has a getter of
        // this name.
        connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
                [socket](const QList<QSslError>&) { socket->abort(); });
        // Comes last: the certificate and key must be in place and the signals connected before
        // the handshake begins.
        socket->startServerEncryption();
    }
};

// Records the texts shown to the user without their titles and answers no to the question, so a
// run that finds a newer version returns to Idle without fetching the program.
class AnsweringHost : public ProgramUpdateHost {
public:
    QStringList calls;
    void processEvents() override { QCoreApplication::processEvents(); }
    void setCheckEnabled(bool) override {}
    bool askToUpdate(const QString&, const QString& text) override
    {
        calls << QStringLiteral("ask ") + text;
        return false;
    }
    void showNotice(const QString&, const QString& text) override { calls << QStringLiteral("notice ") + text; }
    void showMessage(const QString& text) override { calls << QStringLiteral("message ") + text; }
    void setProgress(int, int) override {}
    void resetProgress() override {}
    void startDelay(int) override {}
    void stopDelay() override {}
    bool deviceWorkRunning() override { return false; }
    void showNote(const QString&) override {}
    void hideNote() override {}
    bool releaseScanner() override { return false; }
    void showHandOver(bool) override {}
    void endForNewProgram(const QString&) override {}
};

class ProgramUpdateHttps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        ASSERT_TRUE(folder.isValid());
        // With plain http switched off, the check has to go through on https alone.
        UpdateSite::allowHttp(false);
        // A skip here keeps the test body from running, but TearDown still runs.
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "Qt has no TLS support here";
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            GTEST_SKIP() << "no openssl tool to make a certificate";
        const QString keyFile = folder.filePath(QStringLiteral("key.pem"));
        const QString certificateFile = folder.filePath(QStringLiteral("certificate.pem"));
        const int made = QProcess::execute(
            openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                      QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                      QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"),
                      QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                      QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), keyFile,
                      QStringLiteral("-out"), certificateFile});
        ASSERT_EQ(made, 0);
        server.certificate = QSslCertificate(UpdateSite::readFile(certificateFile));
        server.key = QSslKey(UpdateSite::readFile(keyFile), QSsl::Ec);
        // Qt reports unreadable PEM data only as a null object, so both are tested before the
        // server uses them.
        ASSERT_FALSE(server.certificate.isNull());
        ASSERT_FALSE(server.key.isNull());
        // No port is given, so the system picks a free one; checkAndWait reads it back through
        // serverPort.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

        // The updater does not listen to the downloader itself; without these two connections a
        // run would stay in Checking until the wait times out.
        QObject::connect(&downloader, &QGCFileDownload::downloadFinished, &downloader,
                         [this](QString remote, QString local) { update.downloadFinished(remote, local); });
        QObject::connect(&downloader, &QGCFileDownload::error, &downloader,
                         [this](QString message) { update.downloadFailed(message); });
    }

    // The default configuration belongs to the whole process, so a certificate trusted by one test
    // must not stay trusted for the next.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(original); }

    void checkAndWait()
    {
        update.check(QStringLiteral("https://127.0.0.1:%1/lidar_upgrade").arg(server.serverPort()));
        ASSERT_TRUE(processEventsUntil([&] { return update.state() == State::Idle; }, std::chrono::seconds(30)));
    }

    UpdateSite site;
    QTemporaryDir folder;
    TlsListServer server;
    QGCFileDownload downloader;
    AnsweringHost host;
    // Declared after downloader and host because it is built from both and must be destroyed
    // before them.
    ProgramUpdate update{downloader, host};
    // Taken when the fixture is constructed, before a test body can change the default.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
};

TEST_F(ProgramUpdateHttps, AnUntrustedCertificateEndsTheCheckBeforeAnyRequest)
{
    checkAndWait();
    ASSERT_EQ(host.calls.size(), 1);
    // Only the start is compared, up to the list's address; whatever follows it is left open.
    EXPECT_TRUE(host.calls.first().startsWith(
        QStringLiteral("message 安全连接失败：https://127.0.0.1:%1/lidar_upgrade/client/update.txt").arg(server.serverPort())))
        << host.calls.first().toStdString();
    EXPECT_EQ(server.requests, 0);
}

TEST_F(ProgramUpdateHttps, TheSameServerIsUsedOnceItsCertificateIsTrusted)
{
    QSslConfiguration trusting = original;
    // Being self-signed, the certificate is its own issuer, so adding it to the authorities is
    // enough for the chain to verify.
    trusting.setCaCertificates(trusting.caCertificates() << server.certificate);
    // Must be set before the check, since connections pick up the default configuration when they
    // are made.
    QSslConfiguration::setDefaultConfiguration(trusting);
    checkAndWait();
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("ask 是否要更新 Orvilune 到 2.3")});
    EXPECT_EQ(server.handshakes, 1);
    // One request is the list alone: the host's no means that the program file is never asked for.
    EXPECT_EQ(server.requests, 1);
}

}  // namespace
