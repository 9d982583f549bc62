#include "ChildProcess.h"

#include <QFile>

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

QString ChildProcess::signalName(int signal)
{
#ifdef _WIN32
    Q_UNUSED(signal);
    return QString();
#else
    const struct {
        int number;
        const char* name;
    } names[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},   {SIGABRT, "SIGABRT"},
        {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"},
    };
    for (const auto& entry : names) {
        if (entry.number == signal)
            return QString::fromLatin1(entry.name);
    }
    return QString();
#endif
}

#ifdef _WIN32

namespace {

// "NAME=value" entries, each closed by a null character, the block by one
// more; sorted by name, as the system expects.
std::wstring environmentBlock(QStringList environment)
{
    std::sort(environment.begin(), environment.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    std::wstring block;
    for (const QString& entry : environment) {
        block += entry.toStdWString();
        block += L'\0';
    }
    block += L'\0';
    return block;
}

bool setKillOnClose(HANDLE job, bool kill)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) != 0;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    if (started_ && !released_)
        end();
    if (job_)
        CloseHandle(job_);
    if (process_)
        CloseHandle(process_);
}

// The job holds the program and whatever it starts; it ends with its last
// handle, which this process holds, until release().
bool ChildProcess::start(const QString& program, const QStringList& environment, QString* why)
{
    const std::wstring path = program.toStdWString();
    std::wstring commandLine = L"\"" + path + L"\"";
    std::wstring block = environmentBlock(environment);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job || !setKillOnClose(job, true)) {
        *why = QStringLiteral("CreateJobObject failed with error %1").arg(GetLastError());
        if (job)
            CloseHandle(job);
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, &block[0], nullptr,
                        &startup, &info)) {
        *why = QStringLiteral("CreateProcess failed with error %1").arg(GetLastError());
        CloseHandle(job);
        return false;
    }
    if (!AssignProcessToJobObject(job, info.hProcess)) {
        *why = QStringLiteral("AssignProcessToJobObject failed with error %1").arg(GetLastError());
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        CloseHandle(job);
        return false;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    job_ = job;
    started_ = true;
    return true;
}

bool ChildProcess::isRunning()
{
    if (!started_ || ending_ != Ending::Running)
        return false;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
        return true;
    reap();
    return false;
}

void ChildProcess::end()
{
    if (!started_ || released_)
        return;
    TerminateJobObject(job_, 1);
    WaitForSingleObject(process_, INFINITE);
    if (ending_ == Ending::Running)
        reap();
}

void ChildProcess::release()
{
    if (started_)
        setKillOnClose(job_, false);
    released_ = true;
}

void ChildProcess::reap()
{
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    ending_ = Ending::Exited;
    value_ = static_cast<int>(code);
}

#else

namespace {

void closeFrom(int first, int last)
{
#ifdef SYS_close_range
    if (first > last || syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0U) == 0)
        return;
#endif
    for (int fd = first; fd <= last && fd < 1024; ++fd)
        close(fd);
}

// In the new process, between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeProgram(const char* path, char* const argv[], char* const envp[], pid_t parent,
                                int reportFd)
{
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent has gone already: the signal would never come.
    if (getppid() != parent)
        _exit(127);
#else
    (void)parent;
#endif
    // Nothing of this program's but the standard streams; the report pipe
    // closes itself on exec.
    closeFrom(3, reportFd - 1);
    closeFrom(reportFd + 1, ~0U >> 1);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, envp);
    const int error = errno;
    ssize_t written;
    do {
        written = write(reportFd, &error, sizeof(error));
    } while (written < 0 && errno == EINTR);
    _exit(127);
}

// What the new process reported before its exec: 0 when it got as far.
int execError(int reportFd)
{
    int error = 0;
    ssize_t got;
    do {
        got = read(reportFd, &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof(error)) ? error : 0;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    if (!started_ || reaped_)
        return;
    if (!released_) {
        end();
        return;
    }
    // A released program that has ended is reaped; a running one runs on.
    if (!isRunning())
        reap();
}

bool ChildProcess::start(const QString& program, const QStringList& environment, QString* why)
{
    QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> entries;
    for (const QString& entry : environment)
        entries.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {path.data(), nullptr};

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // No handler of this process runs in the new one before its exec.
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        becomeProgram(path.constData(), argv, envp.data(), parent, report[1]);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        *why = QString::fromLocal8Bit(std::strerror(forkError));
        return false;
    }
    // Also here: the group must exist before end() may name it.
    setpgid(pid, pid);
    const int error = execError(report[0]);
    close(report[0]);
    pid_ = pid;
    started_ = true;
    if (error != 0) {
        reap();
        *why = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    return true;
}

// Looks without reaping: until it is reaped, its process and group ids stay
// its own, so that end() can never reach another group.
bool ChildProcess::isRunning()
{
    if (!started_ || ending_ != Ending::Running)
        return false;
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // Reaped by someone else: it has ended all the same.
        ending_ = Ending::Unknown;
        reaped_ = true;
        return false;
    }
    if (info.si_pid == 0)
        return true;
    if (info.si_code == CLD_EXITED) {
        ending_ = Ending::Exited;
    } else {
        ending_ = Ending::Signalled;
    }
    value_ = info.si_status;
    return false;
}

void ChildProcess::end()
{
    if (!started_ || reaped_ || released_)
        return;
    ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    // A program that ended before its group was made (a failed exec).
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    reap();
}

void ChildProcess::release()
{
    released_ = true;
}

void ChildProcess::reap()
{
    if (reaped_)
        return;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(static_cast<pid_t>(pid_), &status, 0);
    } while (reaped < 0 && errno == EINTR);
    reaped_ = true;
    if (ending_ != Ending::Running)
        return;
    if (reaped != static_cast<pid_t>(pid_)) {
        ending_ = Ending::Unknown;
    } else if (WIFSIGNALED(status)) {
        ending_ = Ending::Signalled;
        value_ = WTERMSIG(status);
    } else {
        ending_ = Ending::Exited;
        value_ = WEXITSTATUS(status);
    }
}

#endif
