// The self-update run against the update-server stand-in (plain http allowed
// through the settings store), with a host that records what the user would
// see and answers the question. The delay before the program download is
// ended by the test, so that cancelling inside it is exact. The new programs
// are real ones built with the tests: the stand-in confirms that it runs as
// the program does; others end at once, crash, stay silent, leave a child
// behind, or are no program at all. This test process plays the old program.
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
#include <QTimer>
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
    bool noteShown = false;
    bool scannerConnected = true;  // what releaseScanner finds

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
    void showNote(const QString& text) override
    {
        calls << QStringLiteral("note ") + text;
        noteShown = true;
    }
    void hideNote() override
    {
        if (noteShown)
            calls << QStringLiteral("hide note");
        noteShown = false;
    }
    bool releaseScanner() override
    {
        calls << QStringLiteral("release");
        return scannerConnected;
    }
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
const QString kUnchanged = QStringLiteral("\n已安装的程序没有改变。");
const QString kConnectAgain = QStringLiteral("\n请重新连接雷达。");

// Gone, or a zombie that nobody has reaped yet.
bool runsNoMore(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    const QByteArray stat = UpdateSite::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) == "Z";
}

QString unreadableList(const QString& baseUrl)
{
    return QStringLiteral("message 无法读取程序更新列表 %1/client/update.txt：其中没有版本行。").arg(baseUrl);
}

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

QByteArray utf16(const QString& text, bool littleEndian, bool mark)
{
    QByteArray bytes;
    const QString all = mark ? QChar(QChar::ByteOrderMark) + text : text;
    for (const QChar ch : all) {
        const char high = char(ch.unicode() >> 8);
        const char low = char(ch.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

// Update lists as servers and editors save them: the line ends of any
// system, blanks around a line, lower case, a byte order mark, UTF-16. The
// question names the version and the download asks for its file in the
// server's own spelling; a list above nothing says so; a list that holds no
// version line at all is no answer to "is there an update" and says that,
// naming the list's address.
TEST_F(ProgramUpdateTest, UpdateListsAreReadWhateverTheirLineEndsBlanksCaseAndEncoding)
{
    const QString versions = QStringLiteral("V02R01\r\nV02R03\r\nV01R09\r\n");
    const struct {
        const char* name;
        QByteArray list;
        QString shown;
    } cases[] = {
        {"CR LF", "V02R01\r\nV02R03\r\nV01R09\r\n", kQuestion},
        {"any order, no end after the last line", "V01R09\r\nV02R01\r\nV02R03", kQuestion},
        {"LF alone", "V02R01\nV02R03\n", kQuestion},
        {"CR alone", "V02R01\rV02R03\rV01R09\r", kQuestion},
        {"mixed line ends", "V02R01\r\nV02R03\rV01R09\n", kQuestion},
        {"a trailing blank", "V02R03 \r\n", kQuestion},
        {"a leading tab", "\tV02R03\r\n", kQuestion},
        {"lower case", "v02r03\r\n", kQuestion},
        {"UTF-8 with its byte order mark", "\xEF\xBB\xBFV02R03\r\n", kQuestion},
        {"UTF-16 little-endian with its mark", utf16(versions, true, true), kQuestion},
        {"UTF-16 big-endian with its mark", utf16(versions, false, true), kQuestion},
        {"UTF-16 little-endian without a mark", utf16(versions, true, false), kQuestion},
        {"padding after a NUL byte", QByteArray("V02R03\r\n\0V09R09\r\n", 18), kQuestion},
        {"not above 2.2", "V02R02\r\nV02R01\r\nV01R09\r\n", kLatest},
        {"not above 2.2, in UTF-16", utf16(QStringLiteral("V02R02\r\n"), true, true), kLatest},
        {"no version line", "V3R03\r\nV02 R03\r\nVersion 2.3\r\n", unreadableList(site.baseUrl())},
        {"an error page", "<html><body>502 Bad Gateway</body></html>\n", unreadableList(site.baseUrl())},
        {"empty", "", unreadableList(site.baseUrl())},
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
        if (c.shown == kQuestion)
            EXPECT_EQ(update.latestTag(), QStringLiteral("V02R03"));
    }
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 0);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());

    // Yes to a list in lower case fetches the file of the server's spelling.
    site.publishList("v02r03 \r\n");
    runToTheEnd();
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 1);
    EXPECT_EQ(host.handedOverTo, site.programFile());
}

