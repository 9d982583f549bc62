// The self-update run against the update-server stand-in (plain http allowed
// through the settings store), with a host that records what the user would
// see and answers the question. The delay before the program download is
// ended by the test, so that cancelling inside it is exact. The new programs
// are real ones built with the tests: the stand-in confirms that it runs as
// the program does; others end at once, crash, stay silent, or are no
// program at all. This test process plays the old program.
#include "FailingFiles.h"
#include "ProgramUpdate.h"
#include "ProgramUpdateHost.h"
#include "QGCFileDownload.h"
#include "ScopedEnvironment.h"
#include "UpdateSite.h"

#include "ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

using State = ProgramUpdate::State;

constexpr int kWaitMs = 30000;

class RecordingHost : public ProgramUpdateHost {
public:
    QStringList calls;  // what the user saw, in order
    bool answer = false;
    std::function<void()> whileAsking;
    bool checkEnabled = true;
    bool delayRunning = false;
    int delayMs = 0;
    bool deviceWork = false;  // the scanner is being worked on
    int progressMaximum = -1;
    int progressValue = -1;
    QString handedOverTo;
    bool handOverShown = false;
    int eventsDuringHandOver = 0;  // rounds of event processing while it waits

    void processEvents() override
    {
        if (handOverShown)
            ++eventsDuringHandOver;
        QCoreApplication::processEvents();
    }
    void setCheckEnabled(bool enabled) override { checkEnabled = enabled; }
    bool askToUpdate(const QString& title, const QString& text) override
    {
        calls << QStringLiteral("ask %1 | %2").arg(title, text);
        if (whileAsking)
            whileAsking();
        return answer;
    }
    void showNotice(const QString& title, const QString& text) override
    {
        calls << QStringLiteral("notice %1 | %2").arg(title, text);
    }
    void showMessage(const QString& text) override { calls << QStringLiteral("message ") + text; }
    void setProgress(int maximum, int value) override
    {
        progressMaximum = maximum;
        progressValue = value;
    }
    void resetProgress() override
    {
        progressMaximum = -1;
        progressValue = -1;
        calls << QStringLiteral("progress reset");
    }
    void startDelay(int ms) override
    {
        delayRunning = true;
        delayMs = ms;
    }
    void stopDelay() override { delayRunning = false; }
    bool deviceWorkRunning() override { return deviceWork; }
    void showNote(const QString& text) override { calls << QStringLiteral("note ") + text; }
    void releaseScanner() override { calls << QStringLiteral("release"); }
    void showHandOver(bool shown) override { handOverShown = shown; }
    void endForNewProgram(const QString& programFile) override
    {
        handedOverTo = programFile;
        calls << QStringLiteral("end");
    }
};

const QString kQuestion = QStringLiteral("ask 有可用更新 | 是否要更新 Orvilune 到 2.3");
const QString kLatest = QStringLiteral("notice 无可用更新 | Orvilune 已是最新版本.");
const QString kComplete = QStringLiteral("message 更新完成... 将重启..... ");
const QString kRelease = QStringLiteral("release");
const QString kEnd = QStringLiteral("end");

class ProgramUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        site.serve();
        // What the main window forwards.
        QObject::connect(&downloader, &QGCFileDownload::downloadProgress, &downloader,
                         [this](qlonglong current, qlonglong total) { update.downloadProgress(current, total); });
        QObject::connect(&downloader, &QGCFileDownload::downloadFinished, &downloader,
                         [this](QString remote, QString local) { update.downloadFinished(remote, local); });
        QObject::connect(&downloader, &QGCFileDownload::error, &downloader,
                         [this](QString message) { update.downloadFailed(message); });
        UpdateSite::allowHttp(true);
        site.installProgram("old program");
        update.setProgramFile(site.programFile());
        site.publishList("V02R01\r\nV02R03\r\nV01R09\r\n");
        newProgram = site.publishProgram(QStringLiteral("V02R03"), "new program");
    }

    void TearDown() override { UpdateSite::allowHttp(false); }

    bool waitUntil(const std::function<bool()>& done)
    {
        return processEventsUntil(done, std::chrono::milliseconds(kWaitMs));
    }

    // A check, up to the user's answer or the end of the run.
    void checkAndAnswer(bool yes)
    {
        host.answer = yes;
        update.check(site.baseUrl());
        ASSERT_TRUE(waitUntil([&] { return update.state() != State::Checking; }));
    }

    // Yes, the delay, and the program download up to its end.
    void runToTheEnd()
    {
        checkAndAnswer(true);
        ASSERT_EQ(update.state(), State::Waiting);
        update.delayElapsed();
        ASSERT_TRUE(waitUntil([&] { return update.state() != State::Downloading; }));
    }

    QByteArray oldProgram() const { return UpdateSite::standInBytes("old program"); }
    // What the stand-in found at its start (UpdateSite's stand-in records it).
    QStringList standInRecord() const
    {
        return QString::fromUtf8(UpdateSite::readFile(recordFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString recordFile() const { return QDir(site.root()).filePath(QStringLiteral("../stand-in.txt")); }
    QStringList programFolder() const
    {
        return QDir(site.programFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList downloadFolder() const
    {
        const QString folder = QGCFileDownload::privateFolder();
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    UpdateSite site;
    QGCFileDownload downloader;
    RecordingHost host;
    ProgramUpdate update{downloader, host};
    QByteArray newProgram;
};

TEST_F(ProgramUpdateTest, VersionTableDecidesBetweenTheQuestionAndNoUpdate)
{
    const struct {
        const char* name;
        const char* list;
        QString shown;
    } cases[] = {
        {"newest of three", "V02R01\r\nV02R03\r\nV01R09\r\n", kQuestion},
        {"any order", "V01R09\r\nV02R01\r\nV02R03", kQuestion},
        {"not above 2.2", "V02R02\r\nV02R01\r\nV01R09\r\n", kLatest},
        {"malformed lines ignored", "V3R03\r\nV02R03 \r\nv02r03\r\nV02R02\r\n", kLatest},
        {"line feeds only", "V02R01\nV02R03\n", kQuestion},
        {"empty", "", kLatest},
    };
    int checks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        site.publishList(c.list);
        // No: the run ends and the next check may start at once.
        checkAndAnswer(false);
        ++checks;
        EXPECT_EQ(host.calls, QStringList{c.shown});
        EXPECT_EQ(update.state(), State::Idle);
        EXPECT_TRUE(host.checkEnabled);
        EXPECT_FALSE(host.delayRunning);
        EXPECT_EQ(site.requestsFor(UpdateSite::listPath()), checks);
    }
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 0);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
}

// The new program is started once the scanner is released, and it says that
// it runs: only then does the backup go, and this program end.
TEST_F(ProgramUpdateTest, YesWaitsDownloadsInstallsAndHandsOverToTheNewProgramOnceItRuns)
{
    const ScopedEnvironment record("ORVILUNE_STANDIN_RECORD", recordFile());
    checkAndAnswer(true);
    EXPECT_EQ(update.state(), State::Waiting);
    EXPECT_TRUE(host.delayRunning);
    EXPECT_EQ(host.delayMs, 1000);
    EXPECT_FALSE(host.checkEnabled);
    EXPECT_EQ(update.latestTag(), QStringLiteral("V02R03"));
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 0);

    update.delayElapsed();
    ASSERT_TRUE(waitUntil([&] { return !host.handedOverTo.isEmpty() || update.state() == State::Idle; }));

    EXPECT_EQ(host.calls, (QStringList{kQuestion, kComplete, kRelease, kEnd}));
    EXPECT_EQ(host.handedOverTo, site.programFile());
    EXPECT_FALSE(host.handOverShown);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
    EXPECT_EQ(UpdateSite::modeOf(site.programFile()), 0755);
    // The new program ran with its backup beside it; it is gone now that
    // the new program has confirmed.
    EXPECT_TRUE(standInRecord().contains(QStringLiteral("folder Orvilune backup_Orvilune")))
        << standInRecord().join('|').toStdString();
    EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
    // The whole file went through the progress bar; the download is gone.
    EXPECT_EQ(host.progressMaximum, newProgram.size());
    EXPECT_EQ(host.progressValue, newProgram.size());
    EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
    // The run is over only with the process: no second check meanwhile.
    EXPECT_FALSE(host.checkEnabled);
    update.check(site.baseUrl());
    EXPECT_EQ(site.requestsFor(UpdateSite::listPath()), 1);
}

struct BrokenProgramCase {
    const char* name;
    UpdateSite::NewProgram program;
    bool silent;        // the stand-in, told to stay silent
    bool restoreFails;  // the backup cannot be put back
    bool installed;     // false: refused before anything changed
};

// A new program that does not run - it ends at once, crashes, stays silent,
// or is no program - never stays in place: a silent one is ended, the backup
// goes back (or, if it cannot, the user is told where it is), the user is
// told, and this program goes on: one check after another runs here. A
// shared library is not even installed.
TEST_F(ProgramUpdateTest, ANewProgramThatDoesNotRunGivesThePlaceBackAndThisOneGoesOn)
{
    using NewProgram = UpdateSite::NewProgram;
    const BrokenProgramCase cases[] = {
        {"ends at once", NewProgram::ExitsAtOnce, false, false, true},
        {"crashes at start", NewProgram::CrashesAtStart, false, false, true},
        {"an ELF header then zeros", NewProgram::HeaderThenZeros, false, false, true},
        {"stays silent", NewProgram::StandIn, true, false, true},
        {"a shared library", NewProgram::SharedLibrary, false, false, false},
        {"ends at once, the backup cannot go back", NewProgram::ExitsAtOnce, false, true, true},
    };
    const QString backup = site.programFolder() + QStringLiteral("/backup_Orvilune");
    update.setHandOverTimeout(2000);
    const ScopedEnvironment record("ORVILUNE_STANDIN_RECORD", recordFile());
    for (const BrokenProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        host.eventsDuringHandOver = 0;
        QFile::remove(recordFile());
        site.publishProgram(QStringLiteral("V02R03"), c.program);
        std::unique_ptr<ScopedEnvironment> silent;
        if (c.silent)
            silent = std::make_unique<ScopedEnvironment>("ORVILUNE_STANDIN_SILENT", QStringLiteral("1"));
        FailingFiles files([&c](const char* op, const QString& from, const QString&) {
            return c.restoreFails && !qstrcmp(op, "replace") && FailingFiles::named(from, "backup_Orvilune");
        });
        update.setFileOperations(&files);

        runToTheEnd();

        EXPECT_EQ(update.state(), State::Idle);
        EXPECT_TRUE(host.checkEnabled);
        EXPECT_TRUE(host.handedOverTo.isEmpty());
        EXPECT_FALSE(host.handOverShown);
        EXPECT_FALSE(host.calls.contains(kEnd)) << host.calls.join('|').toStdString();
        const QString told = host.calls.isEmpty() ? QString() : host.calls.last();
        if (!c.installed) {
            EXPECT_EQ(told, QStringLiteral("message 更新失败：下载的文件不是本机可以运行的程序\n已安装的程序没有改变。"));
            EXPECT_FALSE(host.calls.contains(kRelease));
        } else if (c.restoreFails) {
            EXPECT_EQ(told, QStringLiteral("message 新程序无法启动，原程序也无法恢复（injected replace failure），它保存在 %1。")
                                .arg(backup));
            EXPECT_EQ(UpdateSite::readFile(backup), oldProgram());
            site.installProgram("old program");
            QFile::remove(backup);
        } else {
            EXPECT_EQ(told, QStringLiteral("message 新程序无法启动，原程序已恢复：") + site.programFile());
            // It waited with the window alive.
            EXPECT_GT(host.eventsDuringHandOver, 0);
        }
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
        if (c.silent) {
            // It ran, and it was ended.
            const QStringList lines = standInRecord();
            ASSERT_FALSE(lines.isEmpty());
            const qint64 pid = lines.first().mid(4).toLongLong();
            ASSERT_GT(pid, 0) << lines.first().toStdString();
            EXPECT_TRUE(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) << "the silent program still runs";
        }
    }
    update.setFileOperations(nullptr);
}

// A program file outgrows the download helper's limit for firmware images;
// the list fetched afterwards is held to the text limit again.
TEST_F(ProgramUpdateTest, AProgramLargerThanAnyFirmwareImageIsInstalled)
{
    const qint64 imageLimit = QGCFileDownload::defaultSizeLimit(QGCFileDownload::KindFile);
    newProgram = site.publishProgram(QStringLiteral("V02R03"), QByteArray(imageLimit + 4096, 'x'));
    ASSERT_GT(newProgram.size(), imageLimit);
    runToTheEnd();
    EXPECT_EQ(host.handedOverTo, site.programFile());
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);

    ProgramUpdate next{downloader, host};
    next.setProgramFile(site.programFile());
    QObject::connect(&downloader, &QGCFileDownload::downloadFinished, &downloader,
                     [&next](QString remote, QString local) { next.downloadFinished(remote, local); });
    QObject::connect(&downloader, &QGCFileDownload::error, &downloader,
                     [&next](QString message) { next.downloadFailed(message); });
    host.calls.clear();
    site.publishList(QByteArray(QGCFileDownload::defaultSizeLimit(QGCFileDownload::KindText) + 1, '\n'));
    next.check(site.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return next.state() == State::Idle; }));
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_TRUE(host.calls[0].startsWith(QStringLiteral("message "))) << host.calls[0].toStdString();
}

