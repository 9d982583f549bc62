// The update-server stand-in, spoken to with raw HTTP so that nothing
// normalises the request targets on the way.
#include "QtGTestPrinters.h"
#include "UpdateServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QUrl>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Sends hand-written HTTP requests to an update server on the loopback address and checks the
// bytes that come back. A fixture builds a root directory with a few files and puts a secret next
// to it, then starts a server in the test process; tests program answers per path on it and fetch
// them over one new connection per request. The waits run the event loop, so signals of objects in
// this thread are delivered meanwhile. The last two tests start the server as a separate program
// instead and learn its port from the first line it prints.
const QByteArray secret = "top secret, outside the root";

// Parent directories are made first because opening a QFile does not create them. The function has
// to return void, since the ASSERT macros leave it with a plain return. A failure here marks the
// test as failed but ends only this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(data.size(), file.write(data));
}

// Holds what had arrived when the exchange ended. A status of 0 means that no status code could be
// read, for instance because the connection was never made. The body is kept as it came, so a
// chunked one still has its chunk framing and needs unchunk().
struct RawResponse {
    bool connected = false;
    bool closed = false;  // the server ended the connection
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Gives the first header of that name, in any letter case, or a null array when there is none,
    // which lets tests tell a missing header by isNull().
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const int colon = line.indexOf(':');
            // Only the first colon splits the line, so a Location value such as an http address
            // keeps its own colons. Trimming also drops the carriage return that splitting at the
            // newline leaves: "Content-Length: 11\r" gives "11".
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
};

// Connecting and waiting for the close may each take up to waitMs. A server that keeps the
// connection open therefore costs the whole second wait, and the result then has closed false with
// whatever arrived by that time. Tests of stalled answers pass a short waitMs for this reason.
RawResponse exchange(quint16 port, const QByteArray& request, int waitMs = 3000)
{
    RawResponse response;
    QTcpSocket socket;
    QByteArray data;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { data += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    response.connected =
        QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, waitMs);
    if (!response.connected)
        return response;
    socket.write(request);
    // The server's close is taken as the end of the answer; Content-Length is not consulted, so a
    // body that is shorter than announced is returned as it is.
    response.closed =
        QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs);
    // Takes what is still buffered after the last readyRead was handled; the read buffer stays
    // readable after the disconnect.
    data += socket.readAll();
    // Without the blank line the answer counts as head alone and the body stays empty. With it,
    // the four bytes of the separator belong to neither part.
    const int end = data.indexOf("\r\n\r\n");
    response.head = end < 0 ? data : data.left(end);
    response.body = end < 0 ? QByteArray() : data.mid(end + 4);
    // "HTTP/1.1 404 Not Found" has "404" as its second word. Splitting gives at least one element
    // even for empty data, so first() is valid here, and a word that is not a number becomes 0.
    const QList<QByteArray> statusLine = response.head.split('\n').first().split(' ');
    response.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
    return response;
}

// The target goes in unencoded and unchecked, so a test can send "/%2e%2e/", a target without a
// leading slash or an absolute address. No Connection header is sent, yet the tests expect the
// server to close after its answer.
QByteArray get(const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// GoogleTest makes a new fixture for each test, so programmed answers and the request log do not
// carry over. The sandbox is declared before the server and so outlives it: the directory is
// removed only after the server is gone.
class UpdateServerTest : public ::testing::Test {
protected:
    QTemporaryDir sandbox;
    UpdateServer server;
    QString www;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(sandbox.isValid());
        www = sandbox.filePath("www");
        // The secret lies beside www, one level above the root, which is exactly where
        // "/../secret.txt" would lead.
        writeFile(sandbox.filePath("secret.txt"), secret);
        // Nine characters and the line end make 11 bytes, the length that the HEAD request is
        // checked against.
        writeFile(www + "/lidar_upgrade/K3/update.txt", "H01V02R03\r\n");
        writeFile(www + "/lidar_upgrade/K3/a b.txt", "spaced");
        writeFile(www + "/lidar_upgrade/client/update.txt", "V02R03\r\n");
        writeFile(www + "/lidar_upgrade/M7/M7-M-H01V02R03.bin", QByteArray(1000, 'm'));
        // The link's own path is below the root and has nothing suspicious in it; only following
        // it shows that the file is outside.
        ASSERT_TRUE(QFile::link(sandbox.filePath("secret.txt"), www + "/lidar_upgrade/link.txt"));
        server.setRoot(www);
        ASSERT_TRUE(server.listen());
        ASSERT_NE(0, server.port());
    }

    RawResponse send(const QByteArray& request, int waitMs = 3000) { return exchange(server.port(), request, waitMs); }
};

