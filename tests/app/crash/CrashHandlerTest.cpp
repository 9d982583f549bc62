// The crash handler: the pieces of its report, and whole crashes in helper
// processes, which must leave a report named after the local time of day in
// their working directory, tell the user the code and address, call the
// emergency stop, and still die by their signal.
#include "CrashHandler.h"
#include "ScannerEmulator.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ------------------------------------------------------------ report pieces

TEST(CrashHandlerFormatTest, HexIsLowerCaseWithoutPrefixOrLeadingZeros)
{
    // Zero must still give one digit, and the largest value needs the most room: 16 digits on a
    // 64-bit build, besides the terminator.
    const struct {
        std::uintptr_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {0xb, "b"},
        {0x10, "10"},
        {0xbad0, "bad0"},
        {0xC0000005, "c0000005"},
        {0x7f00000000ab, "7f00000000ab"},
        {~std::uintptr_t{0}, sizeof(std::uintptr_t) == 8 ? "ffffffffffffffff" : "ffffffff"},
    };
    for (const auto& c : cases) {
        char text[CrashHandler::kHexSize];
        // The returned length leaves out the terminating zero, as the comparison with strlen
        // shows.
        const std::size_t size = CrashHandler::formatHex(c.value, text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(size, std::strlen(c.text));
    }
}

TEST(CrashHandlerFormatTest, ReportIsNamedAfterTheLocalTimeOfDay)
{
    // A multiple of 86400 (19676 days), so whatever is added to it is directly the UTC time of
    // day.
    constexpr std::int64_t kMidnight = 1700006400;  // 2023-11-15 00:00:00 UTC
    // The nanoseconds are cut, not rounded: 45999999 still gives 045. Offsets are seconds to add
    // to UTC, so 08:33:07 with 19800 becomes 14:03:07. With 00:30 and -10800 the sum falls 9000 s
    // before midnight and must wrap to 77400 s, which is 21:30.
    const struct {
        std::int64_t utcSeconds;
        long nanoseconds;
        long offset;
        const char* name;
    } cases[] = {
        {kMidnight + 14 * 3600 + 3 * 60 + 7, 45000000, 0, "14-03-07-045.dmp"},
        {kMidnight + 14 * 3600 + 3 * 60 + 7, 45999999, 0, "14-03-07-045.dmp"},
        {kMidnight, 0, 0, "00-00-00-000.dmp"},
        {kMidnight - 1, 999000000, 0, "23-59-59-999.dmp"},
        {kMidnight + 8 * 3600 + 33 * 60 + 7, 45000000, 5 * 3600 + 1800, "14-03-07-045.dmp"},
        // Behind UTC, shortly after midnight UTC is the evening before.
        {kMidnight + 1800, 0, -3 * 3600, "21-30-00-000.dmp"},
        // Ahead of UTC, late in the UTC day is the next morning.
        {kMidnight + 23 * 3600, 0, 14 * 3600, "13-00-00-000.dmp"},
    };
    for (const auto& c : cases) {
        char name[CrashHandler::kReportNameSize];
        // The name is made in two steps: the time is first reduced to milliseconds within the
        // local day, then printed. The date is lost on the way, so crashes at the same time on
        // different days want the same name.
        CrashHandler::formatReportName(
            CrashHandler::millisecondsOfDay(c.utcSeconds, c.nanoseconds, c.offset), name);
        EXPECT_STREQ(name, c.name) << c.utcSeconds << " offset " << c.offset;
    }
}

TEST(CrashHandlerFormatTest, DateAndTimeAreLocalWithTheirOffset)
{
    constexpr std::int64_t kMidnight = 1700006400;  // 2023-11-15 00:00:00 UTC
    // The offset can change the date as well as the time. 4107542400 is the day after 28 February
    // 2100, which a plain rule of four would call the 29th. For -1 the division into days has to
    // round down, since rounding toward zero would leave day 0 with a negative time.
    const struct {
        std::int64_t utcSeconds;
        long nanoseconds;
        long offset;
        const char* text;
    } cases[] = {
        {kMidnight + 14 * 3600 + 3 * 60 + 7, 45999999, 0, "2023-11-15 14:03:07.045 +00:00"},
        {0, 0, 0, "1970-01-01 00:00:00.000 +00:00"},
        // Behind UTC, the evening before; ahead of it, the next morning.
        {kMidnight + 1800, 0, -3 * 3600, "2023-11-14 21:30:00.000 -03:00"},
        {kMidnight + 23 * 3600, 0, 5 * 3600 + 1800, "2023-11-16 04:30:00.000 +05:30"},
        // Leap days, a century that is no leap year, and the turn of a year.
        {951782400, 0, 0, "2000-02-29 00:00:00.000 +00:00"},
        {1709164800 + 86399, 999000000, 0, "2024-02-29 23:59:59.999 +00:00"},
        {4107542400, 0, 0, "2100-03-01 00:00:00.000 +00:00"},
        {1735689599, 0, 0, "2024-12-31 23:59:59.000 +00:00"},
        {1735689599, 0, 3600, "2025-01-01 00:59:59.000 +01:00"},
        // Before 1970.
        {-1, 0, 0, "1969-12-31 23:59:59.000 +00:00"},
    };
    for (const auto& c : cases) {
        char text[CrashHandler::kDateTimeSize];
        CrashHandler::formatDateTime(c.utcSeconds, c.nanoseconds, c.offset, text);
        EXPECT_STREQ(text, c.text) << c.utcSeconds << " offset " << c.offset;
    }
}

TEST(CrashHandlerFormatTest, TakenNamesAreNumbered)
{
    // Attempt 0 keeps the plain name, and later attempts put their number before the extension.
    // The last one allowed gives 99, so 100 names are tried in all and the buffer must hold a
    // two-digit suffix.
    const struct {
        int attempt;
        const char* name;
    } cases[] = {
        {0, "14-03-07-045.dmp"},
        {1, "14-03-07-045-1.dmp"},
        {9, "14-03-07-045-9.dmp"},
        {10, "14-03-07-045-10.dmp"},
        {CrashHandler::kReportNameTries - 1, "14-03-07-045-99.dmp"},
    };
    for (const auto& c : cases) {
        char name[CrashHandler::kNumberedReportNameSize];
        CrashHandler::numberReportName("14-03-07-045.dmp", c.attempt, name);
        EXPECT_STREQ(name, c.name) << c.attempt;
    }
}

// ------------------------------------------------------------ creating the report

constexpr std::int64_t kAt140307045 = ((14 * 60 + 3) * 60 + 7) * 1000 + 45;

// A file that is missing or cannot be opened gives the same empty result as an empty one, so
// callers compare with content that is not empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat describes a link itself and not its target, so comparing with S_IFREG also proves that the
// path is no link. A missing path gives 0, which matches no expected mode.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// What a test puts in the report folder before the crash, and what must be
// there, unchanged, afterwards.
struct Planted {
    QString name;
    enum Kind { File, Link, Folder } kind;
    QString content;  // a file's content, or where a link points
};

// A failed ASSERT leaves only this function. The failure is recorded, but the calling test goes on
// with its next step.
void plant(const QDir& dir, const Planted& entry)
{
    const QString path = dir.filePath(entry.name);
    switch (entry.kind) {
    case Planted::File: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry.content.toUtf8());
        break;
    }
    case Planted::Link:
        // The target need not exist and is stored as given, so a relative one is resolved from the
        // folder that holds the link.
        ASSERT_EQ(symlink(QFile::encodeName(entry.content).constData(), QFile::encodeName(path).constData()), 0);
        break;
    case Planted::Folder:
        ASSERT_TRUE(dir.mkdir(entry.name));
        break;
    }
}

