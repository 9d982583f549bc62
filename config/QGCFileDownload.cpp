#include "QGCFileDownload.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool isHttpAddress(const QString& address)
{
    return address.startsWith(QLatin1String("http:")) || address.startsWith(QLatin1String("https:"));
}

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A name that stays inside the folder it is put in.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

QString baseFolder()
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (!temp.isEmpty())
        return temp;
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

#ifdef Q_OS_UNIX
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString folderName()
{
    return QStringLiteral("orvilune-downloads-%1").arg(::geteuid());
}

// The folder may already exist, made by us or planted by someone else in a
// shared temporary folder: accept only a real folder (no link) that this
// user owns, and close it to everyone else. Files renamed into it are then
// out of other users' reach.
bool makePrivate(const QString& path, QString* why)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const FileDescriptor dir(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid()) {
        *why = QGCFileDownload::tr("%1 is not a private folder of this user").arg(path);
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
#else
QString folderName()
{
    return QStringLiteral("orvilune-downloads");
}

bool makePrivate(const QString& path, QString* why)
{
    if (QDir().mkpath(path))
        return true;
    *why = QGCFileDownload::tr("cannot create %1").arg(path);
    return false;
}
#endif

}  // namespace

QGCFileDownload::QGCFileDownload(QObject* parent) : QNetworkAccessManager(parent)
{
    transferTimer_.setSingleShot(true);
    transferTimer_.setInterval(defaultTransferTimeoutMs);
    connect(&transferTimer_, &QTimer::timeout, this, &QGCFileDownload::onTransferTimeout);
}

QGCFileDownload::~QGCFileDownload()
{
    if (reply_)
        takeReply()->abort();
}

void QGCFileDownload::setKind(int kind)
{
    kind_ = kind;
}

int QGCFileDownload::kind() const
{
    return kind_;
}

void QGCFileDownload::setTransferTimeout(int ms)
{
    transferTimer_.setInterval(qMax(1, ms));
}

int QGCFileDownload::transferTimeout() const
{
    return transferTimer_.interval();
}

bool QGCFileDownload::isBusy() const
{
    return reply_ != nullptr;
}

bool QGCFileDownload::download(const QString& remoteFile, bool redirect)
{
    if (isBusy()) {
        qWarning() << "A download is still running; refused" << remoteFile;
        return false;
    }
    if (remoteFile.isEmpty()) {
        qWarning() << "downloadFile empty";
        return false;
    }
    const QString requested = redirect && !requestedFile_.isEmpty() ? requestedFile_ : remoteFile;
    const QString name = localNameFor(requested);
    if (!isPlainFileName(name)) {
        qWarning() << "Unabled to parse filename from downloadFile" << requested;
        emit error(tr("Error: no file name in %1").arg(requested));
        return false;
    }
    if (baseFolder().isEmpty()) {
        qWarning() << "Unabled to find writable download location. Tried downloads and temp directory.";
        return false;
    }
    const QUrl url = urlFor(remoteFile);
    if (!url.isValid()) {
        qWarning() << "Remote URL is invalid" << remoteFile;
        return false;
    }
    requestedFile_ = requested;
    localName_ = name;
    redirects_ = 0;
    return startRequest(url);
}

void QGCFileDownload::cancel()
{
    if (!reply_ || reply_->isFinished())
        return;
    abortCurrent(QNetworkReply::OperationCanceledError);
}

QString QGCFileDownload::privateFolder(QString* why)
{
    QString reason;
    const QString base = baseFolder();
    if (base.isEmpty()) {
        reason = tr("no writable temporary or download folder");
    } else {
        const QString path = base + QLatin1Char('/') + folderName();
        if (QDir().mkpath(base) && makePrivate(path, &reason))
            return path;
        if (reason.isEmpty())
            reason = tr("cannot create %1").arg(base);
    }
    if (why)
        *why = reason;
    return QString();
}

bool QGCFileDownload::isRedirectAllowed(const QUrl& from, const QUrl& to)
{
    if (!to.isValid() || !isHttpScheme(to))
        return false;
    const bool fromSecure = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool toSecure = to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return toSecure || !fromSecure;
}

// The last path element of the address. For web addresses the query and the
// fragment are no part of it; a local path may end in "?...", which is cut.
QString QGCFileDownload::localNameFor(const QString& remoteFile)
{
    if (isHttpAddress(remoteFile)) {
        const QString path = QUrl(remoteFile, QUrl::TolerantMode).path(QUrl::PrettyDecoded);
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    const int slash = qMax(remoteFile.lastIndexOf(QLatin1Char('/')), remoteFile.lastIndexOf(QLatin1Char('\\')));
    const QString name = remoteFile.mid(slash + 1);
    const int query = name.indexOf(QLatin1Char('?'));
    return query < 0 ? name : name.left(query);
}

QUrl QGCFileDownload::urlFor(const QString& remoteFile)
{
    if (isHttpAddress(remoteFile))
        return QUrl(remoteFile, QUrl::TolerantMode);
    return QUrl::fromLocalFile(remoteFile);
}

QString QGCFileDownload::errorText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        return tr("Download cancelled");
    case QNetworkReply::ContentNotFoundError:
        return tr("Error: File Not Found");
    default:
        return tr("Error during download. Error: %1").arg(static_cast<int>(code));
    }
}

