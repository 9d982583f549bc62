// What an update test needs around the code under test: the update-server
// stand-in serving a folder laid out like the real server, a temporary folder
// of its own (TMPDIR, so the private download folder is this test's), a
// program folder holding a copy of a small executable as "the program", the
// program's name and version as main() sets them, and the settings store's
// update keys (server address, plain http allowed).
//
// The server's address is known from the start: its socket is bound before
// any Qt application object exists, and serve() starts answering on it once
// one does.
#pragma once

#include "ScopedEnvironment.h"
#include "UpdateServer.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

class QObject;

class UpdateSite {
public:
    static constexpr const char* kProgramName = "Orvilune";
    static constexpr const char* kProgramVersion = "2.2";

    UpdateSite();
    ~UpdateSite();
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;

    // False when a folder or the server's socket could not be made.
    bool ok() const { return ok_; }

    // Starts answering requests; the server lives as long as `parent`, or as
    // the site when there is none. Needs the application object.
    UpdateServer& serve(QObject* parent = nullptr);
    // The server once serve() has run; null before and after its parent went.
    UpdateServer* server() const { return server_.data(); }
    QString root() const;

    // "http://127.0.0.1:<port>/lidar_upgrade".
    QString baseUrl() const;
    // Writes the settings store's server address and the http permission.
    void storeSettings(bool allowHttp) const;
    static void allowHttp(bool allowed);

    // The program list, as served at <base>/client/update.txt.
    void publishList(const QByteArray& text);
    // The program file of `tag` for this platform; the stand-in executable
    // followed by `marker`. Returns its bytes.
    QByteArray publishProgram(const QString& tag, const QByteArray& marker);
    // Server path of that file, e.g. "/lidar_upgrade/client/linux/Orvilune_V02R03".
    static QString programPath(const QString& tag);
    static QString listPath();

    // "The program": the stand-in executable followed by `marker`, in a
    // folder of its own. Returns its path.
    QString installProgram(const QByteArray& marker);
    QString programFile() const;
    QString programFolder() const;

    // Requests the server received for `path` (0 without a server).
    int requestsFor(const QString& path) const;

    static QByteArray standInBytes(const QByteArray& marker);

    // Programs that come as the new one, built with the tests: the stand-in
    // (it confirms that it runs), one that ends at once, one that crashes at
    // start, an ELF header followed by zeros, and a shared library.
    enum class NewProgram { StandIn, ExitsAtOnce, CrashesAtStart, HeaderThenZeros, SharedLibrary };
    static QByteArray bytesOf(NewProgram program);
    // Publishes `program` as the file of `tag`; returns its bytes.
    QByteArray publishProgram(const QString& tag, NewProgram program);
    static QByteArray readFile(const QString& path);
    static bool writeFile(const QString& path, const QByteArray& data);
    // The file's mode bits (07777 part) as the file system reports them.
    static int modeOf(const QString& path);

private:
    QTemporaryDir sandbox_;
    int socket_ = -1;  // bound and listening until the server takes it
    quint16 port_ = 0;
    std::unique_ptr<UpdateServer> ownServer_;
    QPointer<UpdateServer> server_;
    std::unique_ptr<ScopedEnvironment> tmpdir_;
    QString oldName_;
    QString oldVersion_;
    bool ok_ = false;
};