// The scanner is released and the new program started from its staged name
// beside the program, which is not touched until the new one has said that
// it runs: only then does it take the program's place, with the program's
// permission bits, and hear so; the backup goes, the user hears that the
// update is complete, and this program ends.
TEST_F(ProgramUpdateTest, YesWaitsDownloadsAndInstallsTheNewProgramOnlyOnceItRuns)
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

    EXPECT_EQ(host.calls, (QStringList{kQuestion, kRelease, kComplete, kEnd}));
    EXPECT_EQ(host.handedOverTo, site.programFile());
    EXPECT_FALSE(host.handOverShown);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
    EXPECT_EQ(UpdateSite::modeOf(site.programFile()), 0700);
    // The new program ran from its staged name, the old program beside it;
    // it heard that it is installed.
    const QStringList found = standInRecord();
    EXPECT_TRUE(found.contains(QStringLiteral("file .Orvilune.update"))) << found.join('|').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("folder .Orvilune.update Orvilune"))) << found.join('|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return standInRecord().contains(QStringLiteral("installed")); }));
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
    const char* behaviour;  // a stand-in's ORVILUNE_STANDIN_* variable, or nullptr
    bool renameFails;       // the staged file cannot take the program's place
    bool started;           // false: refused before anything was started
    QString why;            // what the user reads, after the question
};