bool QGCFileDownload::startRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are checked and counted here, not by the network layer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkReply* reply = get(request);
    if (!reply) {
        qWarning() << "QNetworkAccessManager::get failed";
        return false;
    }
    reply_ = reply;
    abortReason_ = QNetworkReply::NoError;
    connect(reply, &QNetworkReply::downloadProgress, this, &QGCFileDownload::onReplyProgress);
    // Progress signals are rate-limited by the network layer; arriving data
    // is what counts as progress for the time-out.
    connect(reply, &QNetworkReply::readyRead, this, &QGCFileDownload::onReplyData);
    connect(reply, &QNetworkReply::finished, this, &QGCFileDownload::onReplyFinished);
    transferTimer_.start();
    return true;
}

// Forgets the current reply before anything is reported, so that the owner
// may start the next download from its own handler.
QNetworkReply* QGCFileDownload::takeReply()
{
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    transferTimer_.stop();
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    return reply;
}

void QGCFileDownload::abortCurrent(QNetworkReply::NetworkError reason)
{
    QNetworkReply* reply = reply_;
    abortReason_ = reason;
    reply->abort();  // a network reply reports its end from inside abort()
    if (reply_ != reply)
        return;
    // Local-file replies end later, or not at all: end this one here.
    takeReply();
    abortReason_ = QNetworkReply::NoError;
    emit error(errorText(reason));
}

void QGCFileDownload::onReplyProgress(qint64 curr, qint64 total)
{
    if (sender() != reply_)
        return;
    transferTimer_.start();
    emit downloadProgress(curr, total);
}

void QGCFileDownload::onReplyData()
{
    if (sender() == reply_)
        transferTimer_.start();
}

void QGCFileDownload::onTransferTimeout()
{
    if (reply_)
        abortCurrent(QNetworkReply::TimeoutError);
}

void QGCFileDownload::onReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != reply_) {
        if (reply)
            reply->deleteLater();
        return;
    }
    takeReply();
    const QNetworkReply::NetworkError failure =
        abortReason_ != QNetworkReply::NoError ? abortReason_ : reply->error();
    abortReason_ = QNetworkReply::NoError;
    if (failure != QNetworkReply::NoError) {
        emit error(errorText(failure));
        return;
    }
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid()) {
        followRedirect(reply->url(), target.toUrl());
        return;
    }
    deliver(reply->readAll());
}

void QGCFileDownload::followRedirect(const QUrl& from, const QUrl& target)
{
    if (redirects_ >= maxRedirects) {
        emit error(errorText(QNetworkReply::TooManyRedirectsError));
        return;
    }
    const QUrl to = from.resolved(target);
    if (!isRedirectAllowed(from, to)) {
        emit error(errorText(isHttpScheme(to) ? QNetworkReply::InsecureRedirectError
                                               : QNetworkReply::ProtocolUnknownError));
        return;
    }
    ++redirects_;
    if (!startRequest(to))
        emit error(errorText(QNetworkReply::UnknownNetworkError));
}

void QGCFileDownload::deliver(const QByteArray& body)
{
    if (kind_ == KindFile) {
        saveBody(body);
        return;
    }
    // List files may carry padding after a NUL byte; the text ends there.
    const int nul = body.indexOf('\0');
    emit downloadFinished(requestedFile_, QString::fromUtf8(nul < 0 ? body : body.left(nul)));
}

void QGCFileDownload::saveBody(const QByteArray& body)
{
    QString why;
    const QString folder = privateFolder(&why);
    const QString path = folder.isEmpty() ? localName_ : folder + QLatin1Char('/') + localName_;
    const auto fail = [&](const QString& reason) {
        emit error(tr("Could not save downloaded file to %1. Error: %2").arg(path, reason));
    };
    if (folder.isEmpty())
        return fail(why);
    // QSaveFile would write through a link to wherever it points.
    if (QFileInfo(path).isSymLink())
        return fail(tr("the file is a symbolic link"));
    QSaveFile file(path);
    // Unbuffered, so that a short write (file size limit, full disk) shows in
    // write()'s result: a buffered flush would drop the rest silently.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    const qint64 written = file.write(body);
    if (written != body.size()) {
        file.cancelWriting();
        return fail(tr("only %1 of %2 bytes written").arg(qMax<qint64>(written, 0)).arg(body.size()));
    }
    if (!file.commit())
        return fail(file.errorString());
    emit downloadFinished(requestedFile_, path);
}
