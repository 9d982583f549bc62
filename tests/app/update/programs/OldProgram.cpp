// The old program of an update, as a process of its own that a test can kill
// at any step of the hand-over: it runs the program update against the
// update-server stand-in with a host that answers Yes and records what the
// user would see, and file operations that record the installation's steps.
//   update_old_program <base address> <program file>
// Every call goes as one line to the file ORVILUNE_OLD_RECORD: "release",
// "message <text>", "end", "<operation> <file name> [<file name>]". With
// ORVILUNE_OLD_BLOCK_AT naming "message", "link" or "flush-folder", it then
// writes "blocking" and waits for good at the first such step: a message box
// the user leaves open, the backup made after the new program's
// confirmation, the folder flushed after the rename.
#include "ProgramInstaller.h"
#include "ProgramUpdate.h"
#include "ProgramUpdateHost.h"
#include "QGCFileDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

void record(const QString& line)
{
    QFile file(qEnvironmentVariable("ORVILUNE_OLD_RECORD"));
    if (file.open(QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

// Stands for a step that never ends: a box nobody answers, a disk that hangs.
void blockIf(const char* step)
{
    if (qEnvironmentVariable("ORVILUNE_OLD_BLOCK_AT") != QLatin1String(step))
        return;
    record(QStringLiteral("blocking"));
    for (;;)
        QThread::sleep(1);
}

class RecordingFiles : public ProgramInstaller::FileOperations {
public:
    bool link(const QString& from, const QString& to, QString* why) override
    {
        step("link", from, to);
        return FileOperations::link(from, to, why);
    }
    bool replace(const QString& from, const QString& to, QString* why) override
    {
        step("replace", from, to);
        return FileOperations::replace(from, to, why);
    }
    bool flush(const QString& path, QString* why) override
    {
        step(QFileInfo(path).isDir() ? "flush-folder" : "flush", path, QString());
        return FileOperations::flush(path, why);
    }

private:
    static void step(const char* operation, const QString& from, const QString& to)
    {
        record(QStringLiteral("%1 %2 %3").arg(QLatin1String(operation), QFileInfo(from).fileName(),
                                              QFileInfo(to).fileName()).trimmed());
        blockIf(operation);
    }
};

class Host : public ProgramUpdateHost {
public:
    ProgramUpdate* update = nullptr;

    void processEvents() override { QCoreApplication::processEvents(); }
    void setCheckEnabled(bool) override {}
    bool askToUpdate(const QString&, const QString&) override { return true; }
    void showNotice(const QString& title, const QString& text) override
    {
        record(QStringLiteral("notice %1 | %2").arg(title, text));
        QCoreApplication::exit(2);
    }
    void showMessage(const QString& text) override
    {
        record(QStringLiteral("message ") + text);
        blockIf("message");
    }
    void setProgress(int, int) override {}
    void resetProgress() override {}
    void startDelay(int ms) override { QTimer::singleShot(ms, [this] { update->delayElapsed(); }); }
    void stopDelay() override {}
    bool deviceWorkRunning() override { return false; }
    void showNote(const QString&) override {}
    void hideNote() override {}
    bool releaseScanner() override
    {
        record(QStringLiteral("release"));
        return false;
    }
    void showHandOver(bool) override {}
    void endForNewProgram(const QString&) override
    {
        record(QStringLiteral("end"));
        QCoreApplication::exit(0);
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QCoreApplication::setApplicationName(QStringLiteral("Orvilune"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2"));
    QGCFileDownload downloader;
    Host host;
    ProgramUpdate update(downloader, host);
    host.update = &update;
    RecordingFiles files;
    update.setFileOperations(&files);
    update.setProgramFile(QString::fromLocal8Bit(argv[2]));
    QObject::connect(&downloader, &QGCFileDownload::downloadFinished, &downloader,
                     [&update](QString remote, QString local) { update.downloadFinished(remote, local); });
    QObject::connect(&downloader, &QGCFileDownload::error, &downloader, [&update](QString message) {
        update.downloadFailed(message);
        QCoreApplication::exit(3);
    });
    const QString base = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, [&] {
        update.check(base);
        if (!update.isRunning())
            QCoreApplication::exit(3);
    });
    return app.exec();
}