TEST_F(UpdateServerTest, NothingOutsideTheRootIsServed)
{
    struct Case {
        QByteArray target;
        int status;
    };
    const Case cases[] = {
        {"/../secret.txt", 400},
        {"/lidar_upgrade/../../secret.txt", 400},
        {"/%2e%2e/secret.txt", 400},
        {"/%2E%2E%2Fsecret.txt", 400},
        {"/lidar_upgrade/..%2f..%2fsecret.txt", 400},
        {"/lidar_upgrade/./../../secret.txt", 400},
        {"/..%5csecret.txt", 400},
        {"/lidar_upgrade/%00/update.txt", 400},
        {"secret.txt", 400},
        {"http://127.0.0.1/../secret.txt", 400},
        {"/lidar_upgrade/link.txt", 404},  // a link that leads out of the root
        {"/%252e%252e/secret.txt", 404},   // decoded once only: a plain, missing name
    };
    for (const Case& c : cases) {
        const RawResponse r = send(get(c.target));
        // Without a connection the body is empty and the check for the secret would pass without
        // having tested anything.
        ASSERT_TRUE(r.connected);
        EXPECT_EQ(c.status, r.status) << c.target.constData();
        // Checked apart from the status, since an answer could carry the right code and still
        // contain the file.
        EXPECT_FALSE(r.body.contains(secret)) << c.target.constData();
    }
}