TEST_F(ProgramUpdateTest, SecondChecksWhileARunIsUnderWayAreIgnored)
{
    host.whileAsking = [&] { update.check(site.baseUrl()); };
    host.answer = true;
    update.check(site.baseUrl());
    update.check(site.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return update.state() != State::Checking; }));
    ASSERT_EQ(update.state(), State::Waiting);
    update.check(site.baseUrl());
    update.delayElapsed();
    update.delayElapsed();
    ASSERT_TRUE(waitUntil([&] { return !host.handedOverTo.isEmpty() || update.state() == State::Idle; }));
    EXPECT_EQ(site.requestsFor(UpdateSite::listPath()), 1);
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 1);
    EXPECT_EQ(host.calls.count(kQuestion), 1);
}

TEST_F(ProgramUpdateTest, CancelDuringTheWaitStartsNoDownload)
{
    checkAndAnswer(true);
    ASSERT_EQ(update.state(), State::Waiting);
    update.cancel();
    EXPECT_EQ(update.state(), State::Idle);
    EXPECT_FALSE(host.delayRunning);
    EXPECT_TRUE(host.checkEnabled);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("progress reset")));
    // A tick that was already on its way changes nothing.
    update.delayElapsed();
    EXPECT_EQ(update.state(), State::Idle);
    EXPECT_FALSE(downloader.isBusy());
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 0);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
}

