// Fetches one resource at a time over HTTP(S), or copies a local file the
// same way, and hands it to its owner as text (kind 0) or as a saved file
// (kind 1).
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QTimer>
#include <QUrl>

class QGCFileDownload : public QNetworkAccessManager {
    Q_OBJECT

public:
    enum { KindText = 0, KindFile = 1 };
    static constexpr int defaultTransferTimeoutMs = 30000;
    static constexpr int maxRedirects = 5;

    explicit QGCFileDownload(QObject* parent = nullptr);
    ~QGCFileDownload() override;

    // How the next completions are delivered: 0 the body as text (up to its
    // first NUL byte), 1 a file saved in the private download folder.
    void setKind(int kind);
    int kind() const;

    // A request ends in `error` when no data arrives for this long.
    void setTransferTimeout(int ms);
    int transferTimeout() const;

    // Starts a GET of `remoteFile` (an http: or https: address, anything else
    // is read as a local path). False, with nothing started, when a download
    // is still running, the address is empty or invalid, or no file name can
    // be taken from it (that last one also emits `error`). `redirect` keeps
    // the address of the previous call as the one reported and named after.
    bool download(const QString& remoteFile, bool redirect = false);

    // Aborts the running download; its owner gets `error("Download cancelled")`.
    void cancel();

    bool isBusy() const;

    // The folder files are saved in: a per-user folder of mode 0700 inside
    // the temporary location (else the download location). Created on
    // demand; empty, with the reason in `why`, when it cannot be made safe.
    static QString privateFolder(QString* why = nullptr);

    // Whether a redirect from `from` may be followed to `to`: only to http or
    // https, and never from https down to http.
    static bool isRedirectAllowed(const QUrl& from, const QUrl& to);

signals:
    void downloadProgress(qlonglong curr, qlonglong total);
    void downloadFinished(QString remoteFile, QString localFile);
    void error(QString errorMsg);

private slots:
    void onReplyProgress(qint64 curr, qint64 total);
    void onReplyData();
    void onReplyFinished();
    void onTransferTimeout();

private:
    static QString localNameFor(const QString& remoteFile);
    static QUrl urlFor(const QString& remoteFile);
    static QString errorText(QNetworkReply::NetworkError code);

    bool startRequest(const QUrl& url);
    void abortCurrent(QNetworkReply::NetworkError reason);
    QNetworkReply* takeReply();
    void followRedirect(const QUrl& from, const QUrl& target);
    void deliver(const QByteArray& body);
    void saveBody(const QByteArray& body);

    QString requestedFile_;  // the address the owner asked for
    QString localName_;      // the saved file's name, taken from requestedFile_
    QNetworkReply* reply_ = nullptr;
    int kind_ = KindText;
    int redirects_ = 0;
    QNetworkReply::NetworkError abortReason_ = QNetworkReply::NoError;
    QTimer transferTimer_;
};