// A new program that does not run - it ends at once, crashes, stays silent,
// leaves a child behind, or is no program at all - never takes the
// program's place: it is ended with everything it started, the staged file
// goes, the user is told why in words, and this program goes on with the
// program file as it was. So when the rename after a good confirmation
// fails. A shared library is not even started.
TEST_F(ProgramUpdateTest, ANewProgramThatDoesNotRunNeverTakesThePlaceAndThisOneGoesOn)
{
    using NewProgram = UpdateSite::NewProgram;
    const QString notTakenOver = QStringLiteral("message 新程序没有接管：");
    const BrokenProgramCase cases[] = {
        {"ends at once", NewProgram::ExitsAtOnce, nullptr, false, true,
         notTakenOver + QStringLiteral("它已退出，退出码 0。") + kUnchanged + kConnectAgain},
        {"crashes at start", NewProgram::CrashesAtStart, nullptr, false, true,
         notTakenOver + QStringLiteral("它被信号 11 (SIGSEGV) 终止。") + kUnchanged + kConnectAgain},
        // The system may refuse it, or start it to crash: the reason is the system's.
        {"an ELF header then zeros", NewProgram::HeaderThenZeros, nullptr, false, true, QString()},
        {"stays silent", NewProgram::StandIn, "ORVILUNE_STANDIN_SILENT", false, true,
         notTakenOver + QStringLiteral("它没有在 2 秒内确认在运行，已被结束。") + kUnchanged + kConnectAgain},
        {"starts a child and ends", NewProgram::StandIn, "ORVILUNE_STANDIN_FORK", false, true,
         notTakenOver + QStringLiteral("它已退出，退出码 1。") + kUnchanged + kConnectAgain},
        {"confirms, but the rename fails", NewProgram::StandIn, nullptr, true, true, QString()},
        {"a shared library", NewProgram::SharedLibrary, nullptr, false, false,
         QStringLiteral("message 更新失败：下载的文件不是本机可以运行的程序") + kUnchanged},
    };
    update.setHandOverTimeout(2000);
    const ScopedEnvironment record("ORVILUNE_STANDIN_RECORD", recordFile());
    for (const BrokenProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        QFile::remove(recordFile());
        site.publishProgram(QStringLiteral("V02R03"), c.program);
        std::unique_ptr<ScopedEnvironment> behaviour;
        if (c.behaviour)
            behaviour = std::make_unique<ScopedEnvironment>(c.behaviour, QStringLiteral("1"));
        FailingFiles files([&c](const char* op, const QString& from, const QString&) {
            return c.renameFails && !qstrcmp(op, "replace") && FailingFiles::named(from, ".Orvilune.update");
        });
        update.setFileOperations(&files);
        int ticksWhileWaiting = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileWaiting += host.handOverShown ? 1 : 0; });
        ticker.start(20);

        runToTheEnd();

        EXPECT_EQ(update.state(), State::Idle);
        EXPECT_TRUE(host.checkEnabled);
        EXPECT_TRUE(host.handedOverTo.isEmpty());
        EXPECT_FALSE(host.handOverShown);
        EXPECT_FALSE(host.calls.contains(kEnd)) << host.calls.join('|').toStdString();
        EXPECT_FALSE(host.calls.contains(kComplete)) << host.calls.join('|').toStdString();
        const QString told = host.calls.isEmpty() ? QString() : host.calls.last();
        if (c.why.isEmpty() && !c.renameFails) {
            EXPECT_TRUE(told.startsWith(notTakenOver)) << told.toStdString();
            EXPECT_TRUE(told.endsWith(kUnchanged + kConnectAgain)) << told.toStdString();
        } else if (c.renameFails) {
            EXPECT_TRUE(told.startsWith(QStringLiteral("message 更新失败：无法将新程序改名为 %1：injected replace failure")
                                            .arg(site.programFile())))
                << told.toStdString();
            EXPECT_TRUE(told.endsWith(kUnchanged + kConnectAgain)) << told.toStdString();
        } else {
            EXPECT_EQ(told, c.why);
        }
        EXPECT_EQ(host.calls.contains(kRelease), c.started);
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
        EXPECT_EQ(UpdateSite::modeOf(site.programFile()), 0700);
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
        if (c.behaviour && QByteArray(c.behaviour) == "ORVILUNE_STANDIN_SILENT")
            EXPECT_GT(ticksWhileWaiting, 10) << "the event loop stood still while the new program was awaited";
        // Whatever of it ran, runs no more: the new program and its child.
        const QStringList lines = standInRecord();
        for (const QString& line : lines) {
            if (!line.startsWith(QStringLiteral("pid ")) && !line.startsWith(QStringLiteral("child ")))
                continue;
            const qint64 pid = line.section(QLatin1Char(' '), 1).toLongLong();
            ASSERT_GT(pid, 0) << line.toStdString();
            EXPECT_TRUE(processEventsUntil([pid] { return runsNoMore(pid); }, std::chrono::milliseconds(10000)))
                << line.toStdString() << " still runs";
        }
        if (c.behaviour || c.renameFails)
            EXPECT_FALSE(lines.isEmpty()) << "the stand-in did not start";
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
    // The new file cannot be copied beside the program: nothing is started.
    FailingFiles files([](const char* op, const QString&, const QString& to) {
        return !qstrcmp(op, "copy") && FailingFiles::named(to, ".Orvilune.update");
    });
    update.setFileOperations(&files);
    runToTheEnd();
    EXPECT_EQ(update.state(), State::Idle);
    ASSERT_EQ(host.calls.size(), 3) << host.calls.join('|').toStdString();
    EXPECT_EQ(host.calls.at(1), QStringLiteral("progress reset"));
    EXPECT_TRUE(host.calls.at(2).startsWith(QStringLiteral("message 更新失败：")));
    EXPECT_TRUE(host.calls.at(2).contains(QStringLiteral("injected copy failure")));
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
    site.publishList("V2.3\r\n");
    checkAndAnswer(false);
    site.publishProgram(QStringLiteral("V02R03"), UpdateSite::NewProgram::CrashesAtStart);
    site.publishList("V02R03\r\n");
    runToTheEnd();
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(host.calls,
              (QStringList{QStringLiteral("notice No update available | Orvilune is latest version."),
                           QStringLiteral("ask Available updates | Orvilune version 2.3 is updatable. Is it updated?"),
                           QStringLiteral("message The program update list %1/client/update.txt cannot be read: it "
                                          "holds no version line.")
                               .arg(site.baseUrl()),
                           QStringLiteral("ask Available updates | Orvilune version 2.3 is updatable. Is it updated?"),
                           kRelease, QStringLiteral("progress reset"),
                           QStringLiteral("message The new program did not take over: it was ended by signal 11 "
                                          "(SIGSEGV).\nThe installed program is unchanged.\nConnect the lidar again.")}));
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

    // The note goes before anything else is shown.
    host.deviceWork = false;
    update.delayElapsed();
    EXPECT_EQ(host.calls.mid(2), (QStringList{QStringLiteral("hide note"), kRelease, kComplete, kEnd}));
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
// confirm that it runs, or it never takes the program's place.
TEST_F(ProgramUpdateTest, AHeldDownloadIsInstalledWithTheSameProofWhenTheProgramEnds)
{
    using NewProgram = UpdateSite::NewProgram;
    const struct {
        const char* name;
        NewProgram program;
        QStringList after;  // what the user sees after the note
    } cases[] = {
        {"runs", NewProgram::StandIn, {QStringLiteral("hide note"), kRelease, kComplete, kEnd}},
        {"crashes at start",
         NewProgram::CrashesAtStart,
         {QStringLiteral("hide note"), kRelease,
          QStringLiteral("message 新程序没有接管：它被信号 11 (SIGSEGV) 终止。") + kUnchanged + kConnectAgain}},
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

        ending.programEnding();

        EXPECT_EQ(host.calls.mid(2), c.after) << host.calls.join('|').toStdString();
        const bool runs = c.program == NewProgram::StandIn;
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), runs ? published : oldProgram());
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
        EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
        QObject::disconnect(forwarded);
    }
}

