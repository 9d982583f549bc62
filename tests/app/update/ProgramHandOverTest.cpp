// The hand-over to a new program with real processes: the old program is a
// process of its own (update_old_program) that updates "the program" (the
// stand-in) from the update-server stand-in and is killed at each step of the
// hand-over; then the program is started as usual, and once more as the new
// program of an update. Whatever the step, the program file holds a program
// that runs and confirms, nothing is left beside it or in the temporary
// folder after that start, and no process of the update runs on. Also the
// old program's wait itself: only the token ends it.
#include "ProgramHandOver.h"
#include "ScopedEnvironment.h"
#include "UpdateSite.h"

#include "ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000;

bool waitUntil(const std::function<bool()>& done, int ms = kWaitMs)
{
    return processEventsUntil(done, std::chrono::milliseconds(ms));
}

QStringList linesOf(const QString& path)
{
    return QString::fromUtf8(UpdateSite::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The process ids a record names on lines "<prefix> <pid>".
QList<qint64> pidsIn(const QStringList& lines, const QString& prefix)
{
    QList<qint64> pids;
    for (const QString& line : lines) {
        if (line.startsWith(prefix + QLatin1Char(' ')))
            pids << line.mid(prefix.size() + 1).toLongLong();
    }
    return pids;
}

// Gone, or a zombie that nobody has reaped yet: it runs no more.
bool gone(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    const QByteArray stat = UpdateSite::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) == "Z";
}

class ProgramHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        site.serve();
        UpdateSite::allowHttp(true);
        site.installProgram("old program");
        site.publishList("V02R03\r\n");
        newProgram = site.publishProgram(QStringLiteral("V02R03"), "new program");
    }
    void TearDown() override { UpdateSite::allowHttp(false); }

    QString recordFile(const char* name) const { return QDir(site.root()).filePath(QStringLiteral("../%1").arg(name)); }
    QStringList programFolder() const
    {
        return QDir(site.programFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Hand-over sockets in this test's temporary folder.
    static QStringList handOverSockets()
    {
        return QDir(QDir::tempPath())
            .entryList({QLatin1String(ProgramHandOver::kServerPrefix) + QLatin1Char('*')},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    QByteArray oldProgram() const { return UpdateSite::standInBytes("old program"); }

    UpdateSite site;
    QByteArray newProgram;
};

struct InterruptionCase {
    const char* name;
    const char* blockAt;  // where the old program stops; "" in the wait for the confirmation
    bool silent;          // the new program never confirms
    bool newInPlace;      // the program file holds the new program afterwards
    QStringList mayBeLeft;
};

// The old program killed at each step of the hand-over. Before the new
// program's confirmation and before the rename the program file keeps the old
// program; after the rename it holds the new one, which had confirmed. Either
// way the new program started by the update does not run on, the next
// ordinary start clears what was left, and the program file then runs and
// confirms when an update starts it.
TEST_F(ProgramHandOverTest, AnInterruptedHandOverLeavesAProgramThatRunsAndTheNextStartClearsTheRest)
{
    const InterruptionCase cases[] = {
        {"in the wait for the confirmation", "", true, false, {QStringLiteral(".Orvilune.update")}},
        {"after the confirmation, at the backup", "link", false, false,
         {QStringLiteral(".Orvilune.update"), QStringLiteral("backup_Orvilune")}},
        {"after the rename", "flush-folder", false, true, {QStringLiteral("backup_Orvilune")}},
        {"while the box 'update complete' waits", "message", false, true, {}},
    };
    const QString standInRecord = recordFile("stand-in.txt");
    const QString oldRecord = recordFile("old.txt");
    for (const InterruptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        site.installProgram("old program");
        QFile::remove(standInRecord);
        QFile::remove(oldRecord);
        {
            const ScopedEnvironment standIn("ORVILUNE_STANDIN_RECORD", standInRecord);
            const ScopedEnvironment old("ORVILUNE_OLD_RECORD", oldRecord);
            const ScopedEnvironment blockAt("ORVILUNE_OLD_BLOCK_AT", QString::fromLatin1(c.blockAt));
            std::unique_ptr<ScopedEnvironment> silent;
            if (c.silent)
                silent = std::make_unique<ScopedEnvironment>("ORVILUNE_STANDIN_SILENT", QStringLiteral("1"));
            QProcess oldProgramProcess;
            oldProgramProcess.start(QStringLiteral(OLD_PROGRAM), {site.baseUrl(), site.programFile()});
            ASSERT_TRUE(oldProgramProcess.waitForStarted(kWaitMs));
            const bool reached = waitUntil([&] {
                return c.silent ? !pidsIn(linesOf(standInRecord), QStringLiteral("pid")).isEmpty()
                                : linesOf(oldRecord).contains(QStringLiteral("blocking"));
            });
            oldProgramProcess.kill();
            oldProgramProcess.waitForFinished(kWaitMs);
            ASSERT_TRUE(reached) << linesOf(oldRecord).join('|').toStdString();
        }
        const QStringList steps = linesOf(oldRecord);
        if (QByteArray(c.blockAt) == "message")
            EXPECT_TRUE(steps.contains(QStringLiteral("message 更新完成... 将重启..... "))) << steps.join('|').toStdString();
        const QList<qint64> started = pidsIn(linesOf(standInRecord), QStringLiteral("pid"));
        ASSERT_EQ(started.size(), 1);
        EXPECT_TRUE(waitUntil([&] { return gone(started.first()); }, 10000)) << "the new program runs on";
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), c.newInPlace ? newProgram : oldProgram());
        QStringList left = programFolder();
        left.removeAll(QStringLiteral("Orvilune"));
        for (const QString& name : left)
            EXPECT_TRUE(c.mayBeLeft.contains(name)) << name.toStdString();

        // The next ordinary start.
        QProcess next;
        next.start(site.programFile(), QStringList());
        ASSERT_TRUE(next.waitForFinished(kWaitMs));
        EXPECT_EQ(next.exitCode(), 0);
        EXPECT_TRUE(next.readAllStandardOutput().startsWith("stand-in program"));
        EXPECT_EQ(programFolder(), QStringList{QStringLiteral("Orvilune")});
        EXPECT_TRUE(handOverSockets().isEmpty()) << handOverSockets().join(' ').toStdString();

        // The program file runs and confirms.
        {
            QFile::remove(standInRecord);
            const ScopedEnvironment standIn("ORVILUNE_STANDIN_RECORD", standInRecord);
            ProgramHandOver handOver;
            const ProgramHandOver::Result confirmed = handOver.start(site.programFile());
            EXPECT_TRUE(confirmed.confirmed()) << int(confirmed.outcome);
            const ProgramHandOver::Result takenOver = handOver.complete();
            EXPECT_TRUE(takenOver.confirmed()) << int(takenOver.outcome) << " " << takenOver.code << " "
                                               << linesOf(standInRecord).join('|').toStdString();
            EXPECT_TRUE(waitUntil([&] { return linesOf(standInRecord).contains(QStringLiteral("installed")); }));
            const QList<qint64> confirming = pidsIn(linesOf(standInRecord), QStringLiteral("pid"));
            ASSERT_EQ(confirming.size(), 1);
            EXPECT_TRUE(waitUntil([&] { return gone(confirming.first()); }, 10000));
        }
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), c.newInPlace ? newProgram : oldProgram());
        EXPECT_TRUE(handOverSockets().isEmpty()) << handOverSockets().join(' ').toStdString();
    }
}

// Local clients that connect and say nothing, or the wrong thing, neither
// hold up the old program nor end its wait: the new program's token does,
// long before the time is up. (The event loop running meanwhile is shown by
// the update's own tests, with a new program that stays silent.)
TEST_F(ProgramHandOverTest, SilentAndForgedClientsNeitherHoldUpNorEndTheWait)
{
    const ScopedEnvironment pester("ORVILUNE_STANDIN_SILENT_CLIENTS", QStringLiteral("3"));
    ProgramHandOver handOver(10000);
    const ProgramHandOver::Result result = handOver.start(site.programFile());
    ASSERT_TRUE(result.confirmed()) << int(result.outcome) << " " << result.code;
    EXPECT_TRUE(handOver.complete().confirmed());
    // Once confirmed the socket is gone.
    EXPECT_TRUE(handOverSockets().isEmpty()) << handOverSockets().join(' ').toStdString();
}

}  // namespace
