/*
 * Runs an update as a state machine: list download, question, delay, program download, then
 * staging and the start of the new program. The helper's signals and the host's delay come in
 * through separate methods, which act only in the states they serve. Host calls may handle events
 * or open boxes, so a run can end, or another begin, inside them. Code that goes on after such a
 * call therefore compares its copy of run_, and mostly the state too, with the current values.
 */
#include "ProgramUpdate.h"

#include "ProgramInstaller.h"
#include "ProgramUpdateHost.h"
#include "QGCFileDownload.h"
#include "UpdateAddress.h"

#include <QDebug>
#include <QFile>

#include <climits>

ProgramUpdate::ProgramUpdate(QGCFileDownload& downloader, ProgramUpdateHost& host)
    : downloader_(downloader),
      host_(host),
      programFile_(ProgramInstaller::programFileFor(QCoreApplication::applicationFilePath()))
{
}

void ProgramUpdate::setProgramFile(const QString& path)
{
    programFile_ = path;
}

void ProgramUpdate::setFileOperations(ProgramInstaller::FileOperations* operations)
{
    fileOperations_ = operations;
}

void ProgramUpdate::check(const QString& baseUrl)
{
    if (state_ != State::Idle)
        return;
    ++run_;
    baseUrl_ = baseUrl;
    newest_ = ProgramUpdateList::Newest();
    host_.setCheckEnabled(false);
    const QString address = ProgramUpdateList::listAddress(baseUrl);
    if (!UpdateAddress::isAllowed(address, UpdateAddress::httpAllowed())) {
        // Nothing is asked of the server.
        state_ = State::Asking;
        endRun(tr("程序更新只使用 https 地址，已拒绝：%1").arg(address));
        return;
    }
    // The helper is shared by both downloads, and an earlier run may have left the program's limit
    // and the file kind set.
    downloader_.setSizeLimit(0);
    downloader_.setKind(QGCFileDownload::KindText);
    // Set before the download starts: startDownload() copies the state, and a failure reported
    // from inside the call counts only in Checking or Downloading.
    state_ = State::Checking;
    startDownload(address);
}

void ProgramUpdate::startDownload(const QString& address)
{
    expectedFile_ = address;
    const quint64 run = run_;
    const State state = state_;
    if (downloader_.download(address, false))
        return;
    // Refused; a refusal the helper reported has ended the run already.
    if (ended(run, state))
        return;
    endRun(tr("无法开始下载：%1").arg(address));
}

void ProgramUpdate::evaluateList(const QString& text)
{
    if (state_ != State::Checking)
        return;
    const quint64 run = run_;
    newest_ = ProgramUpdateList::newest(text);
    if (!newest_.found) {
        // Not a list of versions at all: it says nothing about being up to date.
        state_ = State::Asking;
        endRun(tr("无法读取程序更新列表 %1：其中没有版本行。").arg(ProgramUpdateList::listAddress(baseUrl_)));
        return;
    }
    const bool newer = ProgramUpdateList::isNewer(newest_, QCoreApplication::applicationVersion());
    const QString name = QCoreApplication::applicationName();
    // Leaving Checking before events are handled leaves a second completion of the list, or a late
    // failure of it, without effect.
    state_ = State::Asking;
    host_.processEvents();
    if (ended(run, State::Asking))
        return;
    if (!newer) {
        host_.showNotice(tr("无可用更新"), tr("%1 已是最新版本.").arg(name));
        if (!ended(run, State::Asking))
            endRun();
        return;
    }
    host_.processEvents();
    if (ended(run, State::Asking))
        return;
    const bool yes = host_.askToUpdate(
        tr("有可用更新"),
        tr("是否要更新 %1 到 %2.%3").arg(name, QString::number(newest_.major), QString::number(newest_.minor)));
    // Cancelled while the question was open: the answer no longer counts.
    if (ended(run, State::Asking))
        return;
    if (!yes) {
        endRun();
        return;
    }
    downloader_.setSizeLimit(kProgramSizeLimit);
    downloader_.setKind(QGCFileDownload::KindFile);
    state_ = State::Waiting;
    host_.processEvents();
    if (ended(run, State::Waiting))
        return;
    host_.startDelay(kDownloadDelayMs);
}