// The program ends while the new program is still being downloaded, or in
// the second before: the update is dropped, and the user told so; the
// program file and the download folder are as before. A list check under
// way simply ends.
TEST_F(ProgramUpdateTest, EndingDuringTheProgramDownloadDropsTheUpdateAndSaysSo)
{
    const QString dropped = QStringLiteral("message 窗口已关闭，程序更新已放弃。") + kUnchanged;
    const QString path = UpdateSite::programPath(QStringLiteral("V02R03"));
    site.server()->stallAfter(path, newProgram.size() / 2);
    for (const bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "downloading" : "in the second before");
        host.calls.clear();
        checkAndAnswer(true);
        ASSERT_EQ(update.state(), State::Waiting);
        if (downloading) {
            update.delayElapsed();
            ASSERT_TRUE(waitUntil([&] { return site.requestsFor(path) == 1; }));
            QCoreApplication::processEvents();
            ASSERT_EQ(update.state(), State::Downloading);
        }
        update.programEnding();
        EXPECT_EQ(update.state(), State::Idle);
        EXPECT_EQ(host.calls.mid(1), QStringList{dropped}) << host.calls.join('|').toStdString();
        EXPECT_FALSE(host.delayRunning);
        EXPECT_FALSE(downloader.isBusy());
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), oldProgram());
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
        EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
    }

    host.calls.clear();
    site.server()->delay(UpdateSite::listPath(), 60000);
    update.check(site.baseUrl());
    ASSERT_EQ(update.state(), State::Checking);
    update.programEnding();
    EXPECT_EQ(update.state(), State::Idle);
    EXPECT_FALSE(downloader.isBusy());
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join('|').toStdString();
}

}  // namespace
