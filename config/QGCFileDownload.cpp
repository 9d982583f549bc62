#include "QGCFileDownload.h"

#include "FileErrorText.h"
#include "PrivateFolder.h"
#include "Stm32Device.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCodec>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A list file as an editor saves it: UTF-8, with or without a byte order
// mark, or UTF-16 with its mark (or without it, when the text starts with an
// ASCII character). List files may carry padding after a NUL character; the
// text ends there.
QString decodeText(const QByteArray& body)
{
    const bool twoBytes = body.size() >= 2;
    const bool littleEndian =
        body.startsWith("\xFF\xFE") || (twoBytes && body.at(0) != '\0' && body.at(1) == '\0');
    const bool bigEndian = body.startsWith("\xFE\xFF") || (twoBytes && body.at(0) == '\0' && body.at(1) != '\0');
    QString text;
    if (littleEndian || bigEndian) {
        text = QTextCodec::codecForName(littleEndian ? "UTF-16LE" : "UTF-16BE")->toUnicode(body);
        const int nul = text.indexOf(QChar(0));
        if (nul >= 0)
            text.truncate(nul);
    } else {
        const int nul = body.indexOf('\0');
        text = QString::fromUtf8(nul < 0 ? body : body.left(nul));
    }
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text;
}

// Bytes taken from a reply at a time, and the most it buffers unread: the
// network side waits while that much is queued, so memory stays bounded
// whatever the size of the body.
constexpr qint64 pieceBytes = 64 * 1024;
constexpr qint64 replyBufferBytes = 256 * 1024;

bool isHttpAddress(const QString& address)
{
    return address.startsWith(QLatin1String("http:")) || address.startsWith(QLatin1String("https:"));
}

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Whether the reply's body is the resource itself: a local file, or an HTTP
// answer 2xx. Redirect and error bodies are counted but not kept.
bool carriesResource(const QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true;
    const int code = status.toInt();
    return code >= 200 && code < 300;
}

qint64 largestFlash()
{
    qint64 largest = 0;
    for (const stm32_device* device = stm32_devices; device->id != 0; ++device)
        largest = qMax<qint64>(largest, qint64(device->flashEnd) - qint64(device->flashStart));
    return largest;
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
QString folderName()
{
    return QStringLiteral("orvilune-downloads-%1").arg(::geteuid());
}
#else
QString folderName()
{
    return QStringLiteral("orvilune-downloads");
}
#endif

}  // namespace

QGCFileDownload::QGCFileDownload(QObject* parent) : QNetworkAccessManager(parent)
{
    transferTimer_.setSingleShot(true);
    transferTimer_.setInterval(defaultTransferTimeoutMs);
    connect(&transferTimer_, &QTimer::timeout, this, &QGCFileDownload::onTransferTimeout);
    overallTimer_.setSingleShot(true);
    overallTimer_.setInterval(defaultOverallTimeoutMs);
    connect(&overallTimer_, &QTimer::timeout, this, &QGCFileDownload::onOverallTimeout);
}

// An unfinished file goes with file_, never committed.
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

void QGCFileDownload::setOverallTimeout(int ms)
{
    overallTimer_.setInterval(qMax(1, ms));
}

int QGCFileDownload::overallTimeout() const
{
    return overallTimer_.interval();
}

void QGCFileDownload::setSizeLimit(qint64 bytes)
{
    sizeLimit_ = qMax<qint64>(0, bytes);
}

qint64 QGCFileDownload::sizeLimit() const
{
    return sizeLimit_ > 0 ? sizeLimit_ : defaultSizeLimit(kind_);
}

qint64 QGCFileDownload::defaultSizeLimit(int kind)
{
    return kind == KindFile ? largestFlash() : defaultTextLimit;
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
    activeKind_ = kind_;
    activeLimit_ = sizeLimit();
    discardBody();
    if (!startRequest(url))
        return false;
    overallTimer_.start();
    return true;
}

void QGCFileDownload::cancel()
{
    if (!reply_ || reply_->isFinished())
        return;
    abortCurrent(errorText(QNetworkReply::OperationCanceledError));
}

