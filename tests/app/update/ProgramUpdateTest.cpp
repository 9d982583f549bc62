// The self-update run against the update-server stand-in (plain http allowed
// through the settings store), with a host that records what the user would
// see and answers the question. The delay before the program download is
// ended by the test, so that cancelling inside it is exact.
#include "FailingFiles.h"
#include "ProgramUpdate.h"
#include "ProgramUpdateHost.h"
#include "QGCFileDownload.h"
#include "UpdateSite.h"

#include "ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>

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
    QString restartedInto;

    void processEvents() override { QCoreApplication::processEvents(); }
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
    void restart(const QString& programFile) override
    {
        restartedInto = programFile;
        calls << QStringLiteral("restart");
    }
};

const QString kQuestion = QStringLiteral("ask 有可用更新 | 是否要更新 Orvilune 到 2.3");
const QString kLatest = QStringLiteral("notice 无可用更新 | Orvilune 已是最新版本.");
const QString kComplete = QStringLiteral("message 更新完成... 将重启..... ");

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

TEST_F(ProgramUpdateTest, YesWaitsThenDownloadsInstallsTheNewProgramAndRestartsIt)
{
    checkAndAnswer(true);
    EXPECT_EQ(update.state(), State::Waiting);
    EXPECT_TRUE(host.delayRunning);
    EXPECT_EQ(host.delayMs, 1000);
    EXPECT_FALSE(host.checkEnabled);
    EXPECT_EQ(update.latestTag(), QStringLiteral("V02R03"));
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 0);

    update.delayElapsed();
    ASSERT_TRUE(waitUntil([&] { return !host.restartedInto.isEmpty() || update.state() == State::Idle; }));

    EXPECT_EQ(host.calls, (QStringList{kQuestion, kComplete, QStringLiteral("restart")}));
    EXPECT_EQ(host.restartedInto, site.programFile());
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
    EXPECT_EQ(UpdateSite::modeOf(site.programFile()), 0755);
    EXPECT_EQ(UpdateSite::readFile(site.programFolder() + QStringLiteral("/backup_Orvilune")), oldProgram());
    EXPECT_EQ(programFolder(), (QStringList{QStringLiteral("Orvilune"), QStringLiteral("backup_Orvilune")}));
    // The whole file went through the progress bar; the download is gone.
    EXPECT_EQ(host.progressMaximum, newProgram.size());
    EXPECT_EQ(host.progressValue, newProgram.size());
    EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
    // The run is over only with the process: no second check meanwhile.
    EXPECT_FALSE(host.checkEnabled);
    update.check(site.baseUrl());
    EXPECT_EQ(site.requestsFor(UpdateSite::listPath()), 1);
}

// A program file outgrows the download helper's limit for firmware images;
// the list fetched afterwards is held to the text limit again.
TEST_F(ProgramUpdateTest, AProgramLargerThanAnyFirmwareImageIsInstalled)
{
    const qint64 imageLimit = QGCFileDownload::defaultSizeLimit(QGCFileDownload::KindFile);
    newProgram = site.publishProgram(QStringLiteral("V02R03"), QByteArray(imageLimit + 4096, 'x'));
    ASSERT_GT(newProgram.size(), imageLimit);
    runToTheEnd();
    EXPECT_EQ(host.restartedInto, site.programFile());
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
    ASSERT_TRUE(waitUntil([&] { return !host.restartedInto.isEmpty() || update.state() == State::Idle; }));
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
    EXPECT_TRUE(host.restartedInto.isEmpty());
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

TEST_F(ProgramUpdateTest, AFailedInstallationRestoresTheProgramReportsAndNeverSaysComplete)
{
    FailingFiles files([](const char* op, const QString& from, const QString&) {
        return !qstrcmp(op, "rename") && FailingFiles::named(from, ".Orvilune.update");
    });
    update.setFileOperations(&files);
    runToTheEnd();
    EXPECT_EQ(update.state(), State::Idle);
    ASSERT_EQ(host.calls.size(), 3) << host.calls.join('|').toStdString();
    EXPECT_EQ(host.calls.at(1), QStringLiteral("progress reset"));
    EXPECT_TRUE(host.calls.at(2).startsWith(QStringLiteral("message 更新失败：")));
    EXPECT_TRUE(host.calls.at(2).contains(QStringLiteral("injected rename failure")));
    EXPECT_TRUE(host.calls.at(2).contains(QStringLiteral("原程序已恢复")));
    EXPECT_TRUE(host.restartedInto.isEmpty());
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
        EXPECT_TRUE(host.restartedInto.isEmpty());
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
    EXPECT_TRUE(host.restartedInto.isEmpty());

    host.deviceWork = false;
    update.delayElapsed();
    EXPECT_EQ(host.calls.mid(2), (QStringList{kComplete, QStringLiteral("restart")}));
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

}  // namespace