TEST_F(ProgramUpdateTest, CancelDuringTheDownloadLeavesTheProgramAlone)
{
    const QString path = UpdateSite::programPath(QStringLiteral("V02R03"));
    site.server()->stallAfter(path, newProgram.size() / 2);
    checkAndAnswer(true);
    update.delayElapsed();
    ASSERT_EQ(update.state(), State::Downloading);
    // Under way: the server is sending (and then stalls).
    ASSERT_TRUE(waitUntil([&] { return site.requestsFor(path) == 1; }));
    QCoreApplication::processEvents();
    update.cancel();
    EXPECT_EQ(update.state(), State::Idle);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("message Download cancelled\n已安装的程序没有改变。")))
        << host.calls.join('|').toStdString();
    EXPECT_FALSE(host.calls.contains(kComplete));
    EXPECT_TRUE(host.handedOverTo.isEmpty());
    EXPECT_TRUE(host.checkEnabled);
    EXPECT_EQ(host.progressValue, -1);
    EXPECT_FALSE(downloader.isBusy());
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
    EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
}

TEST_F(ProgramUpdateTest, CancelWhileTheQuestionIsOpenDiscardsTheAnswer)
{
    host.whileAsking = [&] { update.cancel(); };
    checkAndAnswer(true);
    EXPECT_EQ(update.state(), State::Idle);
    EXPECT_FALSE(host.delayRunning);
    EXPECT_TRUE(host.checkEnabled);
}

