// The download helper against the update-server stand-in on 127.0.0.1. Each
// test has its own TMPDIR, so the private download folder is its own too.
#include "QGCFileDownload.h"
#include "FileSizeLimit.h"
#include "ScopedEnvironment.h"
#include "QtGTestPrinters.h"
#include "UpdateServer.h"
#include "WindowLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The check for __has_feature stands in an outer #if of its own, because a preprocessor without it
// could not parse the call even behind an &&.
#define DOWNLOAD_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Some compilers announce sanitizers through these macros instead. Should both checks hold,
// defining the macro again with the same value is allowed.
#define DOWNLOAD_TEST_SANITIZER_HEAP 1
#endif
#ifdef DOWNLOAD_TEST_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// An upper bound for a wait that ends with the first report, so raising it does not slow passing
// tests.
constexpr int endWaitMs = 5000;

// QFile does not create missing parent folders, hence the mkpath() first. WriteOnly empties an
// existing file. A failed ASSERT returns only from this helper, not from the calling test, which
// carries on with the failure recorded.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(data.size(), file.write(data));
}

// A missing or unreadable file gives the same empty array as an empty file. Comparing with
// non-empty data catches both, but an expected empty body needs another check that the file was
// reported.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The values run 3, 10, 17 and so on. As 7 and 256 share no factor, each run of 256 bytes holds
// every byte value once, NUL and line ends included, so a file treated as text on its way would
// differ.
QByteArray imageBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    return data;
}

// What one run() saw, copied out of the signal spies. All reports are kept, not just the first, so
// that a test can demand exactly one.
struct Outcome {
    bool started = false;
    bool ended = false;  // a report arrived within the wait
    QStringList errors;
    QList<QPair<QString, QString>> finished;  // remote file, local file or text
    QList<QPair<qlonglong, qlonglong>> progress;
};

// A host name longer than DNS allows: the resolver fails it without asking
// any name server, so the test stays on this machine.
QString unresolvableHost()
{
    // Each label of 60 characters is within the DNS limit of 63, but five of them, "invalid" and
    // five dots make 312 characters, above the 253 a whole name may have.
    const QString label(60, QLatin1Char('a'));
    return QStringList{label, label, label, label, label, QStringLiteral("invalid")}.join(QLatin1Char('.'));
}

