// update-server: serves an update folder on 127.0.0.1 for manual runs.
//   update-server --root DIR [--port N] [answers of single paths]
// (--help shows the folder layout and the options that change the answers)
// Prints the address it serves, then one line per request, until killed.
#include "UpdateServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

// "PATH=N": the path and the number; false when either is missing.
bool splitPathValue(const QString& text, QString* path, qint64* value)
{
    // The last '=' splits the text, so a path may contain one itself: "/a=b=404" gives "/a=b" and
    // 404.
    const int equals = text.lastIndexOf(QLatin1Char('='));
    // This covers both a text without '=' (index -1) and one with nothing before it (index 0).
    if (equals <= 0)
        return false;
    bool ok = false;
    *value = text.mid(equals + 1).toLongLong(&ok);
    *path = text.left(equals);
    // An empty number, as in "/a=", fails the conversion. Negative values are refused because the
    // behaviour's byte counts use -1 for "not set". Both outputs are already written by now, so
    // callers may use them only after a true result.
    return ok && *value >= 0;
}

// Applies the answer options to the server; false, with the reason in
// *why, when one of them cannot be read.
bool applyAnswerOptions(const QCommandLineParser& parser, const QCommandLineOption& status,
                        const QCommandLineOption& stall, const QCommandLineOption& close,
                        const QCommandLineOption& noLength, const QCommandLineOption& chunked, UpdateServer& server,
                        QString* why)
{
    // Each row pairs an option with the setter it drives. The lambdas capture nothing, which lets
    // them convert to plain function pointers, and the references hold because the options belong
    // to the caller.
    const struct {
        const QCommandLineOption& option;
        void (*apply)(UpdateServer&, const QString&, qint64);
    } numbered[] = {
        {status, [](UpdateServer& s, const QString& p, qint64 v) { s.respondWithStatus(p, static_cast<int>(v)); }},
        {stall, [](UpdateServer& s, const QString& p, qint64 v) { s.stallAfter(p, v); }},
        {close, [](UpdateServer& s, const QString& p, qint64 v) { s.closeAfter(p, v); }},
    };
    // Options are applied in table order, not in the order given on the command line.
    for (const auto& entry : numbered) {
        for (const QString& text : parser.values(entry.option)) {
            QString path;
            qint64 value = 0;
            if (!splitPathValue(text, &path, &value)) {
                *why = QStringLiteral("--%1 takes PATH=N, not %2").arg(entry.option.names().first(), text);
                // Entries before the bad one have already changed the server, so after a false
                // result the caller should give up rather than serve, as main does.
                return false;
            }
            // Each setter changes only its own part of a path's behaviour, so --status and
            // --stall-after can be combined for one path.
            entry.apply(server, path, value);
        }
    }
    // These two options take a bare PATH, so there is no number to parse and nothing to refuse.
    for (const QString& path : parser.values(noLength))
        server.setAnnounceLength(path, false);
    for (const QString& path : parser.values(chunked))
        server.sendChunked(path);
    return true;
}

}  // namespace

