// The program's self-update, from the check to the hand-over: fetch the
// program list from the update server, pick the newest version, ask, wait a
// second, download the program file into the private download folder, stage
// it beside the program (ProgramInstaller), release the scanner, start the
// staged file and wait for it to confirm that it runs (ProgramHandOver). Only
// a confirmed new program is put in the program's place; it is told so, the
// backup goes, the user hears that the update is complete and the host ends
// this program. Otherwise the new program is ended with everything it
// started, the staged file goes, the user is told why (and to connect the
// scanner again), and this program goes on with the program file unchanged.
// No box waits between the download and the proof. The installation waits
// while the host works on the scanner; a program that ends meanwhile installs
// the held download on its way out (programEnding), with the same proof, and
// one that ends during the download says that the update was dropped. One run
// at a time; Cancel ends a run in any state before the installation. Runs on
// the GUI thread; the owner forwards the download helper's signals and the
// host's delay to it.
//
// Only the addresses UpdateAddress allows are used.
#pragma once

#include "ProgramHandOver.h"
#include "ProgramInstaller.h"
#include "ProgramUpdateList.h"

#include <QCoreApplication>
#include <QString>

class ProgramUpdateHost;
class QGCFileDownload;

class ProgramUpdate {
    Q_DECLARE_TR_FUNCTIONS(ProgramUpdate)

public:
    enum class State {
        Idle,
        Checking,     // the list download runs
        Asking,       // the question or the "no update" notice is open
        Waiting,      // the delay before the program download
        Downloading,  // the program download runs
        Held,         // downloaded; waits for the scanner work to end
        Installing,   // the new file is staged, started, proven and put in place
    };

    static constexpr int kDownloadDelayMs = 1000;
    // How often a held installation looks whether the scanner work ended.
    static constexpr int kHoldPollMs = 200;
    // A program file is far larger than the firmware images the download
    // helper's file limit is made for; the list keeps the helper's own limit.
    static constexpr qint64 kProgramSizeLimit = 256LL * 1024 * 1024;

    ProgramUpdate(QGCFileDownload& downloader, ProgramUpdateHost& host);

    // The file replaced; by default the running program's own file (the one
    // it is installed as, when it was started from its staging name).
    void setProgramFile(const QString& path);
    QString programFile() const { return programFile_; }
    // The file operations of the installation; null for the real ones.
    void setFileOperations(ProgramInstaller::FileOperations* operations);
    // How long the new program has to confirm that it runs.
    void setHandOverTimeout(int ms) { handOverTimeoutMs_ = ms; }

    // Starts a check against the update server at `baseUrl`; ignored while a
    // run is under way.
    void check(const QString& baseUrl);
    // Ends the running check or download, also during the delay.
    void cancel();
    // Evaluates a fetched program list.
    void evaluateList(const QString& text);

    // Forwarded from the host and the download helper.
    void delayElapsed();
    void downloadProgress(qint64 current, qint64 total);
    void downloadFinished(const QString& remoteFile, const QString& localFile);
    void downloadFailed(const QString& message);
    // The program ends: a download held for the end of a device operation is
    // installed now, with the same proof as at any other time; a download
    // still under way is dropped, and the user told so.
    void programEnding();

    bool isRunning() const { return state_ != State::Idle; }
    // From the agreed download to the restart: the scanner must not be
    // taken for work that the restart would cut short.
    bool isReplacingProgram() const
    {
        return state_ == State::Waiting || state_ == State::Downloading || state_ == State::Held
               || state_ == State::Installing;
    }
    State state() const { return state_; }
    QString latestTag() const { return newest_.tag; }

private:
    void startDownload(const QString& address);
    void installWhenIdle();
    void install(const QString& localFile);
    void handOver(ProgramInstaller& installer);
    QString whyNot(const ProgramHandOver::Result& result) const;
    // Back to idle: shows `message` if any, then enables the check again.
    void endRun(const QString& message = QString());
    // True when the run that `run` names has been ended meanwhile.
    bool ended(quint64 run, State expected) const { return run != run_ || state_ != expected; }

    QGCFileDownload& downloader_;
    ProgramUpdateHost& host_;
    QString programFile_;
    State state_ = State::Idle;
    quint64 run_ = 0;  // changes whenever a run starts or ends
    QString baseUrl_;
    QString expectedFile_;  // the address whose completion is awaited
    QString downloaded_;    // the program file downloaded, while held
    ProgramUpdateList::Newest newest_;
    ProgramInstaller::FileOperations* fileOperations_ = nullptr;
    bool progressShown_ = false;  // the program download has moved the bar
    int handOverTimeoutMs_ = ProgramHandOver::kConfirmationTimeoutMs;
};
