// Fetches one resource at a time over HTTP(S), or copies a local file the
// same way, and hands it to its owner as text (kind 0) or as a saved file
// (kind 1). A body is written to its file as it arrives (text is kept, up to
// its limit); every download is bounded in size and in time. A file is
// delivered only when its body is known to be whole: the server announced
// its length and all of it arrived. Firmware images and program files carry
// no checksum, so a body that merely stopped with the connection is refused;
// so is a chunked one, since Qt 5 reports a chunked body cut before its final
// chunk now as an error, now as complete.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QSaveFile;

class QGCFileDownload : public QNetworkAccessManager {
    Q_OBJECT

public:
    enum { KindText = 0, KindFile = 1 };
    static constexpr int defaultTransferTimeoutMs = 30000;
    static constexpr int defaultOverallTimeoutMs = 10 * 60 * 1000;
    static constexpr qint64 defaultTextLimit = 1024 * 1024;
    static constexpr int maxRedirects = 5;

    explicit QGCFileDownload(QObject* parent = nullptr);
    ~QGCFileDownload() override;

    // How the next completions are delivered: 0 the body as text (UTF-8, or
    // UTF-16 when it says so, up to its first NUL character), 1 a file saved
    // in the private download folder.
    void setKind(int kind);
    int kind() const;

    // A request ends in `error` when no data arrives for this long.
    void setTransferTimeout(int ms);
    int transferTimeout() const;

    // A download (with its redirects) ends in `error` when it has not ended
    // after this long, however steadily data arrives. For later downloads.
    void setOverallTimeout(int ms);
    int overallTimeout() const;

    // The most body bytes a download may have; a longer body (announced or
    // counted as it arrives) ends in `error` and leaves no file. A limit set
    // here applies to every later download, whatever the kind, until a limit
    // <= 0 brings back the defaults by kind: text 1 MiB, a file the largest
    // flash of a known STM32 (firmware images are raw flash contents), so an
    // owner that fetches larger files raises it before such a download.
    void setSizeLimit(qint64 bytes);
    qint64 sizeLimit() const;  // the limit for the current kind
    static qint64 defaultSizeLimit(int kind);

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
    void onReplyHeaders();
    void onReplyData();
    void onReplyFinished();
    void onTransferTimeout();
    void onOverallTimeout();

private:
    static QString localNameFor(const QString& remoteFile);
    static QUrl urlFor(const QString& remoteFile);
    // What went wrong, in the user's language, naming the address asked for.
    QString errorText(QNetworkReply::NetworkError code, int httpStatus = 0) const;
    bool bodyEndIsKnown(const QNetworkReply* reply) const;

    bool startRequest(const QUrl& url);
    void abortCurrent(const QString& message);
    QNetworkReply* takeReply();
    void followRedirect(const QUrl& from, const QUrl& target);
    QString checkAnnouncedSize(QNetworkReply* reply) const;
    QString tooLarge() const;
    QString incomplete() const;
    QString takeBody(QNetworkReply* reply);
    QString keepPiece(const QByteArray& piece);
    QString openFile();
    QString saveError(const QString& reason) const;
    void deliver();
    void fail(const QString& message);
    void discardBody();

    QString requestedFile_;  // the address the owner asked for
    QString localName_;      // the saved file's name, taken from requestedFile_
    QNetworkReply* reply_ = nullptr;
    int kind_ = KindText;
    qint64 sizeLimit_ = 0;  // <= 0: by kind
    int redirects_ = 0;
    QString pendingFailure_;  // why the helper itself aborts the current reply
    QTimer transferTimer_;
    QTimer overallTimer_;

    // The running download's body, kept as text or written to its file.
    int activeKind_ = KindText;
    qint64 activeLimit_ = 0;
    qint64 received_ = 0;  // body bytes of the current reply
    QByteArray text_;
    QString filePath_;
    std::unique_ptr<QSaveFile> file_;
};