QString QGCFileDownload::privateFolder(QString* why)
{
    QString reason;
    const QString base = baseFolder();
    if (base.isEmpty()) {
        reason = tr("no writable temporary or download folder");
    } else {
        const QString path = base + QLatin1Char('/') + folderName();
        if (QDir().mkpath(base) && PrivateFolder::make(path, &reason))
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

QString QGCFileDownload::errorText(QNetworkReply::NetworkError code, int httpStatus) const
{
    const QString& address = requestedFile_;
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        return tr("Download cancelled");
    case QNetworkReply::ContentNotFoundError:
        return tr("Error: File Not Found");
    case QNetworkReply::RemoteHostClosedError:
        return tr("连接中断：%1").arg(address);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return tr("无法连接服务器：%1").arg(address);
    case QNetworkReply::TimeoutError:
        return tr("下载超时：%1").arg(address);
    case QNetworkReply::SslHandshakeFailedError:
        return tr("安全连接失败：%1").arg(address);
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
        return tr("服务器的转向被拒绝：%1").arg(address);
    default:
        break;
    }
    // Qt folds many statuses into one code (500 and 503 both read as 401).
    if (httpStatus >= 400)
        return tr("服务器返回 %1：%2").arg(httpStatus).arg(address);
    return tr("下载失败（错误 %1）：%2").arg(static_cast<int>(code)).arg(address);
}

// The length announced and all of it here. When the connection closes in
// the middle of a body, Qt may report the body as complete: only the count
// tells. A chunked body's final chunk cannot be seen from outside Qt.
bool QGCFileDownload::bodyEndIsKnown(const QNetworkReply* reply) const
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && received_ == length.toLongLong();
}

bool QGCFileDownload::startRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are checked and counted here, not by the network layer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A compressed file would arrive without its length (the network layer
    // drops it when it unpacks), and the length is what proves it whole.
    if (activeKind_ == KindFile)
        request.setRawHeader("Accept-Encoding", "identity");
    setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkReply* reply = get(request);
    if (!reply) {
        qWarning() << "QNetworkAccessManager::get failed";
        return false;
    }
    reply_ = reply;
    received_ = 0;
    pendingFailure_.clear();
    reply->setReadBufferSize(replyBufferBytes);
    connect(reply, &QNetworkReply::downloadProgress, this, &QGCFileDownload::onReplyProgress);
    connect(reply, &QNetworkReply::metaDataChanged, this, &QGCFileDownload::onReplyHeaders);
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

void QGCFileDownload::abortCurrent(const QString& message)
{
    QNetworkReply* reply = reply_;
    pendingFailure_ = message;
    reply->abort();  // a network reply reports its end from inside abort()
    if (reply_ != reply)
        return;
    // Local-file replies end later, or not at all: end this one here.
    takeReply();
    const QString failure = pendingFailure_;
    pendingFailure_.clear();
    fail(failure);
}

void QGCFileDownload::onReplyProgress(qint64 curr, qint64 total)
{
    if (sender() != reply_)
        return;
    transferTimer_.start();
    emit downloadProgress(curr, total);
}

// An announced length over the limit ends the download before its body.
void QGCFileDownload::onReplyHeaders()
{
    if (sender() != reply_)
        return;
    const QString failure = checkAnnouncedSize(reply_);
    if (!failure.isEmpty())
        abortCurrent(failure);
}

void QGCFileDownload::onReplyData()
{
    if (sender() != reply_)
        return;
    transferTimer_.start();
    const QString failure = takeBody(reply_);
    if (!failure.isEmpty())
        abortCurrent(failure);
}

void QGCFileDownload::onTransferTimeout()
{
    if (reply_)
        abortCurrent(errorText(QNetworkReply::TimeoutError));
}

void QGCFileDownload::onOverallTimeout()
{
    if (reply_)
        abortCurrent(errorText(QNetworkReply::TimeoutError));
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
    QString failure = pendingFailure_;
    pendingFailure_.clear();
    // A file cut short reads the same whichever way Qt noticed the cut.
    if (failure.isEmpty() && activeKind_ == KindFile && reply->error() == QNetworkReply::RemoteHostClosedError)
        failure = incomplete();
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        failure = errorText(reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    if (!failure.isEmpty())
        return fail(failure);
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid()) {
        followRedirect(reply->url(), target.toUrl());
        return;
    }
    failure = takeBody(reply);
    if (!failure.isEmpty())
        return fail(failure);
    if (activeKind_ == KindFile && !bodyEndIsKnown(reply))
        return fail(incomplete());
    deliver();
}

void QGCFileDownload::followRedirect(const QUrl& from, const QUrl& target)
{
    if (redirects_ >= maxRedirects)
        return fail(errorText(QNetworkReply::TooManyRedirectsError));
    const QUrl to = from.resolved(target);
    if (!isRedirectAllowed(from, to)) {
        return fail(errorText(isHttpScheme(to) ? QNetworkReply::InsecureRedirectError
                                               : QNetworkReply::ProtocolUnknownError));
    }
    ++redirects_;
    discardBody();
    if (!startRequest(to))
        fail(errorText(QNetworkReply::UnknownNetworkError));
}

QString QGCFileDownload::checkAnnouncedSize(QNetworkReply* reply) const
{
    if (!carriesResource(reply))
        return QString();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || length.toLongLong() <= activeLimit_)
        return QString();
    return tooLarge();
}