TEST_F(ProgramUpdateTest, AFailedInstallationLeavesTheProgramReportsAndNeverSaysComplete)
{
    FailingFiles files([](const char* op, const QString& from, const QString&) {
        return !qstrcmp(op, "replace") && FailingFiles::named(from, ".Orvilune.update");
    });
    update.setFileOperations(&files);
    runToTheEnd();
    EXPECT_EQ(update.state(), State::Idle);
    ASSERT_EQ(host.calls.size(), 3) << host.calls.join('|').toStdString();
    EXPECT_EQ(host.calls.at(1), QStringLiteral("progress reset"));
    EXPECT_TRUE(host.calls.at(2).startsWith(QStringLiteral("message 更新失败：")));
    EXPECT_TRUE(host.calls.at(2).contains(QStringLiteral("injected replace failure")));
    EXPECT_TRUE(host.calls.at(2).contains(QStringLiteral("已安装的程序没有改变")));
    EXPECT_TRUE(host.handedOverTo.isEmpty());
    EXPECT_TRUE(host.checkEnabled);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
    EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
    EXPECT_TRUE(downloadFolder().isEmpty());
}

// Every failed download ends the run with the helper's text (naming the
// address) and the news that the installed program is unchanged; a program
// whose end is not known (no length, cut short or not; chunked) is refused
// like one that fails. Nothing is renamed, nothing is left, and the bar is
// back to idle.
TEST_F(ProgramUpdateTest, FailedAndUnprovenDownloadsLeaveTheProgramAsItWas)
{
    const QString program = UpdateSite::programPath(QStringLiteral("V02R03"));
    const QString programAddress = site.baseUrl().chopped(int(strlen("/lidar_upgrade"))) + program;
    const struct {
        const char* name;
        std::function<void(UpdateServer&)> arrange;
        bool answer;
        QString shown;
    } cases[] = {
        {"list missing", [](UpdateServer& s) { s.respondWithStatus(UpdateSite::listPath(), 404); }, false,
         QStringLiteral("Error: File Not Found")},
        {"program missing", [&](UpdateServer& s) { s.respondWithStatus(program, 404); }, true,
         QStringLiteral("Error: File Not Found")},
        {"server error", [&](UpdateServer& s) { s.respondWithStatus(program, 500); }, true,
         QStringLiteral("服务器返回 500：") + programAddress},
        {"no length, cut short",
         [&](UpdateServer& s) {
             s.setAnnounceLength(program, false);
             s.closeAfter(program, 5000);
         },
         true, QStringLiteral("下载不完整: ") + programAddress},
        {"no length, sent whole", [&](UpdateServer& s) { s.setAnnounceLength(program, false); }, true,
         QStringLiteral("下载不完整: ") + programAddress},
        {"chunked, cut before its final chunk",
         [&](UpdateServer& s) {
             s.sendChunked(program);
             s.closeAfter(program, 5000);
         },
         true, QStringLiteral("下载不完整: ") + programAddress},
        {"no length, stalled",
         [&](UpdateServer& s) {
             s.setAnnounceLength(program, false);
             s.stallAfter(program, 5000);
             downloader.setTransferTimeout(300);
         },
         true, QStringLiteral("下载超时：") + programAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        downloader.setTransferTimeout(QGCFileDownload::defaultTransferTimeoutMs);
        site.server()->clearBehaviours();
        c.arrange(*site.server());
        checkAndAnswer(c.answer);
        if (update.state() == State::Waiting) {
            update.delayElapsed();
            ASSERT_TRUE(waitUntil([&] { return update.state() != State::Downloading; }));
        }
        EXPECT_EQ(update.state(), State::Idle);
        EXPECT_EQ(host.calls.last(), QStringLiteral("message %1\n已安装的程序没有改变。").arg(c.shown));
        EXPECT_TRUE(host.checkEnabled);
        EXPECT_EQ(host.progressValue, -1) << "the bar is not back to idle";
        EXPECT_EQ(host.progressMaximum, -1);
        EXPECT_TRUE(host.handedOverTo.isEmpty());
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
        EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
    }
}

TEST_F(ProgramUpdateTest, PlainHttpIsRefusedBeforeAnyRequestUnlessTheSettingAllowsIt)
{
    UpdateSite::allowHttp(false);
    update.check(site.baseUrl());
    EXPECT_EQ(update.state(), State::Idle);
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_TRUE(host.calls.first().contains(QStringLiteral("https")));
    EXPECT_TRUE(host.calls.first().contains(site.baseUrl()));
    EXPECT_TRUE(host.checkEnabled);
    EXPECT_FALSE(downloader.isBusy());
    QCoreApplication::processEvents();
    EXPECT_TRUE(site.server()->requestLog().isEmpty());
}

TEST_F(ProgramUpdateTest, TheUserSeesTheEnglishTextsWhenEnglishIsChosen)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/english.qm")));
    QCoreApplication::installTranslator(&english);
    site.publishList("V02R02\r\n");
    checkAndAnswer(false);
    site.publishList("V02R03\r\n");
    checkAndAnswer(false);
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("notice No update available | Orvilune is latest version."),
                                       QStringLiteral("ask Available updates | Orvilune version 2.3 is updatable. "
                                                      "Is it updated?")}));
}