// Members are destroyed in reverse order: the downloader goes first, then the server, and the
// sandbox folder last. Keep that order, so that the helper never outlives the server and the files
// it works with.
class DownloadFixture : public ::testing::Test {
public:
    QTemporaryDir sandbox;
    QString tmp;
    QString www;
    // A pointer, because the path is known only in SetUp() and because TearDown() has to end the
    // override at a chosen moment.
    std::unique_ptr<ScopedEnvironment> tmpdir;
    UpdateServer server;
    QGCFileDownload downloader;
    QByteArray image = imageBytes(4096);

    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running. TearDown() still runs, and
        // resetting an empty tmpdir pointer does no harm.
        ASSERT_TRUE(sandbox.isValid());
        tmp = sandbox.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(tmp));
        // Has to be in place before the first download, or the helper would use another temporary
        // folder than the one privateDir() computes. The sandbox itself was created earlier, as a
        // member, and so lies under the former TMPDIR.
        tmpdir = std::make_unique<ScopedEnvironment>("TMPDIR", tmp);
        www = sandbox.filePath(QStringLiteral("www"));
        writeFile(www + "/lidar_upgrade/M7/M7-M-H01V02R03.bin", image);
        // The explicit length is needed because a QByteArray made from a plain string stops at the
        // first NUL. 11 bytes of version line, the NUL, 7 letters and the literal's own terminator
        // make 20. The NulByteEndsText row expects only the first 11 of them back.
        writeFile(www + "/lidar_upgrade/K3/update.txt", QByteArray("H01V02R03\r\n\0garbage", 20));
        writeFile(www + "/lidar_upgrade/client/update.txt", "V02R03\r\n");
        writeFile(www + "/files/x.bin", "x-image");
        writeFile(sandbox.filePath(QStringLiteral("local/update.txt")), "V01R01\r\n");
        server.setRoot(www);
        ASSERT_TRUE(server.listen());
    }

    // Destroys the TMPDIR guard while the sandbox folder it names still exists; the members go
    // only after this.
    void TearDown() override { tmpdir.reset(); }

    QString origin() const { return server.baseUrl(); }
    QString base() const { return server.baseUrl() + "/lidar_upgrade"; }
    // Must follow the helper's own naming exactly. Several tests create a folder or a link at this
    // path beforehand, and with another name they would prepare something the helper never looks
    // at.
    QString privateDir() const { return tmp + "/orvilune-downloads-" + QString::number(::geteuid()); }

    // The table is built before any fixture exists, while the server address and the sandbox path
    // are known only at run time. The text is taken by value because replace() changes it in
    // place. Addresses and expected error texts both go through here.
    QString expand(QString text) const
    {
        return text.replace(QLatin1String("{base}"), base())
            .replace(QLatin1String("{origin}"), origin())
            .replace(QLatin1String("{sandbox}"), sandbox.path())
            .replace(QLatin1String("{private}"), privateDir())
            .replace(QLatin1String("{nohost}"), unresolvableHost());
    }

    QStringList savedFiles() const
    {
        // Hidden and System are included so that leftovers with a leading dot and dangling links
        // show up as well. A folder that does not exist gives an empty list, the same as an empty
        // folder.
        return QDir(privateDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // Runs the event loop at full speed (a polling wait would throttle large
    // bodies) until the helper reports, at most waitMs.
    bool waitForReport(int waitMs)
    {
        QEventLoop loop;
        // Tells the two ways out of the loop apart: a signal sets it, the timer only quits, so a
        // timeout returns false.
        bool reported = false;
        const auto stop = [&] {
            reported = true;
            loop.quit();
        };
        // The loop is the context object of both connections. They end when it is destroyed on
        // return, so the lambda cannot run later with references to locals that are gone.
        const QMetaObject::Connection onFinished = QObject::connect(&downloader, &QGCFileDownload::downloadFinished, &loop, stop);
        const QMetaObject::Connection onError = QObject::connect(&downloader, &QGCFileDownload::error, &loop, stop);
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        // If the download is already over, its signal has gone out before the connections above
        // were made, and exec() would sit until the timer fires.
        if (downloader.isBusy())
            loop.exec();
        else
            reported = true;  // it ended inside download()
        return reported;
    }

    Outcome run(const QString& address, int kind, int waitMs = endWaitMs)
    {
        // The spies have to be listening before download(), since a report may be emitted inside
        // that call, as for a refused address.
        QSignalSpy finished(&downloader, &QGCFileDownload::downloadFinished);
        QSignalSpy errors(&downloader, &QGCFileDownload::error);
        QSignalSpy progress(&downloader, &QGCFileDownload::downloadProgress);
        // Overrides a kind the test set earlier on the same helper.
        downloader.setKind(kind);
        Outcome out;
        out.started = downloader.download(address);
        // A refused call leaves ended false, which is why tests can compare both flags with one
        // expected value. Errors emitted during the refusal are still collected below.
        if (out.started)
            out.ended = waitForReport(waitMs);
        QTest::qWait(20);  // a second, conflicting report would arrive here
        for (const auto& args : errors)
            out.errors << args.at(0).toString();
        for (const auto& args : finished)
            out.finished.append({args.at(0).toString(), args.at(1).toString()});
        for (const auto& args : progress)
            out.progress.append({args.at(0).toLongLong(), args.at(1).toLongLong()});
        return out;
    }
};

// ---- One table for the main paths and the failures -------------------------

struct DownloadCase {
    // Also becomes part of the test's name through the generator below, so it must be unique in
    // the table and made of letters, digits and underscores.
    const char* name;
    // An empty function means that the files from SetUp() are all the case needs.
    std::function<void(DownloadFixture&)> arrange;
    QString address;  // {base}, {origin}, {sandbox}, {nohost} are filled in
    int kind;
    bool started;
    // With started false and no error text the call is expected to be refused silently, as in the
    // EmptyAddress row.
    QString error;         // the one expected error text; empty: success expected
    QString text;          // kind 0: the delivered text
    QString savedName;     // kind 1: the file in the private folder
    QByteArray savedData;  // kind 1: its content; empty: the fixture's image
    int requests = -1;     // requests the server saw; -1: not checked
    // Zero leaves the helper's own timeout alone, here and in the next field.
    int transferTimeoutMs = 0;
    int overallTimeoutMs = 0;
};

// Lets GoogleTest print the case by name when a test fails; otherwise it would dump the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& os, const DownloadCase& c)
{
    return os << c.name;
}

class DownloadTable : public DownloadFixture, public ::testing::WithParamInterface<DownloadCase> {};

// The numbers closing a row are requests, transfer timeout and overall timeout. Each followed
// redirect adds a request, so one redirect gives 2. The dripping rows pair a transfer timeout of
// 2000 ms with an overall one of 400 ms: bytes keep arriving within 2000 ms, so only the overall
// limit can end them.
const DownloadCase downloadCases[] = {
    {"TokenCutFromName", nullptr, "{base}/M7/M7-M-H01V02R03.bin?token", 1, true, "", "",
     "M7-M-H01V02R03.bin", "", 1},
    {"TextList", nullptr, "{base}/client/update.txt", 0, true, "", "V02R03\r\n", "", "", 1},
    {"NulByteEndsText", nullptr, "{base}/K3/update.txt", 0, true, "", "H01V02R03\r\n", "", "", 1},
    {"LocalPathAsText", nullptr, "{sandbox}/local/update.txt", 0, true, "", "V01R01\r\n", "", "", 0},
    {"LocalPathAsFile", nullptr, "{sandbox}/local/update.txt", 1, true, "", "", "update.txt",
     "V01R01\r\n", 0},
    {"MissingLocalFile", nullptr, "{sandbox}/local/none.txt", 0, true, "Error: File Not Found", "", "", "", 0},
    {"Relative302",
     [](DownloadFixture& f) { f.server.redirect("/lidar_upgrade/K3/x.bin", "/files/x.bin"); },
     "{base}/K3/x.bin", 1, true, "", "", "x.bin", "x-image", 2},
    {"Absolute302",
     [](DownloadFixture& f) {
         // An absolute target needs the server's address, which exists only by the time this
         // lambda runs inside the test.
         f.server.redirect("/lidar_upgrade/K3/x.bin", (f.origin() + "/files/x.bin").toUtf8());
     },
     "{base}/K3/x.bin", 1, true, "", "", "x.bin", "x-image", 2},
    {"Relative307",
     [](DownloadFixture& f) { f.server.redirect("/lidar_upgrade/K3/x.bin", "../../files/x.bin", 307); },
     "{base}/K3/x.bin", 1, true, "", "", "x.bin", "x-image", 2},
    {"RedirectToOtherNameKeepsRequestedName",
     [](DownloadFixture& f) { f.server.redirect("/lidar_upgrade/K3/latest.bin", "/files/x.bin"); },
     "{base}/K3/latest.bin", 1, true, "", "", "latest.bin", "x-image", 2},
    {"FiveRedirectsAreFollowed",
     [](DownloadFixture& f) {
         // Makes r1 to r2, r2 to r3, r3 to r4 and r4 to r5. With the last hop from r5 to the file
         // that is five redirects and six requests, the most that is followed. RedirectLoop sees
         // six requests too, but there the sixth answer is another redirect and is refused.
         for (int i = 1; i < 5; ++i)
             f.server.redirect(QStringLiteral("/r%1").arg(i), QStringLiteral("/r%1").arg(i + 1).toUtf8());
         f.server.redirect("/r5", "/files/x.bin");
     },
     "{origin}/r1", 0, true, "", "x-image", "", "", 6},
    {"RedirectLoop",
     [](DownloadFixture& f) { f.server.redirect("/lidar_upgrade/loop.bin", "/lidar_upgrade/loop.bin"); },
     "{base}/loop.bin", 1, true, "服务器的转向被拒绝：{base}/loop.bin", "", "", "", 6},
    {"RedirectToLocalFileRefused",
     [](DownloadFixture& f) {
         // The target exists and is readable, so following the redirect would deliver its text
         // with kind 0. The expected error therefore proves a refusal and not a missing file.
         f.server.redirect("/lidar_upgrade/K3/x.bin", QUrl::fromLocalFile(f.sandbox.filePath("local/update.txt")).toEncoded());
     },
     "{base}/K3/x.bin", 0, true, "服务器的转向被拒绝：{base}/K3/x.bin", "", "", "", 1},
    {"NotFound", nullptr, "{base}/K3/missing.bin", 1, true, "Error: File Not Found", "", "", "", 1},
    {"ServerError500", [](DownloadFixture& f) { f.server.respondWithStatus("/lidar_upgrade/K3/x.bin", 500); },
     "{base}/K3/x.bin", 1, true, "服务器返回 500：{base}/K3/x.bin", "", "", "", 1},
    {"UnresolvableHost", nullptr, "http://{nohost}/lidar_upgrade/K3/update.txt", 0, true,
     "无法连接服务器：http://{nohost}/lidar_upgrade/K3/update.txt", "", "", "", 0},
    {"StalledBodyTimesOut",
     [](DownloadFixture& f) { f.server.stallAfter("/lidar_upgrade/M7/M7-M-H01V02R03.bin", 100); },
     "{base}/M7/M7-M-H01V02R03.bin", 1, true, "下载超时：{base}/M7/M7-M-H01V02R03.bin", "", "", "", 1, 300},
    // Data keeps coming, one byte every 20 ms, but the whole would take 80 s.
    {"DrippingBodyHitsTheOverallDeadline",
     [](DownloadFixture& f) { f.server.drip("/lidar_upgrade/M7/M7-M-H01V02R03.bin", 20); },
     "{base}/M7/M7-M-H01V02R03.bin", 1, true, "下载超时：{base}/M7/M7-M-H01V02R03.bin", "", "", "", 1, 2000, 400},
    {"DrippingTextHitsTheOverallDeadline",
     [](DownloadFixture& f) { f.server.drip("/lidar_upgrade/client/update.txt", 150); },
     "{base}/client/update.txt", 0, true, "下载超时：{base}/client/update.txt", "", "", "", 1, 2000, 400},
    // The deadline is the whole download's, not each request's.
    {"DeadlineCoversRedirects",
     [](DownloadFixture& f) {
         // Each answer takes 250 ms, less than the 400 ms allowed, but both together take 500 ms.
         // A deadline started anew for each request would let this through. Two requests are
         // expected because time runs out while /r2 is pending, before the file is asked for.
         f.server.redirect("/r1", "/r2");
         f.server.delay("/r1", 250);
         f.server.redirect("/r2", "/files/x.bin");
         f.server.delay("/r2", 250);
     },
     "{origin}/r1", 1, true, "下载超时：{origin}/r1", "", "", "", 2, 2000, 400},
    {"SlowAnswerWithinTimeout",
     [](DownloadFixture& f) { f.server.delay("/lidar_upgrade/client/update.txt", 150); },
     "{base}/client/update.txt", 0, true, "", "V02R03\r\n", "", "", 1, 2000},
    // A file (an image, a program) is whole only when its announced length
    // arrived; a list is read whole whatever ends it. (Qt may send a request
    // again when a body without length ends with the connection: the
    // request count is not checked there.)
    {"FileWithItsAnnouncedLength", nullptr, "{base}/M7/M7-M-H01V02R03.bin", 1, true, "", "",
     "M7-M-H01V02R03.bin", "", 1},
    {"FileWithoutLengthCutShort",
     [](DownloadFixture& f) {
         // Without a length, the end of the connection is the only end of the body, so nothing in
         // the answer shows that 1000 of 4096 bytes are not the whole. The next row sends all
         // bytes and is refused with the same text for that reason.
         f.server.setAnnounceLength("/lidar_upgrade/M7/M7-M-H01V02R03.bin", false);
         f.server.closeAfter("/lidar_upgrade/M7/M7-M-H01V02R03.bin", 1000);
     },
     "{base}/M7/M7-M-H01V02R03.bin", 1, true, "下载不完整: {base}/M7/M7-M-H01V02R03.bin", "", "", "", -1},
    {"FileWithoutLengthSentWhole",
     [](DownloadFixture& f) { f.server.setAnnounceLength("/lidar_upgrade/M7/M7-M-H01V02R03.bin", false); },
     "{base}/M7/M7-M-H01V02R03.bin", 1, true, "下载不完整: {base}/M7/M7-M-H01V02R03.bin", "", "", "", -1},
    {"FileShorterThanAnnounced",
     [](DownloadFixture& f) { f.server.closeAfter("/lidar_upgrade/M7/M7-M-H01V02R03.bin", 1000); },
     "{base}/M7/M7-M-H01V02R03.bin", 1, true, "下载不完整: {base}/M7/M7-M-H01V02R03.bin", "", "", "", 1},
    {"ChunkedFileCutBeforeItsFinalChunk",
     [](DownloadFixture& f) {
         // A chunked body ends with a chunk of length zero. Closing early leaves that chunk out,
         // and the file must not be kept.
         f.server.sendChunked("/lidar_upgrade/M7/M7-M-H01V02R03.bin");
         f.server.closeAfter("/lidar_upgrade/M7/M7-M-H01V02R03.bin", 1000);
     },
     "{base}/M7/M7-M-H01V02R03.bin", 1, true, "下载不完整: {base}/M7/M7-M-H01V02R03.bin", "", "", "", -1},
    // Qt cannot tell it from the one above every time: refused too.
    {"ChunkedFileWhole",
     [](DownloadFixture& f) { f.server.sendChunked("/lidar_upgrade/M7/M7-M-H01V02R03.bin"); },
     "{base}/M7/M7-M-H01V02R03.bin", 1, true, "下载不完整: {base}/M7/M7-M-H01V02R03.bin", "", "", "", -1},
    {"FileWithoutLengthAfterARedirect",
     [](DownloadFixture& f) {
         // The answer that carries the file has to announce the length, not the redirect before
         // it. The error still names the address first asked for.
         f.server.redirect("/lidar_upgrade/K3/x.bin", "/files/x.bin");
         f.server.setAnnounceLength("/files/x.bin", false);
     },
     "{base}/K3/x.bin", 1, true, "下载不完整: {base}/K3/x.bin", "", "", "", -1},
    {"TextWithoutLength",
     [](DownloadFixture& f) { f.server.setAnnounceLength("/lidar_upgrade/client/update.txt", false); },
     "{base}/client/update.txt", 0, true, "", "V02R03\r\n", "", "", -1},
    {"EmptyAddress", nullptr, "", 1, false, "", "", "", "", 0},
    {"NoFileNameInAddress", nullptr, "{base}/K3/", 1, false, "Error: no file name in {base}/K3/", "", "", "", 0},
    {"DotDotIsNoFileName", nullptr, "{sandbox}/local/..", 0, false, "Error: no file name in {sandbox}/local/..",
     "", "", "", 0},
};

TEST_P(DownloadTable, EndsAsExpected)
{
    const DownloadCase& c = GetParam();
    // The server has to be prepared and the timeouts set before run(), which starts the download
    // at once.
    if (c.arrange)
        c.arrange(*this);
    if (c.transferTimeoutMs > 0)
        downloader.setTransferTimeout(c.transferTimeoutMs);
    if (c.overallTimeoutMs > 0)
        downloader.setOverallTimeout(c.overallTimeoutMs);
    const QString address = expand(c.address);

    const Outcome out = run(address, c.kind);

    EXPECT_EQ(c.started, out.started);
    // Compared with started, because run() waits for a report only if the call was accepted.
    EXPECT_EQ(c.started, out.ended);
    EXPECT_FALSE(downloader.isBusy());
    if (!c.error.isEmpty()) {
        // Comparing the whole list demands exactly one error, so a second report for the same
        // failure breaks the test as well.
        EXPECT_EQ(QStringList{expand(c.error)}, out.errors);
        EXPECT_TRUE(out.finished.isEmpty());
    } else if (c.started) {
        EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join("; ").toStdString();
        ASSERT_EQ(1, out.finished.size());
        EXPECT_EQ(address, out.finished[0].first);  // the address as asked for
        // With kind 0 the second argument of downloadFinished is the text itself, with kind 1 it
        // is the path of the saved file.
        if (c.kind == 0) {
            EXPECT_EQ(c.text, out.finished[0].second);
        } else {
            EXPECT_EQ(privateDir() + "/" + c.savedName, out.finished[0].second);
        }
    } else {
        // Only a row that is refused without an error text gets here: neither signal may have been
        // sent.
        EXPECT_TRUE(out.errors.isEmpty());
        EXPECT_TRUE(out.finished.isEmpty());
    }
    // Nothing but the one expected file is left behind (no partial files).
    const QStringList expectedFiles = c.savedName.isEmpty() ? QStringList() : QStringList{c.savedName};
    EXPECT_EQ(expectedFiles, savedFiles());
    if (!c.savedName.isEmpty()) {
        // Empty data in the table stands for the 4096 image bytes, so this table cannot describe
        // an empty saved file. The EmptyFile row of SizeLimit does that.
        EXPECT_EQ(c.savedData.isEmpty() ? image : c.savedData, readFile(privateDir() + "/" + c.savedName));
    }
    if (c.requests >= 0) {
        EXPECT_EQ(c.requests, server.requestLog().size());
    }
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadTable, ::testing::ValuesIn(downloadCases),
                         [](const ::testing::TestParamInfo<DownloadCase>& info) { return info.param.name; });

// ---- Size limits ----------------------------------------------------------------

QByteArray madeUp(qint64 size)
{
    // Builds the expected body from UpdateServer's own byte function. The narrowing cast holds for
    // the sizes used here, which end a little above 2 MiB. Endless cases, with size -1, must not
    // get this far.
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = UpdateServer::madeUpByte(i);
    return bytes;
}

// Both limits have to be defined above limitCases: namespace-scope objects of one source file are
// initialised in the order they are defined, and the table computes its sizes from them.
const qint64 flashLimit = QGCFileDownload::defaultSizeLimit(QGCFileDownload::KindFile);
const qint64 textLimit = QGCFileDownload::defaultSizeLimit(QGCFileDownload::KindText);

struct LimitCase {
    const char* name;
    int kind;
    qint64 bodyBytes;  // -1: endless
    bool announced;    // with a Content-Length
    qint64 limit;      // 0: the kind's default
    qint64 failsOver;  // the limit the error names; -1: the body gets through
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c)
{
    return os << c.name;
}

class SizeLimit : public DownloadFixture, public ::testing::WithParamInterface<LimitCase> {};

// The limit itself still passes and one byte more fails: 1048576 bytes of text get through,
// 1048577 do not. Unannounced bodies can only be caught by counting, and there the size error has
// to come before the one for a missing length. EmptyFile announces zero bytes, which counts as an
// announced length, so an empty file is saved.
const LimitCase limitCases[] = {
    {"TextAtTheLimit", 0, textLimit, true, 0, -1},
    {"TextOneOverAnnounced", 0, textLimit + 1, true, 0, textLimit},
    {"TextOneOverCounted", 0, textLimit + 1, false, 0, textLimit},
    {"TextEndless", 0, -1, false, 0, textLimit},
    {"FileAtTheLimit", 1, flashLimit, true, 0, -1},
    {"FileOneOverAnnounced", 1, flashLimit + 1, true, 0, flashLimit},
    {"FileOneOverCounted", 1, flashLimit + 1, false, 0, flashLimit},
    {"FileEndless", 1, -1, false, 0, flashLimit},
    {"EmptyFile", 1, 0, true, 0, -1},
    {"RaisedLimitLetsALargerFileThrough", 1, flashLimit + 4096, true, flashLimit + 4096, -1},
    {"RaisedLimitAppliesToTextToo", 0, textLimit + 1, true, textLimit + 1, -1},
    {"LoweredLimit", 1, 101, false, 100, 100},
};

TEST_P(SizeLimit, BodiesOverTheLimitEndInErrorWithoutAFile)
{
    const LimitCase& c = GetParam();
    const QString path = c.kind == 1 ? "/lidar_upgrade/M7/M7-M-H01V02R03.bin" : "/lidar_upgrade/client/update.txt";
    // An endless body never finishes by itself; only the counted limit, or the wait running out,
    // ends the run.
    if (c.bodyBytes < 0)
        server.serveEndless(path);
    else
        server.serveMadeUp(path, c.bodyBytes, c.announced);
    downloader.setSizeLimit(c.limit);
    downloader.setKind(c.kind);
    // The limit is set before the kind, so with 0 this checks that the default is that of the kind
    // chosen afterwards, not of the one in force when setSizeLimit(0) was called.
    EXPECT_EQ(c.limit > 0 ? c.limit : QGCFileDownload::defaultSizeLimit(c.kind), downloader.sizeLimit());

    // Up to 20 s instead of the usual 5 s for these larger bodies. It is an upper bound only, as
    // the wait ends with the report.
    const Outcome out = run(server.baseUrl() + path, c.kind, 20000);

    ASSERT_TRUE(out.ended);
    EXPECT_FALSE(downloader.isBusy());
    if (c.failsOver >= 0) {
        EXPECT_EQ(QStringList{QStringLiteral("Error: the download is larger than the limit of %1 bytes")
                                  .arg(c.failsOver)},
                  out.errors);
        EXPECT_TRUE(out.finished.isEmpty());
        // When the limit is found by counting, part of the body has already arrived, so whatever
        // was written until then has to be gone.
        EXPECT_TRUE(savedFiles().isEmpty()) << savedFiles().join(' ').toStdString();
        return;
    }
    EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join("; ").toStdString();
    ASSERT_EQ(1, out.finished.size());
    if (c.kind == 0) {
        // Holds only while madeUpByte() gives no NUL, since a text ends at the first one, and only
        // bytes that Latin-1 and the helper's own decoding read alike.
        EXPECT_EQ(QString::fromLatin1(madeUp(c.bodyBytes)), out.finished[0].second);
    } else {
        EXPECT_EQ(privateDir() + "/M7-M-H01V02R03.bin", out.finished[0].second);
        EXPECT_EQ(madeUp(c.bodyBytes), readFile(out.finished[0].second));
    }
}

INSTANTIATE_TEST_SUITE_P(Download, SizeLimit, ::testing::ValuesIn(limitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(DownloadFixture, DefaultLimitsFollowTheKindAndALocalFileCountsToo)
{
    // Pins the numbers themselves. The table above is derived from the helper's defaults and would
    // follow a changed default without failing.
    EXPECT_EQ(1024 * 1024, textLimit);
    EXPECT_EQ(2 * 1024 * 1024, flashLimit);  // the largest flash of the known STM32s
    downloader.setKind(1);
    downloader.setSizeLimit(5000);
    // Zero has to bring back the default for the kind: neither keep the 5000 set before nor allow
    // nothing at all.
    downloader.setSizeLimit(0);
    EXPECT_EQ(flashLimit, downloader.sizeLimit());

    writeFile(sandbox.filePath("local/big.txt"), madeUp(textLimit + 1));
    // run() switches from kind 1 back to kind 0. The file is one byte over 1 MiB but well below
    // the 2 MiB for files, so the error also proves that the limit changed with the kind.
    const Outcome out = run(sandbox.filePath("local/big.txt"), 0);
    EXPECT_EQ(QStringList{QStringLiteral("Error: the download is larger than the limit of 1048576 bytes")},
              out.errors);
    EXPECT_TRUE(out.finished.isEmpty());
}

// Bytes the process has allocated and not freed.
qint64 liveHeapBytes()
{
#ifdef DOWNLOAD_TEST_SANITIZER_HEAP
    // A sanitizer puts its own allocator in place of malloc, so glibc's counters would miss what
    // the program allocates.
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks counts the bytes in use inside the malloc arenas, hblkhd those in blocks mapped on
    // their own. Large buffers usually go to the second kind, so without it a body held whole in
    // memory could stay unnoticed.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
#endif
}

// A body far larger than any buffer goes to its file piece by piece: the
// heap never holds more than a small part of it.
TEST_F(DownloadFixture, LargeBodyIsWrittenAsItArrivesWithoutGrowingMemory)
{
    const qint64 size = 48 * 1024 * 1024;
    // A quarter of the body: holding all 48 MiB would exceed it four times over. Memory that the
    // server allocates in this process counts too, so the margin covers both ends of the transfer.
    const qint64 allowedGrowth = 12 * 1024 * 1024;
    server.serveMadeUp("/lidar_upgrade/client/windows/Orvilune_V02R03.exe", size);
    // The default of 2 MiB would refuse this body. A limit equal to the size is enough, because a
    // body exactly at the limit passes.
    downloader.setSizeLimit(size);
    // Taken after server and helper are prepared, so that only growth during the transfer is
    // measured.
    const qint64 before = liveHeapBytes();
    qint64 peak = before;
    QTimer sampler;
    // The heap is sampled every millisecond and again at each progress report below. The second
    // source still delivers samples, at the moments data arrives, when a busy event loop holds the
    // timer back.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, liveHeapBytes()); });
    QObject::connect(&downloader, &QGCFileDownload::downloadProgress, [&] { peak = qMax(peak, liveHeapBytes()); });
    sampler.start(1);

    const Outcome out = run(base() + "/client/windows/Orvilune_V02R03.exe", 1, 60000);
    sampler.stop();

    ASSERT_EQ(1, out.finished.size()) << out.errors.join("; ").toStdString();
    EXPECT_LT(peak - before, allowedGrowth) << "the heap grew by " << (peak - before) << " bytes";
    // Only the size is compared; the content of made-up bodies is checked by SizeLimit.
    EXPECT_EQ(size, QFileInfo(out.finished[0].second).size());
}

// ---- Cancel, refusals and readiness -----------------------------------------

TEST_F(DownloadFixture, CancelWhileRunningReportsCancelledOnceAndLeavesHelperReady)
{
    writeFile(www + "/lidar_upgrade/M7/big.bin", imageBytes(256 * 1024));
    // The server stops halfway, after 128 of 256 KiB, so the download cannot finish before
    // cancel() is called.
    server.stallAfter("/lidar_upgrade/M7/big.bin", 128 * 1024);
    QSignalSpy finished(&downloader, &QGCFileDownload::downloadFinished);
    QSignalSpy errors(&downloader, &QGCFileDownload::error);
    downloader.setKind(1);
    // download() is called directly because run() would wait for the end, and the cancel has to
    // come before it.
    ASSERT_TRUE(downloader.download(base() + "/M7/big.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestLog().isEmpty(); }, endWaitMs));
    QTest::qWait(100);  // let the first part of the body arrive
    // Guards the test's own premise: if the download were already over, cancel() would have
    // nothing to do and the checks below would say nothing about it.
    ASSERT_TRUE(downloader.isBusy());

    downloader.cancel();
    // Gives a second report, for instance from the aborted transfer, time to arrive and be
    // counted.
    QTest::qWait(20);

    ASSERT_EQ(1, errors.count());
    EXPECT_EQ("Download cancelled", errors.at(0).at(0).toString());
    EXPECT_EQ(0, finished.count());
    EXPECT_TRUE(savedFiles().isEmpty());
    downloader.cancel();  // nothing runs: nothing happens
    EXPECT_EQ(1, errors.count());

    // A complete download on the same helper shows that no state of the cancelled one is left
    // behind.
    const Outcome next = run(base() + "/client/update.txt", 0);
    ASSERT_EQ(1, next.finished.size());
    EXPECT_EQ("V02R03\r\n", next.finished[0].second);
}

TEST_F(DownloadFixture, RefusedCallsLeaveTheRunningDownloadAndTheHelperAlone)
{
    // The delay keeps the first download running while the two refused calls are made.
    server.delay("/lidar_upgrade/client/update.txt", 200);
    QSignalSpy finished(&downloader, &QGCFileDownload::downloadFinished);
    QSignalSpy errors(&downloader, &QGCFileDownload::error);
    const QString first = base() + "/client/update.txt";
    // No kind is set here, yet the end of the download expects text: a fresh helper has to start
    // out with kind 0.
    ASSERT_TRUE(downloader.download(first));

    EXPECT_FALSE(downloader.download(base() + "/K3/update.txt"));  // busy
    EXPECT_FALSE(downloader.download(QString()));
    // Waits for either signal, so that a wrong error fails at the count below instead of using up
    // the whole wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() + errors.count() > 0; }, endWaitMs));

    EXPECT_EQ(0, errors.count());
    ASSERT_EQ(1, finished.count());
    EXPECT_EQ(first, finished.at(0).at(0).toString());
    EXPECT_EQ("V02R03\r\n", finished.at(0).at(1).toString());
    // The busy refusal has to happen before anything is sent, so the server knows only the first
    // request.
    EXPECT_EQ(1, server.requestLog().size());

    // The same empty address again, now with the helper idle: it is refused too and must not leave
    // it marked busy, which the next download shows.
    EXPECT_FALSE(downloader.download(QString()));
    const Outcome next = run(base() + "/K3/update.txt", 0);
    ASSERT_EQ(1, next.finished.size());
    EXPECT_EQ(base() + "/K3/update.txt", next.finished[0].first);
}

TEST_F(DownloadFixture, OwnerMayStartTheNextDownloadFromItsHandlers)
{
    QStringList texts;
    QStringList errors;
    bool secondStarted = false;
    QObject::connect(&downloader, &QGCFileDownload::error, [&](const QString& message) {
        errors << message;
        // Runs inside the error signal. It is accepted only if the helper has already put the
        // failed download away before it emits; a helper still busy at that point would return
        // false here.
        secondStarted = downloader.download(base() + "/client/update.txt");
    });
    QObject::connect(&downloader, &QGCFileDownload::downloadFinished,
            [&](const QString&, const QString& text) { texts << text; });

    ASSERT_TRUE(downloader.download(base() + "/K3/missing.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, endWaitMs));

    EXPECT_TRUE(secondStarted);
    // Exactly one error also means that the second download, started in the middle of the first
    // one's report, ended without one.
    EXPECT_EQ(QStringList{"Error: File Not Found"}, errors);
    EXPECT_EQ(QStringList{"V02R03\r\n"}, texts);
}

TEST_F(DownloadFixture, ProgressIsForwardedUpToTheWholeBody)
{
    const Outcome out = run(base() + "/M7/M7-M-H01V02R03.bin", 1);
    ASSERT_EQ(1, out.finished.size());
    ASSERT_FALSE(out.progress.isEmpty());
    // The last report has to be (4096, 4096), received and total, so a progress bar driven by it
    // reaches its end.
    EXPECT_EQ(qMakePair(qlonglong(image.size()), qlonglong(image.size())), out.progress.last());
}

// ---- Saving the file ----------------------------------------------------------

struct SaveFailureCase {
    const char* name;
    std::function<void(DownloadFixture&)> arrange;
};

std::ostream& operator<<(std::ostream& os, const SaveFailureCase& c)
{
    return os << c.name;
}

class SaveFailure : public DownloadFixture, public ::testing::WithParamInterface<SaveFailureCase> {};

// Both cases occupy the exact name the download will be saved under, one with a folder and one
// with a link to a file elsewhere.
const SaveFailureCase saveFailureCases[] = {
    {"TargetIsFolder",
     [](DownloadFixture& f) { QDir().mkpath(f.privateDir() + "/M7-M-H01V02R03.bin"); }},
    {"TargetIsLink",
     [](DownloadFixture& f) {
         // The private folder must exist before the link can be placed in it.
         QDir().mkpath(f.privateDir());
         writeFile(f.sandbox.filePath("victim.txt"), "keep me");
         QFile::link(f.sandbox.filePath("victim.txt"), f.privateDir() + "/M7-M-H01V02R03.bin");
     }},
};

TEST_P(SaveFailure, EndsInErrorAndKeepsWhatWasThere)
{
    GetParam().arrange(*this);
    const Outcome out = run(base() + "/M7/M7-M-H01V02R03.bin?token", 1);

    ASSERT_EQ(1, out.errors.size());
    // Only the beginning is compared, because the reason after it differs between a folder and a
    // link.
    EXPECT_TRUE(out.errors[0].startsWith("Could not save downloaded file to " + privateDir()
                                         + "/M7-M-H01V02R03.bin. Error: "))
        << out.errors[0].toStdString();
    EXPECT_TRUE(out.finished.isEmpty());
    // What was there before is still listed, whether folder or link, and nothing has been added
    // beside it.
    EXPECT_EQ(QStringList{"M7-M-H01V02R03.bin"}, savedFiles());  // no temporary files left
    // Only the link case creates this file, so the check is skipped for the folder.
    if (QFileInfo::exists(sandbox.filePath("victim.txt"))) {
        EXPECT_EQ("keep me", readFile(sandbox.filePath("victim.txt")));  // not written through the link
    }
}

INSTANTIATE_TEST_SUITE_P(Download, SaveFailure, ::testing::ValuesIn(saveFailureCases),
                         [](const ::testing::TestParamInfo<SaveFailureCase>& info) { return info.param.name; });

// The reason is the system's, in the window's language (the message around
// it is translated with the helper's other English texts).
TEST_F(DownloadFixture, DiskWriteFailureEndsInErrorWithoutAFile)
{
    for (const WindowText& window : kFileTooLargeReasons) {
        SCOPED_TRACE(window.text);
        // A new guard in each round, so that a language ends with its round and does not reach
        // into the next.
        const ScopedWindowLanguage language(window.language);
        ASSERT_TRUE(language.ok());
        Outcome out;
        {
            // 1024 bytes against an image of 4096 make the write fail partway. The inner block
            // ends the limit right after the download, before the results are checked.
            const FileSizeLimit limit(1024);  // the image is 4 KiB
            out = run(base() + "/M7/M7-M-H01V02R03.bin", 1);
        }
        ASSERT_EQ(1, out.errors.size());
        EXPECT_EQ(out.errors[0], "Could not save downloaded file to " + privateDir()
                                     + "/M7-M-H01V02R03.bin. Error: " + QString::fromUtf8(window.text));
        EXPECT_TRUE(out.finished.isEmpty());
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

TEST_F(DownloadFixture, ReplacesAnEarlierDownloadOfTheSameName)
{
    // The old content is longer than the new eight bytes, so writing over it without cutting it
    // off would leave a visible tail.
    writeFile(privateDir() + "/update.txt", "old content that is longer");
    const Outcome out = run(base() + "/client/update.txt", 1);
    ASSERT_EQ(1, out.finished.size());
    EXPECT_EQ("V02R03\r\n", readFile(privateDir() + "/update.txt"));
}

// ---- The private folder ------------------------------------------------------

mode_t modeOf(const QString& path)
{
    // lstat() describes a link itself rather than its target. The mask drops the file type and
    // keeps the permission bits with setuid, setgid and sticky. A path that cannot be read gives
    // 0, which never equals the 0700 the tests ask for.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(DownloadFixture, PrivateFolderIsMadeWithMode0700)
{
    const Outcome out = run(base() + "/client/update.txt", 1);
    ASSERT_EQ(1, out.finished.size());
    // Canonical paths are compared because the temporary folder may itself be reached through a
    // link, which would make equal places look different.
    EXPECT_EQ(QFileInfo(privateDir()).canonicalFilePath(), QFileInfo(out.finished[0].second).canonicalPath());
    EXPECT_EQ(mode_t(0700), modeOf(privateDir()));
}

TEST_F(DownloadFixture, ExistingOpenPrivateFolderIsClosedAgain)
{
    ASSERT_TRUE(QDir().mkpath(privateDir()));
    // The mode is set with chmod() because the umask would take bits away from a mode given at
    // creation.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(privateDir()).constData(), 0777));
    const Outcome out = run(base() + "/client/update.txt", 1);
    ASSERT_EQ(1, out.finished.size());
    // A folder of this user that is too open is still used, but it has to be narrowed to 0700; it
    // is not refused as a link is.
    EXPECT_EQ(mode_t(0700), modeOf(privateDir()));
}

TEST_F(DownloadFixture, PlantedLinkInPlaceOfPrivateFolderIsRefused)
{
    const QString elsewhere = sandbox.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The link leads to a folder of this same user, so checking the owner of the target would not
    // be enough; the link itself has to be noticed.
    ASSERT_TRUE(QFile::link(elsewhere, privateDir()));

    const Outcome out = run(base() + "/client/update.txt", 1);

    ASSERT_EQ(1, out.errors.size());
    EXPECT_TRUE(out.errors[0].contains(QString::fromUtf8("不是本用户的私有文件夹"))) << out.errors[0].toStdString();
    EXPECT_TRUE(out.finished.isEmpty());
    // Hidden entries are listed too, so even a temporary file written through the link would be
    // found.
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(DownloadFixture, PrivateFolderOfAnotherUserIsRefused)
{
    // Only a privileged process may give a folder away, so for an ordinary user this test is
    // skipped and the rule stays unchecked in that run.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_TRUE(QDir().mkpath(privateDir()));
    ASSERT_EQ(0, ::chown(QFile::encodeName(privateDir()).constData(), 65534, 65534));

    const Outcome out = run(base() + "/client/update.txt", 1);

    ASSERT_EQ(1, out.errors.size());
    EXPECT_TRUE(out.errors[0].contains(QString::fromUtf8("不是本用户的私有文件夹"))) << out.errors[0].toStdString();
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(DownloadFixture, WithoutTemporaryFolderFilesGoToTheDownloadFolder)
{
    const QString home = sandbox.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    // Covers the fixture's own TMPDIR with a folder that does not exist. This local guard is
    // destroyed at the end of the test, before TearDown() ends the outer one, so the two nest
    // properly.
    const ScopedEnvironment noTemp("TMPDIR", sandbox.filePath("no-such-folder"));
    // Keeps the test out of the real home folder, where it would otherwise leave a download.
    const ScopedEnvironment homeDir("HOME", home);
    // On Linux, Qt takes the names of the user's folders from user-dirs.dirs in the configuration
    // folder. Without such a file there, the download folder is Downloads under HOME, which the
    // expected path relies on.
    const ScopedEnvironment config("XDG_CONFIG_HOME", sandbox.filePath("config"));

    const Outcome out = run(base() + "/client/update.txt", 1);

    ASSERT_EQ(1, out.finished.size()) << out.errors.join("; ").toStdString();
    // Even here the file goes into a folder of its own below Downloads, with the same name as
    // under TMPDIR.
    const QString expected = home + "/Downloads/orvilune-downloads-" + QString::number(::geteuid()) + "/update.txt";
    EXPECT_EQ(expected, out.finished[0].second);
    EXPECT_EQ("V02R03\r\n", readFile(expected));
}

// ---- Which redirects are followed -------------------------------------------

TEST(RedirectPolicy, OnlyToWebAddressesAndNeverFromHttpsDownToHttp)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // The rows in capitals matter because schemes are case-insensitive: a plain text comparison
    // with "https" would miss HTTPS and let the step down to http pass. The last three rows share
    // an http start, so it is the target's scheme alone that rules them out.
    const Case cases[] = {
        {"http://a/x", "http://b/y", true},
        {"http://a/x", "https://b/y", true},
        {"https://a/x", "https://b/y", true},
        {"HTTPS://a/x", "HTTPS://b/y", true},
        {"https://a/x", "http://a/y", false},
        {"HTTPS://a/x", "http://a/y", false},
        {"http://a/x", "file:///etc/passwd", false},
        {"http://a/x", "ftp://a/y", false},
        {"http://a/x", "qrc:/x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.allowed, QGCFileDownload::isRedirectAllowed(QUrl(c.from), QUrl(c.to)))
            << c.from << " -> " << c.to;
    }
}

}  // namespace