QString QGCFileDownload::incomplete() const
{
    return tr("下载不完整: %1").arg(requestedFile_);
}

QString QGCFileDownload::tooLarge() const
{
    return tr("Error: the download is larger than the limit of %1 bytes").arg(activeLimit_);
}

// Takes what the reply has buffered, counting it against the limit; empty,
// or why the download must end.
QString QGCFileDownload::takeBody(QNetworkReply* reply)
{
    QString failure = checkAnnouncedSize(reply);
    const bool keep = carriesResource(reply);
    while (failure.isEmpty() && reply->bytesAvailable() > 0) {
        const QByteArray piece = reply->read(pieceBytes);
        if (piece.isEmpty())
            break;
        received_ += piece.size();
        if (received_ > activeLimit_)
            return tooLarge();
        if (keep)
            failure = keepPiece(piece);
    }
    return failure;
}

QString QGCFileDownload::keepPiece(const QByteArray& piece)
{
    if (activeKind_ != KindFile) {
        text_.append(piece);
        return QString();
    }
    if (!file_) {
        const QString failure = openFile();
        if (!failure.isEmpty())
            return failure;
    }
    // The system's reason is read right after the call that failed.
    errno = 0;
    const qint64 written = file_->write(piece);
    if (written == piece.size())
        return QString();
    const int error = errno;
    const qint64 total = received_ - piece.size() + qMax<qint64>(written, 0);
    return saveError(FileErrorText::reason(error, tr("only %1 of %2 bytes written").arg(total).arg(received_)));
}

// The file is written under a temporary name next to its final one and
// renamed into place only when the whole body is there.
QString QGCFileDownload::openFile()
{
    QString why;
    const QString folder = privateFolder(&why);
    filePath_ = folder.isEmpty() ? localName_ : folder + QLatin1Char('/') + localName_;
    if (folder.isEmpty())
        return saveError(why);
    // QSaveFile would write through a link to wherever it points.
    if (QFileInfo(filePath_).isSymLink())
        return saveError(tr("the file is a symbolic link"));
    auto file = std::make_unique<QSaveFile>(filePath_);
    // Unbuffered, so that a short write (file size limit, full disk) shows in
    // write()'s result: a buffered flush would drop the rest silently.
    errno = 0;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return saveError(FileErrorText::reason(errno, file->errorString()));
    file_ = std::move(file);
    return QString();
}

QString QGCFileDownload::saveError(const QString& reason) const
{
    return tr("Could not save downloaded file to %1. Error: %2").arg(filePath_, reason);
}

void QGCFileDownload::deliver()
{
    if (activeKind_ == KindFile) {
        const QString failure = file_ ? QString() : openFile();  // an empty body
        if (!failure.isEmpty())
            return fail(failure);
        errno = 0;
        if (!file_->commit())
            return fail(saveError(FileErrorText::reason(errno, file_->errorString())));
        file_.reset();
        overallTimer_.stop();
        emit downloadFinished(requestedFile_, filePath_);
        return;
    }
    const QByteArray body = text_;
    discardBody();
    overallTimer_.stop();
    emit downloadFinished(requestedFile_, decodeText(body));
}

void QGCFileDownload::fail(const QString& message)
{
    overallTimer_.stop();
    discardBody();
    emit error(message);
}

// Drops the text and the unfinished file (QSaveFile removes it unless committed).
void QGCFileDownload::discardBody()
{
    text_.clear();
    file_.reset();
}