// isFile and isDir follow links, so each is paired with a check that the entry itself is not one.
// Otherwise a file replaced by a link to another file could pass.
void expectUnchanged(const QDir& dir, const Planted& entry)
{
    const QString path = dir.filePath(entry.name);
    const QFileInfo info(path);
    switch (entry.kind) {
    case Planted::File:
        EXPECT_TRUE(info.isFile() && !info.isSymLink()) << entry.name.toStdString();
        EXPECT_EQ(readAll(path), entry.content.toUtf8()) << entry.name.toStdString();
        break;
    case Planted::Link:
        EXPECT_TRUE(info.isSymLink()) << entry.name.toStdString();
        // symLinkTarget gives an absolute path even for a link stored as relative, so the planted
        // target is made absolute before comparing.
        EXPECT_EQ(QFile::symLinkTarget(path), dir.absoluteFilePath(entry.content)) << entry.name.toStdString();
        break;
    case Planted::Folder:
        EXPECT_TRUE(info.isDir() && !info.isSymLink()) << entry.name.toStdString();
        EXPECT_TRUE(QDir(path).isEmpty()) << entry.name.toStdString();
        break;
    }
}

struct CreateCase {
    const char* name;
    std::vector<Planted> planted;
    const char* report;  // nullptr: none can be created
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CrashHandlerCreateReport : public ::testing::TestWithParam<CreateCase> {};

// The names come from numberReportName itself, for each attempt from 0 to kReportNameTries - 1, so
// the set stays complete if the number of tries changes.
std::vector<Planted> allNamesTaken()
{
    std::vector<Planted> names;
    for (int attempt = 0; attempt < CrashHandler::kReportNameTries; ++attempt) {
        char name[CrashHandler::kNumberedReportNameSize];
        CrashHandler::numberReportName("14-03-07-045.dmp", attempt, name);
        names.push_back({name, Planted::File, "taken\n"});
    }
    return names;
}

TEST_P(CrashHandlerCreateReport, MakesANewOwnerOnlyFileAndLeavesWhatIsThere)
{
    const CreateCase& c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QDir dir(work.path());
    {
        // The inner block closes the file, and so flushes its text to disk, before the report is
        // created and the content is read back.
        QFile victim(dir.filePath("victim.txt"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep me\n");
    }
    for (const Planted& entry : c.planted)
        plant(dir, entry);
    // createReport gets the folder as a descriptor, so the test need not change its own working
    // directory, which the rest of the process shares.
    const int folder = open(QFile::encodeName(work.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);

    char name[CrashHandler::kNumberedReportNameSize] = {};
    const int fd = CrashHandler::createReport(folder, kAt140307045, name);
    // The report's descriptor does not depend on the folder's, so this can be closed before the
    // report is written.
    close(folder);

    if (c.report) {
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(write(fd, "report\n", 7), 7);
        close(fd);
        EXPECT_STREQ(name, c.report);
        const QString report = dir.filePath(QString::fromLatin1(name));
        // The comparison covers type and permissions together: a regular file that only its owner
        // can read and write, with no bit for group or others.
        EXPECT_EQ(modeOf(report), mode_t(S_IFREG | 0600));
        EXPECT_EQ(readAll(report), QByteArray("report\n"));
    } else {
        EXPECT_EQ(fd, -1);
    }
    // This is the target planted in the LinkToAFile case. Had the report been opened through that
    // link, its text would have been changed.
    EXPECT_EQ(readAll(dir.filePath("victim.txt")), QByteArray("keep me\n"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere/new.txt")));
    for (const Planted& entry : c.planted)
        expectUnchanged(dir, entry);
}

// The expected names follow from how many candidates are occupied: one entry of any kind leads to
// -1, two files to -2. With all of them occupied there is no report, and the descriptor must be
// -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrashHandlerCreateReport,
    ::testing::Values(
        CreateCase{"FreeName", {}, "14-03-07-045.dmp"},
        CreateCase{"LinkToAFile", {{"14-03-07-045.dmp", Planted::Link, "victim.txt"}}, "14-03-07-045-1.dmp"},
        CreateCase{"LinkToNothing",
                   {{"14-03-07-045.dmp", Planted::Link, "nowhere/new.txt"}},
                   "14-03-07-045-1.dmp"},
        CreateCase{"ExistingFiles",
                   {{"14-03-07-045.dmp", Planted::File, "an earlier report\n"},
                    {"14-03-07-045-1.dmp", Planted::File, "another one\n"}},
                   "14-03-07-045-2.dmp"},
        CreateCase{"Folder", {{"14-03-07-045.dmp", Planted::Folder, ""}}, "14-03-07-045-1.dmp"},
        CreateCase{"AllNamesTaken", allNamesTaken(), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ whole crashes

// ASan catches these signals itself unless told not to; harmless without it.
const char* const kAsanOptions =
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
    "allow_user_segv_handler=1";

// The status is the raw value from waitpid, to be read with WIFSIGNALED and WTERMSIG. It means
// something only when finished is true: after a timeout it describes the SIGKILL sent by runProbe,
// and when no process was started it stays 0.
struct ProbeRun {
    bool finished = false;
    int status = 0;
    QByteArray errorOutput;
};

struct ProbeOptions {
    QString kind;
    // The tests that leave this alone look for the Chinese texts in the error output.
    QString language = "zh";
    QString messageProgram;   // empty: none
    QString timeZone;         // empty: the test's own
    // The probe's folder has to be empty for this, since rmdir refuses any other, so the output
    // folder must be a different one.
    bool removeWorkingDirectory = false;
    QString port;             // the scanner's port, for the kinds that scan
};

// Starts the probe in workDir; the fourth argument is `port` when given, else
// the stop mark in outputDir. Its error stream goes to "stderr.txt" in
// outputDir. -1 when it could not be started.
pid_t startProbe(const QString& workDir, const QString& outputDir, const ProbeOptions& options)
{
    // The strings are all built before the fork and kept in locals, because argv holds pointers
    // into them until execve has copied them.
    const std::string probe = CRASH_PROBE;
    const std::string kind = options.kind.toStdString();
    const std::string language = options.language.toStdString();
    const std::string program =
        options.messageProgram.isEmpty() ? "-" : options.messageProgram.toStdString();
    const std::string last = options.port.isEmpty() ? QDir(outputDir).filePath("stop.txt").toStdString()
                                                    : options.port.toStdString();
    const std::string errorPath = QDir(outputDir).filePath("stderr.txt").toStdString();
    const std::string dir = workDir.toStdString();
    const std::string zone = "TZ=" + options.timeZone.toStdString();

    // The inherited ASAN_OPTIONS is always dropped, and TZ only when the options give another.
    // Leaving the old entry beside the new one would leave it open which of the two the probe
    // reads.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // rfind with position 0 can match only at the very start, so this tests for a prefix. The
        // equals sign keeps longer variable names from matching.
        const bool replaced = text.rfind("ASAN_OPTIONS=", 0) == 0
                              || (text.rfind("TZ=", 0) == 0 && !options.timeZone.isEmpty());
        if (replaced)
            continue;
        environment.push_back(text);
    }
    environment.push_back(kAsanOptions);
    if (!options.timeZone.isEmpty())
        environment.push_back(zone);
    // The pointers are taken only once the vector of strings is complete. A later push_back could
    // move the strings and leave the earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(probe.c_str()), const_cast<char*>(kind.c_str()),
                               const_cast<char*>(language.c_str()),
                               const_cast<char*>(program.c_str()),
                               const_cast<char*>(last.c_str()), nullptr};

    // Between fork and exec the child makes system calls only, on data prepared beforehand.
    // Allocating memory here could hang, as a lock held by another thread at the moment of the
    // fork would never be released in the child.
    const pid_t child = fork();
    if (child == 0) {
        // The error file is opened before chdir, so its path still counts from the parent's
        // working directory if it is relative.
        const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Each failure of the setup has its own exit code. These are normal exits, so a test
        // expecting death by a signal fails and prints the raw status: 120 appears as 120 * 256 =
        // 30720.
        if (error < 0 || dup2(error, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(120);
        // Removal has to come after chdir. The process then stands in a folder that no longer has
        // a name, where no new file can be created.
        if (options.removeWorkingDirectory && rmdir(dir.c_str()) != 0)
            _exit(121);
        // The limit survives execve, so the deliberate crash leaves no core file in the working
        // directory beside the report.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // On success this does not return, so the exit below is reached only when the probe could
        // not be started.
        execve(argv[0], argv.data(), envp.data());
        _exit(122);
    }
    return child;
}

// Runs the probe in workDir and waits for it, at most 60 s.
ProbeRun runProbe(const QString& workDir, const QString& outputDir, const ProbeOptions& options)
{
    ProbeRun run;
    const pid_t child = startProbe(workDir, outputDir, options);
    // Without this return, waitpid with -1 would wait for any child of the test. The result keeps
    // finished at false, which the tests treat as a failure.
    if (child < 0)
        return run;
    // waitpid returns 0 while the probe runs and its pid once it has ended. 6000 rounds of 10 ms
    // make the 60 s limit.
    for (int i = 0; i < 6000 && !run.finished; ++i) {
        run.finished = waitpid(child, &run.status, WNOHANG) == child;
        if (!run.finished)
            QThread::msleep(10);
    }
    // The probe is killed and then reaped with a blocking wait, so no process is left behind.
    // finished stays false, which tells a hang from a crash.
    if (!run.finished) {
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
    }
    // Because the error stream is a file and not a pipe, the probe cannot block on unread output,
    // and nothing has to be drained while waiting.
    QFile error(QDir(outputDir).filePath("stderr.txt"));
    if (error.open(QIODevice::ReadOnly))
        run.errorOutput = error.readAll();
    return run;
}

// Hours, minutes and seconds are held to their ranges, and a numbered name such as
// 14-03-07-045-1.dmp does not match. Tests using this pattern therefore also check that the first
// candidate was free.
const QRegularExpression kReportName(
    QStringLiteral("^([01]\\d|2[0-3])-([0-5]\\d)-([0-5]\\d)-(\\d{3})\\.dmp$"));

// The reports in dir.
QStringList reports(const QString& dir)
{
    // Goes by the extension alone, so numbered or badly formed names are counted too and a second
    // report cannot go unnoticed.
    QStringList found;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        if (name.endsWith(".dmp"))
            found << name;
    }
    return found;
}

// Gives the expected text through the handler's own formatter, which the tests above check against
// literal strings.
std::string hex(std::uintptr_t value)
{
    char text[CrashHandler::kHexSize];
    CrashHandler::formatHex(value, text);
    return text;
}

// The kind is both the probe's first argument and, with its dashes replaced, the name of the case.
// The address is the hexadecimal text expected in the report.
struct CrashCase {
    const char* kind;
    int signal;
    const char* signalName;
    const char* address;  // nullptr: not checked
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.kind; }

// A test name may not hold the kind's dashes.
std::string caseName(const ::testing::TestParamInfo<CrashCase>& info)
{
    // Test names are limited to letters, digits and underscores, so segv-two-threads becomes
    // segv_two_threads.
    std::string name = info.param.kind;
    for (char& ch : name) {
        if (ch == '-')
            ch = '_';
    }
    return name;
}

class CrashHandlerCrash : public ::testing::TestWithParam<CrashCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(output.isValid());
    }
    // This is the probe's working directory and receives the reports. The stop mark and the error
    // stream go to the other folder, so they cannot be mixed up with what the handler creates.
    QTemporaryDir work;
    QTemporaryDir output;
};

TEST_P(CrashHandlerCrash, ReportsStopsAndDiesByTheSignal)
{
    const CrashCase& c = GetParam();
    ProbeOptions options;
    options.kind = c.kind;
    const ProbeRun run = runProbe(work.path(), output.path(), options);
    // Checked before the status is read, because a probe killed after the time limit also counts
    // as ended by a signal.
    ASSERT_TRUE(run.finished) << "the probe hung";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << "\n"
                                         << run.errorOutput.toStdString();
    EXPECT_EQ(WTERMSIG(run.status), c.signal);

    const QStringList found = reports(work.path());
    // Exactly one report is expected, also for the kind in which two threads crash.
    ASSERT_EQ(found.size(), 1) << found.join(' ').toStdString();
    EXPECT_TRUE(kReportName.match(found.first()).hasMatch()) << found.first().toStdString();

    EXPECT_EQ(modeOf(QDir(work.path()).filePath(found.first())), mode_t(S_IFREG | 0600));

    // The code shown to the user is the signal number in hexadecimal, so SIGSEGV, 11, appears as
    // b. The report's signal line gives the same number in decimal.
    const std::string code = hex(std::uintptr_t(c.signal));
    const QByteArray report = readAll(QDir(work.path()).filePath(found.first()));
    const std::string text = report.toStdString();
    EXPECT_NE(text.find("signal: " + std::to_string(c.signal) + " (" + c.signalName + ")\n"),
              std::string::npos)
        << text;
    // The line breaks on both sides make this match a whole line, so a longer value that merely
    // begins with the same digits does not pass.
    EXPECT_NE(text.find("\ncode: " + code + "\n"), std::string::npos) << text;
    if (c.address) {
        EXPECT_NE(text.find("\naddress: " + std::string(c.address) + "\n"), std::string::npos)
            << text;
    }
    // The build and the moment the report belongs to.
    EXPECT_TRUE(text.rfind("Orvilune crash report\nversion: 9.8.7\ncommit: " ORVILUNE_BUILD_COMMIT "\ntime: ", 0) == 0)
        << text;
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral("\ntime: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) ([+-]\\d\\d:\\d\\d)\n"))
            .match(QString::fromStdString(text));
    ASSERT_TRUE(time.hasMatch()) << text;
    // The captured time carries no offset and is read as local time. That fits, because this run
    // sets no time zone and the probe inherits the test's own. The 120 s allowed below exceed the
    // 60 s a probe may run.
    const QDateTime crashed = QDateTime::fromString(time.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_LT(std::abs(crashed.secsTo(QDateTime::currentDateTime())), 120) << text;
    // A real backtrace names the probe among its frames.
    const auto trace = text.find("backtrace:\n");
    ASSERT_NE(trace, std::string::npos) << text;
    // The search starts at the backtrace heading, so the probe's name somewhere in the lines above
    // it would not count.
    EXPECT_NE(text.find("crash_probe", trace), std::string::npos) << text;

    const std::string message = run.errorOutput.toStdString();
    EXPECT_NE(message.find("程式崩溃\n对于发生的错误，表示诚挚的歉意\n"), std::string::npos)
        << message;
    EXPECT_NE(message.find("错误代码：" + code + "\n"), std::string::npos) << message;
    if (c.address) {
        EXPECT_NE(message.find("错误地址：" + std::string(c.address) + "\n"), std::string::npos)
            << message;
    }
    // The user must also be told which file holds the report, so its name has to appear in the
    // error output.
    EXPECT_NE(message.find(found.first().toStdString()), std::string::npos) << message;

    EXPECT_EQ(readAll(QDir(output.path()).filePath("stop.txt")), QByteArray("stopped\n"));
}

// The overflow kinds leave the address unchecked and only have to match in signal, report and
// stop. The others name the exact text, where 0 is itself an expected value and not a sign for
// unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrashHandlerCrash,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "bad0"},
                      CrashCase{"segv-thread", SIGSEGV, "SIGSEGV", "bad0"},
                      // The second crash waits for the first one's report and stop.
                      CrashCase{"segv-two-threads", SIGSEGV, "SIGSEGV", "bad0"},
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", nullptr},
                      CrashCase{"overflow-scan-thread", SIGSEGV, "SIGSEGV", nullptr},
                      CrashCase{"overflow-worker", SIGSEGV, "SIGSEGV", nullptr},
                      CrashCase{"fpe", SIGFPE, "SIGFPE", "0"},
                      CrashCase{"ill", SIGILL, "SIGILL", "0"},
                      CrashCase{"bus", SIGBUS, "SIGBUS", "0"},
                      CrashCase{"abort", SIGABRT, "SIGABRT", "0"}),
    caseName);

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The second test
// is nested because a preprocessor without __has_feature could not parse the call in the same
// condition. Exactly one of the definitions is compiled in each build.
constexpr bool kSanitizersUnwind = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizersUnwind = true;
#else
constexpr bool kSanitizersUnwind = false;
#endif
#else
constexpr bool kSanitizersUnwind = false;
#endif

// A crash with a broken stack: the backtrace, following it, faults inside
// the handler. The scanner is still stopped, the report keeps what it had and
// says where it was cut short, and the user is told - on the error stream and
// through the message program.
class CrashHandlerBrokenStack : public CrashHandlerCrash {};

TEST_P(CrashHandlerBrokenStack, StillReachesTheUserWithTheReportMarkedCutShort)
{
    const CrashCase& c = GetParam();
    ProbeOptions options;
    options.kind = c.kind;
    options.messageProgram = CRASH_MESSAGE_RECORDER;
    const ProbeRun run = runProbe(work.path(), output.path(), options);
    ASSERT_TRUE(run.finished) << "the probe hung";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);

    EXPECT_EQ(readAll(QDir(output.path()).filePath("stop.txt")), QByteArray("stopped\n"));
    const QStringList found = reports(work.path());
    ASSERT_EQ(found.size(), 1) << found.join(' ').toStdString();
    const std::string text = readAll(QDir(work.path()).filePath(found.first())).toStdString();
    EXPECT_EQ(text.rfind("Orvilune crash report\nversion: 9.8.7\n", 0), 0u) << text;
    // The text is built from the address without a null check, so each case of this suite has to
    // give one.
    EXPECT_NE(text.find("\naddress: " + std::string(c.address) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos) << text;
    const std::string cut = "[report cut short: signal 11 (SIGSEGV) inside the backtrace]\n";
    ASSERT_GE(text.size(), cut.size()) << text;
    // In a sanitizer build the missing mark is accepted, but only if the backtrace is then a real
    // one that names the probe. In other builds the mark has to be there.
    if (kSanitizersUnwind && text.find(cut) == std::string::npos) {
        // The sanitizers' own backtrace does not fault on a broken stack.
        EXPECT_NE(text.find("crash_probe", text.find("\nbacktrace:\n")), std::string::npos) << text;
    } else {
        // The mark must be the very end of the report, which shows that nothing was written after
        // the second fault. The size check above keeps the subtraction from wrapping around.
        EXPECT_EQ(text.substr(text.size() - cut.size()), cut) << text;
    }

    const std::string message = run.errorOutput.toStdString();
    EXPECT_NE(message.find("错误代码：b\n错误地址：" + std::string(c.address) + "\n"), std::string::npos) << message;
    EXPECT_NE(message.find(found.first().toStdString()), std::string::npos) << message;
    const QString recordPath = QDir(work.path()).filePath("message.txt");
    // 3000 rounds of 10 ms wait up to 30 s for the record, since the message program may still be
    // running after the probe has died.
    for (int i = 0; i < 3000 && !QFile::exists(recordPath); ++i)
        QThread::msleep(10);
    const QStringList arguments = QString::fromUtf8(readAll(recordPath)).split('\n');
    // Five arguments, each followed by a line break, split into six parts, the last one empty. The
    // count is asserted first because at() must not be given an index outside the list.
    ASSERT_EQ(arguments.size(), 6) << arguments.join('|').toStdString();
    EXPECT_EQ(arguments.at(0), QStringLiteral("程式崩溃"));
    EXPECT_EQ(arguments.at(3), QStringLiteral("b"));
    EXPECT_EQ(arguments.at(4), QString::fromLatin1(c.address));
}

// Both cases end in SIGSEGV. The addresses are hexadecimal as in the report, so 10 stands for 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrashHandlerBrokenStack,
    ::testing::Values(CrashCase{"overwritten-stack", SIGSEGV, "SIGSEGV", "bad0"},
                      CrashCase{"jump-to-null-page", SIGSEGV, "SIGSEGV", "10"}),
    caseName);

// Someone sharing the working directory has taken every report name of the
// coming seconds, with links to another file or with files of their own: the
// crash writes a numbered report of its own and leaves all of theirs alone.
TEST(CrashHandlerTest, TakenReportNamesAreNeitherFollowedNorOverwritten)
{
    // Matches only names with a number after the milliseconds, and captures that number. Entries
    // with a plain name thus fall to the planted ones in the count below.
    const QRegularExpression numbered(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d-\\d{3}-(\\d+)\\.dmp$"));
    for (const char* kind : {"segv-links", "segv-files"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir work;
        QTemporaryDir output;
        ASSERT_TRUE(work.isValid() && output.isValid());
        const QDir dir(work.path());
        {
            QFile victim(dir.filePath("victim.txt"));
            ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
            victim.write("keep me\n");
        }
        ProbeOptions options;
        options.kind = kind;
        const ProbeRun run = runProbe(work.path(), output.path(), options);
        ASSERT_TRUE(run.finished);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);

        QStringList ours;
        int taken = 0;
        // Without the System flag, links whose target is missing would be left out of the listing
        // and the count would fall short.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.fileName() == "victim.txt")
                continue;
            if (numbered.match(entry.fileName()).hasMatch()) {
                ours << entry.fileName();
                continue;
            }
            ++taken;
            if (std::strcmp(kind, "segv-links") == 0) {
                EXPECT_TRUE(entry.isSymLink()) << entry.fileName().toStdString();
            } else {
                EXPECT_EQ(readAll(entry.filePath()), QByteArray("taken\n")) << entry.fileName().toStdString();
            }
        }
        // Report names differ by milliseconds, so 5000 consecutive ones cover five seconds. The
        // exact count shows that none was removed or added.
        EXPECT_EQ(taken, 5000);
        ASSERT_EQ(ours.size(), 1) << ours.join(' ').toStdString();
        // Only the plain names are taken, so the first numbered candidate must already be free.
        EXPECT_EQ(numbered.match(ours.first()).captured(1), "1");
        const QString report = dir.filePath(ours.first());
        EXPECT_EQ(modeOf(report), mode_t(S_IFREG | 0600));
        EXPECT_TRUE(readAll(report).startsWith("Orvilune crash report\nversion: "));
        EXPECT_TRUE(readAll(report).contains("\nsignal: 11 (SIGSEGV)\n"));
        // In the run with links this shows that the report was not written through one of them
        // into this file.
        EXPECT_EQ(readAll(dir.filePath("victim.txt")), QByteArray("keep me\n"));
        EXPECT_NE(run.errorOutput.toStdString().find(ours.first().toStdString()), std::string::npos);
    }
}

TEST(CrashHandlerTest, ShowsTheTranslatedMessageThroughTheMessageProgram)
{
    QTemporaryDir work;
    QTemporaryDir output;
    ASSERT_TRUE(work.isValid() && output.isValid());
    ProbeOptions options;
    options.kind = "segv";
    options.language = "en";
    options.messageProgram = CRASH_MESSAGE_RECORDER;
    const ProbeRun run = runProbe(work.path(), output.path(), options);
    ASSERT_TRUE(run.finished);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);

    const std::string message = run.errorOutput.toStdString();
    EXPECT_NE(message.find("Progress crash\nWe sincerely apologize for the mistakes that "
                           "occurred\nerror code：b\nerror address：bad0\n"),
              std::string::npos)
        << message;

    // The message program outlives the crashed process; wait for its record.
    const QString recordPath = QDir(work.path()).filePath("message.txt");
    for (int i = 0; i < 3000 && !QFile::exists(recordPath); ++i)
        QThread::msleep(10);
    const QStringList arguments = QString::fromUtf8(readAll(recordPath)).split('\n');
    // The message text arrives with %1 and %2 still in it, and the code and address follow as
    // arguments of their own for the message program to insert. The empty last entry comes from
    // the line break after the final argument.
    const QStringList expected = {
        "Progress crash",
        "<FONT size=4><div><b>We sincerely apologize for the mistakes that "
        "occurred</b><br/></div>",
        "<div>error code：%1</div><div>error address：%2</div></FONT>",
        "b",
        "bad0",
        ""};
    EXPECT_EQ(arguments, expected) << arguments.join('|').toStdString();
}

TEST(CrashHandlerTest, ReportNameFollowsTheLocalTimeZone)
{
    QTemporaryDir work;
    QTemporaryDir output;
    ASSERT_TRUE(work.isValid() && output.isValid());
    ProbeOptions options;
    options.kind = "segv";
    // In this notation the sign counts westward, so -5:30 lies ahead of UTC. The angle brackets
    // are needed because the zone's name contains a sign and digits.
    options.timeZone = "<+0530>-5:30";  // 5 h 30 min ahead of UTC, no summer time
    // Taken in UTC, so that adding the 19800 s of the offset gives the probe's wall clock whatever
    // zone the test itself runs in.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const ProbeRun run = runProbe(work.path(), output.path(), options);
    ASSERT_TRUE(run.finished);
    const QStringList found = reports(work.path());
    ASSERT_EQ(found.size(), 1);
    const auto match = kReportName.match(found.first());
    ASSERT_TRUE(match.hasMatch());
    const int reported =
        match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
    // Seconds since midnight in the probe's zone. At 20:00:00 UTC, for example, the sum is
    // 01:30:00 of the next day, so 5400 is expected.
    const int expected = before.addSecs(5 * 3600 + 1800).time().msecsSinceStartOfDay() / 1000;
    // The crash comes after `before`, by far less than a minute; compare around
    // midnight too.
    const int ahead = ((reported - expected) % 86400 + 86400) % 86400;
    // The double remainder keeps the difference from being negative across midnight: reported 2
    // and expected 86398 give -86396, then 4. A report from before the start would come out close
    // to 86400 and fail.
    EXPECT_LT(ahead, 60) << found.first().toStdString();
    // The report's date and time are in that zone too, with its offset.
    const QByteArray report = readAll(QDir(work.path()).filePath(found.first()));
    // Gives the start of the report's time line for the date in the probe's zone. It is tried for
    // the starting moment and for a minute later, since midnight may pass between the start and
    // the crash.
    const auto dayThere = [&before](int later) {
        return ("\ntime: " + before.addSecs(5 * 3600 + 1800 + later).toString(QStringLiteral("yyyy-MM-dd")))
            .toLatin1();
    };
    EXPECT_TRUE(report.contains(dayThere(0)) || report.contains(dayThere(60))) << report.toStdString();
    EXPECT_TRUE(report.contains(" +05:30\n")) << report.toStdString();
}

TEST(CrashHandlerTest, WithoutAWritableFolderTheUserIsStillToldAndTheScannerStopped)
{
    QTemporaryDir parent;
    QTemporaryDir output;
    ASSERT_TRUE(parent.isValid() && output.isValid());
    // The probe removes its own working directory, so it gets a folder inside the temporary one.
    // The temporary folder itself stays in place for its owner to clean up.
    const QString work = QDir(parent.path()).filePath("gone");
    ASSERT_TRUE(QDir(parent.path()).mkdir("gone"));
    ProbeOptions options;
    options.kind = "segv";
    options.removeWorkingDirectory = true;
    const ProbeRun run = runProbe(work, output.path(), options);
    ASSERT_TRUE(run.finished);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    const std::string message = run.errorOutput.toStdString();
    // With no file to name, the error output has to say that the report is missing, and the code,
    // the address and the stop must still follow as usual.
    EXPECT_NE(message.find("could not be created"), std::string::npos) << message;
    EXPECT_NE(message.find("错误代码：b\n错误地址：bad0\n"), std::string::npos) << message;
    EXPECT_EQ(readAll(QDir(output.path()).filePath("stop.txt")), QByteArray("stopped\n"));
}

// The crash comes while the scanner streams, and the error stream is a full
// pipe that nobody reads, so that the handler blocks for good once it writes
// there: by then the scanner has been stopped.
TEST(CrashHandlerTest, AFullErrorStreamDoesNotKeepTheScannerRunning)
{
    QTemporaryDir work;
    QTemporaryDir output;
    ASSERT_TRUE(work.isValid() && output.isValid());
    emulator::ScannerEmulator scanner;
    std::string error;
    ASSERT_TRUE(scanner.start(&error)) << error;
    ProbeOptions options;
    options.kind = "segv-full-error-stream";
    // The port takes the place of the stop mark's path among the arguments, so this run is judged
    // by what the emulator receives and not by a stop.txt.
    options.port = QString::fromStdString(scanner.portPath());
    // runProbe would wait for an end that is not expected here, as the handler blocks on the full
    // pipe. The test keeps the pid and ends the probe itself.
    const pid_t probe = startProbe(work.path(), output.path(), options);
    // The pid must be positive before it is used below: kill with -1 would signal every process
    // the user is allowed to signal.
    ASSERT_GT(probe, 0);

    // The stop frame after the scan's start.
    const auto stoppedAfterStart = [&scanner] {
        const std::vector<uint8_t> sent = scanner.received();
        const uint8_t start[2] = {0xA5, 0x60};
        const uint8_t stop[2] = {0xA5, 0x00};
        const auto started = std::search(sent.begin(), sent.end(), std::begin(start), std::end(start));
        // The search for the stop frame begins where the start frame was found, so a stop sent
        // earlier, before the scan, does not count.
        return started != sent.end() && std::search(started, sent.end(), std::begin(stop), std::end(stop)) != sent.end();
    };
    bool stopped = false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 3000 && !stopped && !ended; ++i) {
        // Both are required: the stop frame has arrived after the start, and the emulator no
        // longer reports a scan. The loop looks every 10 ms for up to 30 s.
        stopped = stoppedAfterStart() && !scanner.state().scanning;
        ended = waitpid(probe, &status, WNOHANG) == probe;
        QThread::msleep(10);
    }
    // Once waitpid has returned the probe, its pid is free for reuse and must not be signalled any
    // more. Only a probe still running is killed, and then reaped.
    if (!ended) {
        kill(probe, SIGKILL);
        waitpid(probe, &status, 0);
    }
    // A probe that ended never blocked on its error stream, so its run would prove nothing about
    // the order of stopping and writing.
    EXPECT_FALSE(ended) << "the probe ended by itself (status " << status << ") instead of crashing";
    EXPECT_TRUE(stopped) << "the scanner was not stopped";
}

}  // namespace
