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
#include <spawn.h>
#include <sys/wait.h>
#endif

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

}  // namespace

ChildProcess::~ChildProcess()
{
    if (process_)
        CloseHandle(process_);
}

bool ChildProcess::start(const QString& program, const QStringList& environment, QString* why)
{
    const std::wstring path = program.toStdWString();
    std::wstring commandLine = L"\"" + path + L"\"";
    std::wstring block = environmentBlock(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        &block[0], nullptr, &startup, &info)) {
        *why = QStringLiteral("CreateProcess failed with error %1").arg(GetLastError());
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    started_ = true;
    return true;
}

bool ChildProcess::isRunning()
{
    if (!started_ || ended_)
        return false;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
        return true;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    noteEnd(static_cast<int>(code));
    return false;
}

void ChildProcess::kill()
{
    if (!isRunning())
        return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    isRunning();
}

void ChildProcess::noteEnd(int status)
{
    ended_ = true;
    ending_ = QStringLiteral("exit code %1").arg(status);
}

#else

ChildProcess::~ChildProcess()
{
    // An ended program is reaped; a running one runs on.
    isRunning();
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

    // It starts with no signal blocked, and with SIGPIPE back to its default
    // should this program ignore it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.constData(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        *why = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    pid_ = pid;
    started_ = true;
    return true;
}

bool ChildProcess::isRunning()
{
    if (!started_ || ended_)
        return false;
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return true;
    if (reaped < 0) {
        // Reaped by someone else: it has ended all the same.
        ended_ = true;
        ending_ = QStringLiteral("ended");
        return false;
    }
    noteEnd(status);
    return false;
}

void ChildProcess::kill()
{
    if (!isRunning())
        return;
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(static_cast<pid_t>(pid_), &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == static_cast<pid_t>(pid_)) {
        noteEnd(status);
        return;
    }
    ended_ = true;
    ending_ = QStringLiteral("signal %1").arg(SIGKILL);
}

void ChildProcess::noteEnd(int status)
{
    ended_ = true;
    if (WIFSIGNALED(status))
        ending_ = QStringLiteral("signal %1").arg(WTERMSIG(status));
    else
        ending_ = QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
}

#endif