// Everything is checked and configured before the server listens. The exit code is 2 for unusable
// arguments and 1 when the port cannot be opened.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the files below DIR over HTTP on 127.0.0.1: http://127.0.0.1:N/PATH is the file DIR/PATH.\n"
        "It prints its base address, http://127.0.0.1:N/lidar_upgrade, which is what the program's\n"
        "setting \"baseUrl\" names (with \"allowHttpUpdates=true\" beside it, since the program\n"
        "uses plain http only when allowed). Below that address the program reads, from this layout:\n"
        "  DIR/lidar_upgrade/<model>/update.txt\n"
        "      firmware versions of a model (e.g. M7), one tag a line, lines ending in CR LF or LF,\n"
        "      e.g. H01V02R03 or H01V02R03-T20240131\n"
        "  DIR/lidar_upgrade/<model>/<model>-M-<tag>.bin and <model>-P-<tag>.bin\n"
        "      the images of a version: -M- for the first processor, -P- for the base\n"
        "      processor (Intel HEX or raw binary), e.g. M7/M7-M-H01V02R03.bin\n"
        "  DIR/lidar_upgrade/client/update.txt\n"
        "      versions of the program, e.g. V02R03, lines ending in CR LF or LF\n"
        "  DIR/lidar_upgrade/client/windows/<program>_<version>.exe\n"
        "      the program file of a version on Windows, e.g. Orvilune_V02R03.exe\n"
        "  DIR/lidar_upgrade/client/linux/<program>_<version>\n"
        "      the same on Linux, e.g. Orvilune_V02R03\n"
        "Anything outside DIR is never served.\n"
        "The answer for one PATH (as requested, e.g. /lidar_upgrade/M7/M7-M-H01V02R03.bin) can be\n"
        "changed with the options below; each may be given several times."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Folder to serve."),
                                        QStringLiteral("DIR"));
    // The default "0" also keeps the number check below from failing when --port is left out.
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption statusOption(QStringLiteral("status"),
                                          QStringLiteral("Answer PATH with this HTTP status (e.g. 404, 500)."),
                                          QStringLiteral("PATH=CODE"));
    const QCommandLineOption stallOption(
        QStringLiteral("stall-after"),
        QStringLiteral("Send N bytes of PATH's body, then nothing more; the connection stays open."),
        QStringLiteral("PATH=N"));
    const QCommandLineOption closeOption(
        QStringLiteral("close-after"),
        QStringLiteral("Send N bytes of PATH's body, then close the connection: a body cut short."),
        QStringLiteral("PATH=N"));
    const QCommandLineOption noLengthOption(
        QStringLiteral("no-length"),
        QStringLiteral("Send PATH without Content-Length: its body ends where the connection does."),
        QStringLiteral("PATH"));
    const QCommandLineOption chunkedOption(
        QStringLiteral("chunked"),
        QStringLiteral("Send PATH's body chunked; with --close-after the final chunk never comes."),
        QStringLiteral("PATH"));
    parser.addOption(rootOption);
    parser.addOption(portOption);
    parser.addOptions({statusOption, stallOption, closeOption, noLengthOption, chunkedOption});
    // On --help or an unknown option this call prints its text and ends the process itself, so the
    // code below sees only options that parsed.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString root = parser.value(rootOption);
    // Leaving out --root gives an empty string and ends here too.
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        err << "update-server: --root DIR must name a folder\n";
        return 2;
    }
    bool ok = false;
    // The conversion does the range check: 70000, -1 and "abc" all leave ok false.
    const quint16 port = parser.value(portOption).toUShort(&ok);
    if (!ok) {
        err << "update-server: --port N must be a number from 0 to 65535\n";
        return 2;
    }

    // Declared after app and out, the server is destroyed before them, so neither its sockets nor
    // the logging lambda below outlive what they use.
    UpdateServer server;
    server.setRoot(root);
    QString why;
    // Behaviours are in place before the server listens, so they hold from the very first request.
    if (!applyAnswerOptions(parser, statusOption, stallOption, closeOption, noLengthOption, chunkedOption, server,
                            &why)) {
        err << "update-server: " << why << '\n';
        return 2;
    }
    if (!server.listen(port)) {
        err << "update-server: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    // Requests are handled only once the event loop runs in exec(), so connecting after listen()
    // misses none.
    QObject::connect(&server, &UpdateServer::requestReceived, [&out](const UpdateServer::Request& request) {
        // Qt::endl flushes, so each line shows at once even when the output goes to a pipe or a
        // file.
        out << request.method << ' ' << request.target << Qt::endl;
    });
    // The address is printed only after listening has succeeded and holds the actual port, so with
    // --port 0 a calling script can read it here.
    out << server.baseUrl() << "/lidar_upgrade" << Qt::endl;
    return app.exec();
}
