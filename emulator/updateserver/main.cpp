// update-server: serves an update folder on 127.0.0.1 for manual runs.
//   update-server --root DIR [--port N]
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
    parser.setApplicationDescription(
        QStringLiteral("Serves DIR over HTTP on 127.0.0.1, laid out as /lidar_upgrade/<model>/update.txt, "
                       "/lidar_upgrade/<model>/<image>, /lidar_upgrade/client/update.txt and "
                       "/lidar_upgrade/client/windows/<program>.exe and /lidar_upgrade/client/linux/<program>."));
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