// A query does not take part in finding the file, an absolute address is reduced to its path, and
// a directory is answered like a missing file. The error bodies are compared in full, so a change
// of their wording has to be made here too.
TEST_F(UpdateServerTest, ServesFilesBelowTheRoot)
{
    struct Case {
        QByteArray request;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {get("/lidar_upgrade/K3/update.txt"), 200, "H01V02R03\r\n"},
        {get("/lidar_upgrade/client/update.txt?token=1"), 200, "V02R03\r\n"},
        {get("/lidar_upgrade/K3/a%20b.txt"), 200, "spaced"},
        {get("http://127.0.0.1/lidar_upgrade/K3/update.txt"), 200, "H01V02R03\r\n"},
        {"HEAD /lidar_upgrade/K3/update.txt HTTP/1.1\r\n\r\n", 200, ""},
        {get("/lidar_upgrade/K3/missing.txt"), 404, "404 Not Found\n"},
        {get("/lidar_upgrade/K3"), 404, "404 Not Found\n"},
        {"POST /lidar_upgrade/K3/update.txt HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405,
         "405 Method Not Allowed\n"},
        {"nonsense\r\n\r\n", 400, "400 Bad Request\n"},
    };
    for (const Case& c : cases) {
        const RawResponse r = send(c.request);
        ASSERT_TRUE(r.connected);
        EXPECT_TRUE(r.closed) << c.request.constData();
        EXPECT_EQ(c.status, r.status) << c.request.constData();
        EXPECT_EQ(c.body, r.body) << c.request.constData();
    }
    // The loop showed that HEAD brings no body; the length must still be that of the file.
    const RawResponse head = send("HEAD /lidar_upgrade/K3/update.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ("11", head.header("Content-Length"));
}

TEST_F(UpdateServerTest, LogsMethodTargetDecodedPathAndHeaders)
{
    // The spy has to exist before the requests are sent, as it counts only signals emitted after
    // its creation.
    QSignalSpy received(&server, &UpdateServer::requestReceived);
    send("GET /lidar_upgrade/K3/a%20b.txt?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe: 42\r\n\r\n");
    send("HEAD /lidar_upgrade/K3/update.txt HTTP/1.1\r\n\r\n");

    const QVector<UpdateServer::Request> log = server.requestLog();
    // Fatal, because the lines below index the first two entries.
    ASSERT_EQ(2, log.size());
    EXPECT_EQ(2, received.count());
    EXPECT_EQ("GET", log[0].method);
    EXPECT_EQ("/lidar_upgrade/K3/a%20b.txt?q=1", log[0].target);
    EXPECT_EQ("/lidar_upgrade/K3/a b.txt", log[0].path);
    EXPECT_EQ("42", log[0].header("x-probe"));
    EXPECT_EQ("127.0.0.1", log[0].header("Host"));
    EXPECT_TRUE(log[0].header("Missing").isNull());
    EXPECT_EQ("HEAD", log[1].method);

    server.clearRequestLog();
    EXPECT_TRUE(server.requestLog().isEmpty());
}

TEST_F(UpdateServerTest, ProgrammedAnswersReplaceTheFile)
{
    // Built at run time because the address contains the port, which is known only once the server
    // listens.
    const QByteArray absolute = (server.baseUrl() + "/lidar_upgrade/K3/update.txt").toUtf8();
    // The redirected paths have no file on disk, while the two status paths do, so both a missing
    // and an existing file are overridden. Leaving out the code gives 302.
    server.redirect("/old/relative.bin", "/lidar_upgrade/K3/update.txt");
    server.redirect("/old/absolute.bin", absolute, 301);
    server.redirect("/old/temporary.bin", "update.txt", 307);
    server.respondWithStatus("/lidar_upgrade/K3/update.txt", 500);
    server.respondWithStatus("/lidar_upgrade/client/update.txt", 404);

    struct Case {
        QByteArray target;
        int status;
        QByteArray location;
    };
    const Case cases[] = {
        {"/old/relative.bin", 302, "/lidar_upgrade/K3/update.txt"},
        {"/old/absolute.bin", 301, absolute},
        {"/old/temporary.bin", 307, "update.txt"},
        {"/lidar_upgrade/K3/update.txt", 500, ""},
        {"/lidar_upgrade/client/update.txt", 404, ""},
    };
    for (const Case& c : cases) {
        const RawResponse r = send(get(c.target));
        EXPECT_EQ(c.status, r.status) << c.target.constData();
        // The location must come back exactly as it was given, so "update.txt" is not expanded to
        // a full path. An absent header compares equal to the empty string, which covers the two
        // status cases.
        EXPECT_EQ(c.location, r.header("Location")) << c.target.constData();
        EXPECT_FALSE(r.body.contains("H01V02R03")) << c.target.constData();
    }

    server.clearBehaviours();
    // The path that just answered 500 serves its file again.
    EXPECT_EQ(200, send(get("/lidar_upgrade/K3/update.txt")).status);
}

TEST_F(UpdateServerTest, StalledBodyStopsAfterTheGivenBytesAndKeepsTheConnection)
{
    server.stallAfter("/lidar_upgrade/M7/M7-M-H01V02R03.bin", 100);
    // The connection stays open, so this call uses up its 300 ms in full. The header still
    // announces the file's 1000 bytes although only 100 arrive.
    const RawResponse r = send(get("/lidar_upgrade/M7/M7-M-H01V02R03.bin"), 300);
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("1000", r.header("Content-Length"));
    EXPECT_EQ(QByteArray(100, 'm'), r.body);
}

// Computes the expected bytes from their positions with the server's own byte function, so large
// bodies can be compared without a stored copy. The array may start uninitialised because the loop
// writes each element.
QByteArray madeUp(qint64 offset, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = UpdateServer::madeUpByte(offset + i);
    return bytes;
}

TEST_F(UpdateServerTest, MadeUpBodiesReplaceTheFileWithOrWithoutLength)
{
    const int size = 3 * 1024 * 1024 + 17;  // many pieces, and a short last one
    server.serveMadeUp("/lidar_upgrade/M7/M7-M-H01V02R03.bin", size);
    // There is no such file on disk. With false as the last argument no length is announced, and
    // the close alone marks the end of the body.
    server.serveMadeUp("/lidar_upgrade/M7/unannounced.bin", 1000, false);

    const RawResponse announced = send(get("/lidar_upgrade/M7/M7-M-H01V02R03.bin"), 10000);
    EXPECT_TRUE(announced.closed);
    EXPECT_EQ(200, announced.status);
    EXPECT_EQ(QByteArray::number(size), announced.header("Content-Length"));
    EXPECT_EQ(madeUp(0, size), announced.body);

    const RawResponse unannounced = send(get("/lidar_upgrade/M7/unannounced.bin"));
    EXPECT_TRUE(unannounced.closed);
    EXPECT_EQ(200, unannounced.status);
    EXPECT_TRUE(unannounced.header("Content-Length").isNull());
    EXPECT_EQ(madeUp(0, 1000), unannounced.body);
}

// The chunks of a chunked body put together, and whether its final chunk came.
QByteArray unchunk(const QByteArray& body, bool* final)
{
    QByteArray data;
    int at = 0;
    *final = false;
    // For a chunk of 300 bytes the size line is "12c": lineEnd is 3, the data starts at 5, and the
    // next size line is looked for at 3 + 2 + 300 + 2 = 307.
    while (at < body.size()) {
        const int lineEnd = body.indexOf("\r\n", at);
        if (lineEnd < 0)
            break;
        bool ok = false;
        // Chunk sizes are hexadecimal. Anything else on the line, a chunk extension included, ends
        // the parsing with the data gathered so far.
        const int size = body.mid(at, lineEnd - at).toInt(&ok, 16);
        if (!ok)
            break;
        // The last chunk counts only with its closing blank line: in "0\r\n\r\n" the four bytes
        // from lineEnd on match, whereas a body that breaks off after "0\r\n" leaves the flag
        // false.
        if (size == 0) {
            *final = body.mid(lineEnd, 4) == "\r\n\r\n";
            break;
        }
        // If the body breaks off inside a chunk, mid() returns the bytes that are there; the new
        // position then lies past the end and the loop stops without a final chunk.
        data += body.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return data;
}

// The ways a body can end: announced and whole, with the connection alone,
// cut short by the server, chunked with or without its final chunk.
TEST_F(UpdateServerTest, BodiesEndWholeOrCutAsTold)
{
    const QString path = QStringLiteral("/lidar_upgrade/M7/M7-M-H01V02R03.bin");
    const QByteArray file(1000, 'm');
    const struct {
        const char* what;
        std::function<void(UpdateServer&)> arrange;
        QByteArray length;  // the Content-Length header; null: none
        bool chunked;
        QByteArray data;    // the body's bytes (chunks put together)
        bool finalChunk;
    } cases[] = {
        {"announced", nullptr, "1000", false, file, false},
        {"no length", [&](UpdateServer& s) { s.setAnnounceLength(path, false); }, QByteArray(), false, file, false},
        {"announced, cut", [&](UpdateServer& s) { s.closeAfter(path, 300); }, "1000", false, file.left(300), false},
        {"no length, cut",
         [&](UpdateServer& s) {
             // Both settings are for the same path and have to work together rather than replace
             // each other.
             s.setAnnounceLength(path, false);
             s.closeAfter(path, 300);
         },
         QByteArray(), false, file.left(300), false},
        {"chunked", [&](UpdateServer& s) { s.sendChunked(path); }, QByteArray(), true, file, true},
        {"chunked, cut",
         [&](UpdateServer& s) {
             // The cut is counted in bytes of the file, not of the chunk framing: 300 bytes are
             // expected after unchunking.
             s.sendChunked(path);
             s.closeAfter(path, 300);
         },
         QByteArray(), true, file.left(300), false},
        {"cut at the end is whole", [&](UpdateServer& s) { s.closeAfter(path, 1000); }, "1000", false, file, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One server goes through all the cases, so the settings of the case before must be gone
        // first.
        server.clearBehaviours();
        // The first case has nothing to arrange, and calling an empty std::function would throw.
        if (c.arrange)
            c.arrange(server);
        const RawResponse r = send(get(path.toUtf8()));
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(200, r.status);
        EXPECT_EQ(c.length, r.header("Content-Length"));
        EXPECT_EQ(c.chunked ? QByteArray("chunked") : QByteArray(), r.header("Transfer-Encoding"));
        // Stays false for bodies that are not chunked, which is what their cases expect.
        bool finalChunk = false;
        EXPECT_EQ(c.data, c.chunked ? unchunk(r.body, &finalChunk) : r.body);
        EXPECT_EQ(c.finalChunk, finalChunk);
    }
}

TEST_F(UpdateServerTest, EndlessBodyGoesOnAsLongAsTheClientReads)
{
    // This test handles the socket itself, since exchange() would sit out its whole wait for a
    // close that does not come.
    server.serveEndless("/lidar_upgrade/K3/update.txt");
    QTcpSocket socket;
    QByteArray data;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { data += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    // A blocking wait is enough for this step: the system completes the handshake for a listening
    // socket before the server accepts the connection.
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write(get("/lidar_upgrade/K3/update.txt"));

    const int wanted = 2 * 1024 * 1024;
    EXPECT_TRUE(QTest::qWaitFor([&] { return data.size() > wanted; }, 20000)) << data.size();
    EXPECT_EQ(QAbstractSocket::ConnectedState, socket.state());
    const int end = data.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    EXPECT_FALSE(data.left(end).contains("Content-Length"));
    EXPECT_EQ(madeUp(0, wanted), data.mid(end + 4, wanted));

    socket.abort();  // the server lets go of the connection
    // Connections are found as QTcpSocket children of the server. The wait keeps the event loop
    // running, so that the disconnect can be noticed and the socket deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.findChildren<QTcpSocket*>().isEmpty(); }, 3000));
}

TEST_F(UpdateServerTest, DripSendsOneBytePerInterval)
{
    // Written while the server is already listening, so the file must be looked up at the time of
    // the request.
    writeFile(www + "/lidar_upgrade/K3/short.txt", "drip!");
    server.drip("/lidar_upgrade/K3/short.txt", 60);
    QElapsedTimer clock;
    clock.start();
    const RawResponse r = send(get("/lidar_upgrade/K3/short.txt"), 5000);
    // Five bytes at 60 ms each take 300 ms; 10 ms are allowed for timer inaccuracy, which makes
    // the limit 290. Only a lower limit is checked, so a slow machine does not fail the test here.
    EXPECT_GE(clock.elapsed(), 5 * 60 - 10);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ("5", r.header("Content-Length"));
    EXPECT_EQ("drip!", r.body);
}

TEST_F(UpdateServerTest, DelayedAnswerComesAfterTheDelay)
{
    server.delay("/lidar_upgrade/K3/update.txt", 200);
    QElapsedTimer clock;
    clock.start();
    const RawResponse r = send(get("/lidar_upgrade/K3/update.txt"));
    // The 200 ms delay less 10 ms for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("H01V02R03\r\n", r.body);
}

TEST_F(UpdateServerTest, OverlongHeaderIsRefused)
{
    // The blank line that ends a header is left out on purpose: the server has to refuse because
    // of the size alone, without waiting for the end of the header.
    const RawResponse r = send("GET / HTTP/1.1\r\nX-Fill: " + QByteArray(20000, 'f'));
    EXPECT_EQ(431, r.status);
    EXPECT_TRUE(r.closed);
}

// The update-server program as a user runs it: every file of the layout its
// --help describes is served below the base address it prints, which is the
// value the program's "baseUrl" setting takes.
TEST_F(UpdateServerTest, TheProgramServesTheLayoutItsHelpDescribes)
{
    // UPDATE_SERVER_PATH has to be a string literal set by the build, as QStringLiteral accepts
    // nothing else.
    QProcess help;
    help.start(QStringLiteral(UPDATE_SERVER_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    const QByteArray helpText = help.readAllStandardOutput();

    // File below DIR as the help names it, and an example of it.
    const struct {
        // The layout is searched for in the help word for word, so rewording the help means
        // changing this table as well.
        const char* layout;
        const char* file;
        QByteArray content;
    } files[] = {
        {"DIR/lidar_upgrade/<model>/update.txt", "lidar_upgrade/M7/update.txt", "H01V02R03\r\n"},
        {"DIR/lidar_upgrade/<model>/<model>-M-<tag>.bin", "lidar_upgrade/M7/M7-M-H01V02R03.bin", QByteArray(300, 'm')},
        {"<model>-P-<tag>.bin", "lidar_upgrade/M7/M7-P-H01V02R03.bin", QByteArray(200, 'p')},
        {"DIR/lidar_upgrade/client/update.txt", "lidar_upgrade/client/update.txt", "V02R03\r\n"},
        {"DIR/lidar_upgrade/client/windows/<program>_<version>.exe", "lidar_upgrade/client/windows/Orvilune_V02R03.exe",
         "MZ program"},
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const auto& f : files) {
        EXPECT_TRUE(helpText.contains(f.layout)) << f.layout;
        writeFile(root.filePath(QString::fromLatin1(f.file)), f.content);
    }

    QProcess program;
    program.start(QStringLiteral(UPDATE_SERVER_PATH), {QStringLiteral("--root"), root.path()});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Waits for a complete line, so that an address received only in part is not parsed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine(); }, 10000));
    const QUrl base(QString::fromUtf8(program.readLine().trimmed()));
    ASSERT_EQ(base.path(), QStringLiteral("/lidar_upgrade")) << base.toString().toStdString();
    ASSERT_EQ(base.host(), QStringLiteral("127.0.0.1"));

    for (const auto& f : files) {
        // The path below the base address is the file's path below DIR/lidar_upgrade.
        const QByteArray below = QByteArray(f.file).mid(int(strlen("lidar_upgrade")));
        const RawResponse r = exchange(static_cast<quint16>(base.port()), get(base.path().toUtf8() + below));
        EXPECT_EQ(200, r.status) << f.file;
        EXPECT_EQ(f.content, r.body) << f.file;
    }
    // The server does not end by itself, so it is killed and then waited for before the QProcess
    // is destroyed.
    program.kill();
    program.waitForFinished(10000);
}

// The answers a test sets up are there on the program's command line too.
TEST_F(UpdateServerTest, TheProgramChangesSinglePathsAsItsOptionsSay)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray file(1000, 'm');
    for (const char* name : {"cut.bin", "chunked.bin", "open.bin", "missing.bin"})
        writeFile(root.filePath(QStringLiteral("lidar_upgrade/M7/") + QLatin1String(name)), file);

    QProcess program;
    // Options take a path or PATH=N, and those naming the same path add up: cut.bin has no length
    // and ends after 300 bytes, chunked.bin is chunked and ends after 200.
    program.start(QStringLiteral(UPDATE_SERVER_PATH),
                  {QStringLiteral("--root"), root.path(), QStringLiteral("--no-length"),
                   QStringLiteral("/lidar_upgrade/M7/cut.bin"), QStringLiteral("--close-after"),
                   QStringLiteral("/lidar_upgrade/M7/cut.bin=300"), QStringLiteral("--chunked"),
                   QStringLiteral("/lidar_upgrade/M7/chunked.bin"), QStringLiteral("--close-after"),
                   QStringLiteral("/lidar_upgrade/M7/chunked.bin=200"), QStringLiteral("--stall-after"),
                   QStringLiteral("/lidar_upgrade/M7/open.bin=100"), QStringLiteral("--status"),
                   QStringLiteral("/lidar_upgrade/M7/missing.bin=500")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine(); }, 10000));
    const auto port = static_cast<quint16>(QUrl(QString::fromUtf8(program.readLine().trimmed())).port());

    const RawResponse cut = exchange(port, get("/lidar_upgrade/M7/cut.bin"));
    EXPECT_TRUE(cut.closed);
    EXPECT_TRUE(cut.header("Content-Length").isNull());
    EXPECT_EQ(file.left(300), cut.body);
    const RawResponse chunked = exchange(port, get("/lidar_upgrade/M7/chunked.bin"));
    // Starts as true so that the check below shows that unchunk() really reported a missing final
    // chunk.
    bool finalChunk = true;
    EXPECT_EQ(file.left(200), unchunk(chunked.body, &finalChunk));
    EXPECT_FALSE(finalChunk);
    // The stalled connection stays open, so the wait is kept to half a second.
    const RawResponse open = exchange(port, get("/lidar_upgrade/M7/open.bin"), 500);
    EXPECT_FALSE(open.closed);
    EXPECT_EQ(file.left(100), open.body);
    EXPECT_EQ(500, exchange(port, get("/lidar_upgrade/M7/missing.bin")).status);
    program.kill();
    program.waitForFinished(10000);

    QProcess wrong;
    // "/x" lacks its "=N". The program must then exit on its own with status 2 and name the
    // expected form on standard error, instead of starting to serve.
    wrong.start(QStringLiteral(UPDATE_SERVER_PATH),
                {QStringLiteral("--root"), root.path(), QStringLiteral("--close-after"), QStringLiteral("/x")});
    ASSERT_TRUE(wrong.waitForFinished(10000));
    EXPECT_EQ(2, wrong.exitCode());
    EXPECT_TRUE(wrong.readAllStandardError().contains("PATH=N"));
}

}  // namespace
