// update-server: serves an update folder on 127.0.0.1 for manual runs.
//   update-server --root DIR [--port N]   (--help shows the folder layout)
// Prints the address it serves, then one line per request, until killed.
#include "UpdateServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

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
        "      firmware versions of a model (e.g. M7), one tag a line, lines ending in CR LF,\n"
        "      e.g. H01V02R03 or H01V02R03-T20240131\n"
        "  DIR/lidar_upgrade/<model>/<model>-M-<tag>.bin and <model>-P-<tag>.bin\n"
        "      the images of a version: -M- for the first processor, -P- for the base\n"
        "      processor (Intel HEX or raw binary), e.g. M7/M7-M-H01V02R03.bin\n"
        "  DIR/lidar_upgrade/client/update.txt\n"
        "      versions of the program, e.g. V02R03, lines ending in CR LF\n"
        "  DIR/lidar_upgrade/client/windows/<program>_<version>.exe\n"
        "      the program file of a version on Windows, e.g. Orvilune_V02R03.exe\n"
        "  DIR/lidar_upgrade/client/linux/<program>_<version>\n"
        "      the same on Linux, e.g. Orvilune_V02R03\n"
        "Anything outside DIR is never served."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Folder to serve."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(rootOption);
    parser.addOption(portOption);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString root = parser.value(rootOption);
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        err << "update-server: --root DIR must name a folder\n";
        return 2;
    }
    bool ok = false;
    const quint16 port = parser.value(portOption).toUShort(&ok);
    if (!ok) {
        err << "update-server: --port N must be a number from 0 to 65535\n";
        return 2;
    }

    UpdateServer server;
    server.setRoot(root);
    if (!server.listen(port)) {
        err << "update-server: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    QObject::connect(&server, &UpdateServer::requestReceived, [&out](const UpdateServer::Request& request) {
        out << request.method << ' ' << request.target << Qt::endl;
    });
    out << server.baseUrl() << "/lidar_upgrade" << Qt::endl;
    return app.exec();
}