// A download that completes while the scanner is worked on (an upgrade's
// event processing runs it) is held: nothing is installed and nobody quits
// until the work has ended; then the run goes on by itself. Cancel drops a
// held download.
TEST_F(ProgramUpdateTest, TheInstallationWaitsForTheScannerWorkToEnd)
{
    host.deviceWork = true;
    runToTheEnd();
    ASSERT_EQ(update.state(), State::Held);
    EXPECT_TRUE(update.isReplacingProgram());
    EXPECT_EQ(host.calls, (QStringList{kQuestion, QStringLiteral("note 新程序已下载，将在当前的雷达操作结束后安装并重启。")}));
    EXPECT_TRUE(host.delayRunning);
    EXPECT_EQ(host.delayMs, ProgramUpdate::kHoldPollMs);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
    update.delayElapsed();  // still at work: held again, without a second note
    EXPECT_EQ(update.state(), State::Held);
    EXPECT_EQ(host.calls.size(), 2);
    EXPECT_TRUE(host.handedOverTo.isEmpty());

    host.deviceWork = false;
    update.delayElapsed();
    EXPECT_EQ(host.calls.mid(2), (QStringList{kComplete, kRelease, kEnd}));
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);

    // Cancelled while held: the download goes, the program stays.
    ProgramUpdate next{downloader, host};
    next.setProgramFile(site.programFile());
    QObject::connect(&downloader, &QGCFileDownload::downloadFinished, &downloader,
                     [&next](QString remote, QString local) { next.downloadFinished(remote, local); });
    site.installProgram("old program");
    host.deviceWork = true;
    host.answer = true;
    next.check(site.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return next.state() == State::Waiting; }));
    next.delayElapsed();
    ASSERT_TRUE(waitUntil([&] { return next.state() == State::Held; }));
    next.cancel();
    EXPECT_EQ(next.state(), State::Idle);
    EXPECT_FALSE(next.isReplacingProgram());
    EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
    next.delayElapsed();
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
}

// The program ends while a download waits for a device operation: it is
// installed on the way out, with the same proof - the new program must
// confirm that it runs, or the backup goes back.
TEST_F(ProgramUpdateTest, AHeldDownloadIsInstalledWithTheSameProofWhenTheProgramEnds)
{
    using NewProgram = UpdateSite::NewProgram;
    const struct {
        const char* name;
        NewProgram program;
        QStringList after;  // what the user sees after the note
    } cases[] = {
        {"runs", NewProgram::StandIn, {kComplete, kRelease, kEnd}},
        {"crashes at start", NewProgram::CrashesAtStart, {kComplete, kRelease, QStringLiteral("message 新程序无法启动，原程序已恢复：%1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        site.installProgram("old program");
        const QByteArray published = site.publishProgram(QStringLiteral("V02R03"), c.program);
        ProgramUpdate ending{downloader, host};
        ending.setProgramFile(site.programFile());
        const QMetaObject::Connection forwarded =
            QObject::connect(&downloader, &QGCFileDownload::downloadFinished, &downloader,
                             [&ending](QString remote, QString local) { ending.downloadFinished(remote, local); });
        host.deviceWork = true;
        host.answer = true;
        ending.check(site.baseUrl());
        ASSERT_TRUE(waitUntil([&] { return ending.state() == State::Waiting; }));
        ending.delayElapsed();
        ASSERT_TRUE(waitUntil([&] { return ending.state() == State::Held; }));

        ending.finishHeldInstallation();

        QStringList after = c.after;
        after.replaceInStrings(QStringLiteral("%1"), site.programFile());
        EXPECT_EQ(host.calls.mid(2), after) << host.calls.join('|').toStdString();
        const bool runs = c.program == NewProgram::StandIn;
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), runs ? published : oldProgram());
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
        EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
        QObject::disconnect(forwarded);
    }
}

}  // namespace
