/*
 * Forks a child that turns into wine with its output on a pipe, gathers that output while the
 * child runs, and afterwards picks "key=value" lines out of the text. run() takes turns between
 * draining the pipe and asking whether the child has ended, so a program that prints a lot does
 * not stall on a full pipe. number() builds on value(), and value() on values(), so all three read
 * a line the same way.
 */
#include "WineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

std::string wineProgram() {
    const char* wine = std::getenv("ORVILUNE_WINE");
    return wine != nullptr && *wine != '\0' ? wine : "wine";
}

// In the child: never returns.
[[noreturn]] void startChild(const std::string& program, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment, int outputFd) {
    // Makes the child leader of its own process group, so that kill(-pid) in run() reaches wine's
    // children but not the test.
    setpgid(0, 0);
    // A test that is killed (ctest's time-out) takes its wine process along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The copies made by dup2 lose close-on-exec, so they survive execvp while the original pipe
    // ends close there.
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const std::string wine = wineProgram();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(wine.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed; run() then reports started with exit code 127. _exit skips
    // the exit handlers and stdio buffers inherited from the test.
    _exit(127);
}

// Needs a non-blocking descriptor: otherwise read would wait as long as any process holds the
// write end open.
void readAvailable(int fd, std::string& out) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // nothing more now, or closed
    }
}

}  // namespace

std::vector<std::string> WineResult::values(const std::string& key) const {
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    const std::string prefix = key + "=";
    while (std::getline(lines, line)) {
        // A line ending in CR LF would otherwise leave "0\r", which number() rejects.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The "=" in the prefix keeps key "p" from matching "points=400".
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

std::string WineResult::value(const std::string& key) const {
    const auto found = values(key);
    return found.empty() ? std::string() : found.back();
}

long long WineResult::number(const std::string& key, long long missing) const {
    const std::string text = value(key);
    if (text.empty()) return missing;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // Trailing text makes the whole value count as missing: "12x" stops the parse at "x".
    return *end == '\0' ? parsed : missing;
}

WineProcess::WineProcess(std::string program, std::map<std::string, std::string> environment)
    : program_(std::move(program)), environment_(std::move(environment)) {}

WineResult WineProcess::run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) const {
    WineResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) startChild(program_, arguments, environment_, fds[1]);
    result.started = true;
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + limit;
    int status = 0;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        poll(&p, 1, 50);
        readAvailable(fds[0], result.output);
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (Clock::now() >= deadline) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    // Picks up what the child wrote between the last drain and its exit.
    readAvailable(fds[0], result.output);
    close(fds[0]);
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}