void ProgramUpdate::delayElapsed()
{
    // One callback serves two states: in Held it is the poll for the end of the device work, in
    // Waiting the pause before the program download.
    if (state_ == State::Held) {
        host_.stopDelay();
        installWhenIdle();
        return;
    }
    if (state_ != State::Waiting)
        return;
    host_.stopDelay();
    state_ = State::Downloading;
    startDownload(ProgramUpdateList::programAddress(baseUrl_, QCoreApplication::applicationName(), newest_.tag));
}

void ProgramUpdate::downloadProgress(qint64 current, qint64 total)
{
    if (state_ != State::Downloading)
        return;
    progressShown_ = true;
    if (total <= 0) {
        host_.setProgress(0, 0);
        return;
    }
    // The host takes int, so both numbers are halved together until the total fits, which keeps
    // their ratio: a total of 3221225472 becomes 1610612736 after one step.
    while (total > INT_MAX) {
        total >>= 1;
        current >>= 1;
    }
    host_.setProgress(static_cast<int>(total), static_cast<int>(qBound<qint64>(0, current, total)));
}

void ProgramUpdate::downloadFinished(const QString& remoteFile, const QString& localFile)
{
    // Only the completion of the request this run waits for counts.
    if (remoteFile != expectedFile_)
        return;
    if (state_ == State::Checking) {
        // The list is fetched as text, so the second argument is the text itself and not a path.
        evaluateList(localFile);
    } else if (state_ == State::Downloading) {
        downloaded_ = localFile;
        installWhenIdle();
    }
}

// The completion may arrive inside the event processing of an upgrade: the
// restart would make every later message box of it return unseen.
void ProgramUpdate::installWhenIdle()
{
    if (!host_.deviceWorkRunning()) {
        install(downloaded_);
        return;
    }
    // The note is shown on entering Held only; later polls find the state already set and just
    // start the one-shot delay again.
    if (state_ != State::Held) {
        state_ = State::Held;
        host_.showNote(tr("新程序已下载，将在当前的雷达操作结束后安装并重启。"));
    }
    host_.startDelay(kHoldPollMs);
}

void ProgramUpdate::downloadFailed(const QString& message)
{
    if (state_ != State::Checking && state_ != State::Downloading)
        return;
    endRun(message + QLatin1Char('\n') + tr("已安装的程序没有改变。"));
}

void ProgramUpdate::programEnding()
{
    if (state_ == State::Held) {
        install(downloaded_);
        return;
    }
    if (state_ != State::Checking && state_ != State::Waiting && state_ != State::Downloading)
        return;
    // Taken before state_ is overwritten. During the list check the user has agreed to nothing
    // yet, so that run ends without a message.
    const bool agreed = state_ != State::Checking;
    // Idle first: the helper's "Download cancelled" then ends nothing more.
    state_ = State::Idle;
    host_.stopDelay();
    downloader_.cancel();
    if (!agreed) {
        endRun();
        return;
    }
    endRun(tr("窗口已关闭，程序更新已放弃。") + QLatin1Char('\n') + tr("已安装的程序没有改变。"));
}

void ProgramUpdate::install(const QString& localFile)
{
    // From here on cancel() does nothing, so the steps below need no check for an ended run.
    state_ = State::Installing;
    host_.stopDelay();
    host_.hideNote();
    ProgramInstaller installer(programFile_, fileOperations_);
    const ProgramInstaller::Result staged = installer.stage(localFile);
    // The staged file is what gets started and put in place; the download is removed whether
    // staging worked or not.
    QFile::remove(localFile);
    if (!staged.ok) {
        endRun(tr("更新失败：%1").arg(staged.message));
        return;
    }
    handOver(installer);
}

