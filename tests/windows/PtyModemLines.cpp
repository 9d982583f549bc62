// LD_PRELOAD helper for the Windows tests under wine: a pseudo-terminal has no
// modem lines, so the kernel refuses TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC on it,
// and wine then fails WaitCommEvent, EscapeCommFunction and
// GetCommModemStatus. This keeps the lines in memory for pty slaves instead.
// When ORVILUNE_MODEM_LOG names a file, every DTR change a program asks for is
// appended there as "<CLOCK_MONOTONIC ns> <0|1>", so that a test can tell where
// the line was when the scanner stand-in received a byte.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

constexpr int kMaxDescriptors = 4096;
// Lines a freshly opened port shows: the program's outputs raised, the
// peer's outputs present.
constexpr int kInitialLines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;

std::atomic<int> g_lines[kMaxDescriptors];
std::atomic<bool> g_known[kMaxDescriptors];

// Unix98 pty slaves have majors 136 to 143.
bool isPtySlave(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned int major = major(info.st_rdev);
    return major >= 136 && major <= 143;
}

void logDtr(int level) {
    const char* path = std::getenv("ORVILUNE_MODEM_LOG");
    if (path == nullptr || *path == '\0') return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int size = std::snprintf(line, sizeof line, "%lld %d\n",
                                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, level);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!write(fd, line, static_cast<size_t>(size));
    close(fd);
}

int emulate(int fd, unsigned long request, int* argument) {
    if (!g_known[fd].exchange(true)) g_lines[fd] = kInitialLines;
    const int before = g_lines[fd];
    int after = before;
    // A program sets only its own outputs; the peer's lines stay.
    const int outputs = *argument & kOutputs;
    switch (request) {
    case TIOCMGET: *argument = before; return 0;
    case TIOCMSET: after = (before & ~kOutputs) | outputs; break;
    case TIOCMBIS: after = before | outputs; break;
    case TIOCMBIC: after = before & ~outputs; break;
    default: errno = ENOTTY; return -1;
    }
    g_lines[fd] = after;
    const bool dtrTouched = request == TIOCMSET || (*argument & TIOCM_DTR) != 0;
    if (dtrTouched) logDtr((after & TIOCM_DTR) != 0 ? 1 : 0);
    return 0;
}

bool isModemRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    const int result = real(fd, request, argument);
    if (result == 0 || errno != ENOTTY || !isModemRequest(request) || fd < 0 ||
        fd >= kMaxDescriptors || argument == nullptr || !isPtySlave(fd)) {
        return result;
    }
    return emulate(fd, request, static_cast<int*>(argument));
}