// The program file changes only once the new program has said that it runs;
// until it has taken over, it ends with this program.
void ProgramUpdate::handOver(ProgramInstaller& installer)
{
    const bool released = host_.releaseScanner();
    // Empty unless a connection was really closed, so the texts below can append it without asking
    // again.
    const QString connectAgain = released ? QLatin1Char('\n') + tr("请重新连接雷达。") : QString();
    host_.showHandOver(true);
    ProgramHandOver handOver(handOverTimeoutMs_);
    const ProgramHandOver::Result started = handOver.start(installer.stagingFile());
    QString failure;
    if (!started.confirmed()) {
        failure = tr("新程序没有接管：%1。").arg(whyNot(started)) + QLatin1Char('\n') + tr("已安装的程序没有改变。");
    } else {
        const ProgramInstaller::Result placed = installer.replaceWithStaged();
        if (!placed.ok)
            failure = tr("更新失败：%1").arg(placed.message);
    }
    if (!failure.isEmpty()) {
        qWarning() << "the new program" << installer.stagingFile() << "is not installed:" << failure;
        // The new process was started from the staging file, so it is ended first and its file
        // discarded after.
        handOver.abandon();
        installer.discardStaged();
        host_.showHandOver(false);
        endRun(failure + connectAgain);
        return;
    }
    const ProgramHandOver::Result takenOver = handOver.complete();
    // The new program is in place by now, so the backup goes even when the takeover turns out
    // unconfirmed.
    installer.removeBackup();
    host_.showHandOver(false);
    if (!takenOver.confirmed()) {
        endRun(tr("新程序已安装，但没有接管：%1。本程序继续运行，下次启动时运行新程序。").arg(whyNot(takenOver))
               + connectAgain);
        return;
    }
    host_.showMessage(tr("更新完成... 将重启..... "));
    // This path does not call endRun(): the state stays Installing, and check() ignores further
    // requests while this program ends.
    host_.endForNewProgram(programFile_);
}

QString ProgramUpdate::whyNot(const ProgramHandOver::Result& result) const
{
    using Outcome = ProgramHandOver::Outcome;
    switch (result.outcome) {
    case Outcome::Confirmed:
        break;
    case Outcome::NoServer:
        return tr("无法等待它的确认（%1）").arg(result.detail);
    case Outcome::NotStarted:
        return tr("它无法启动（%1）").arg(result.detail);
    case Outcome::Exited:
        return tr("它已退出，退出码 %1").arg(result.code);
    case Outcome::Signalled: {
        const QString name = ChildProcess::signalName(result.code);
        const QString signal = name.isEmpty() ? QString::number(result.code)
                                              : QStringLiteral("%1 (%2)").arg(result.code).arg(name);
        return tr("它被信号 %1 终止").arg(signal);
    }
    case Outcome::Ended:
        return tr("它已退出");
    case Outcome::Silent:
        // Rounded up to whole seconds: 1500 ms gives 2, and 200 ms gives 1 instead of 0.
        return tr("它没有在 %1 秒内确认在运行，已被结束").arg((result.timeoutMs + 999) / 1000);
    }
    return QString();
}

void ProgramUpdate::cancel()
{
    if (state_ == State::Idle || state_ == State::Installing)
        return;
    const quint64 run = run_;
    host_.stopDelay();
    // No download runs in Held, so no helper report will end the run: the file is removed and the
    // run ended here.
    if (state_ == State::Held) {
        QFile::remove(downloaded_);
        state_ = State::Idle;
        ++run_;
    }
    // A running download ends with the helper's "Download cancelled".
    if (state_ == State::Checking || state_ == State::Downloading)
        downloader_.cancel();
    if (state_ != State::Idle) {
        // Not idle here means one of two things: no report has ended the run, so it is ended
        // below, or a report did and another run has begun, which the changed run_ shows.
        if (run_ != run)
            return;  // a new run began while the cancellation was reported
        state_ = State::Idle;
        ++run_;
    }
    host_.setCheckEnabled(true);
    host_.resetProgress();
    progressShown_ = false;
}

void ProgramUpdate::endRun(const QString& message)
{
    // Idle and the new number come before the box, so callers further up the stack see the run as
    // ended and a late helper signal finds nothing to end.
    state_ = State::Idle;
    const quint64 run = ++run_;
    // A download of unknown size left the bar busy.
    if (progressShown_)
        host_.resetProgress();
    progressShown_ = false;
    if (!message.isEmpty())
        host_.showMessage(message);
    // Unless a new run started while the message was open.
    if (run == run_)
        host_.setCheckEnabled(true);
}
