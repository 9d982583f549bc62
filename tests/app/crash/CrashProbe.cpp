// Installs the crash handler and crashes on purpose.
//   crash_probe <kind> <zh|en> <message program|-> <stop mark file>
// kinds: segv (write to 0xbad0), segv-thread (the same on another thread),
// segv-two-threads (the main thread, and 50 ms later a second thread, while
// the emergency stop of the first crash takes 300 ms), overflow (endless
// recursion), overflow-scan-thread and overflow-worker (the same on the
// driver's scan thread, scanning the emulator, or on the acquisition worker),
// overwritten-stack (a fault after the caller's saved frame pointer was
// overwritten: the backtrace faults too), jump-to-null-page (a thread that
// sat in poll() jumps to address 0x10: so does the backtrace), fpe, ill, bus
// (raised), abort (abort()), segv-links and segv-files (segv
// after taking every report name of the next few seconds in the working
// directory: with links to "victim.txt", or with files holding "taken\n"),
// segv-full-error-stream (the fourth argument is then the scanner's port:
// the program scans it, its error stream becomes a full pipe that nobody
// reads, and it crashes; the emergency stop is the driver's own).
// The application's version is kProbeVersion.
#include "AppResources.h"
#include "CrashHandler.h"
#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "ScannerEmulator.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const char* const kProbeVersion = "9.8.7";

char g_stopMark[4096];
bool g_slowStop = false;

// What a real emergency stop would do with the port: one write to a descriptor.
// A slow one takes 300 ms first, as a stop frame to a port that is full could.
void markStopped()
{
    if (g_slowStop) {
        timespec pause{0, 300 * 1000 * 1000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    const int fd = open(g_stopMark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    static const char kText[] = "stopped\n";
    if (write(fd, kText, sizeof(kText) - 1) < 0) {
    }
    close(fd);
}

void writeToBadAddress()
{
    *reinterpret_cast<volatile int*>(std::uintptr_t{0xbad0}) = 1;
}

// Takes the report names of the next five seconds, as someone sharing the
// working directory could.
void takeReportNames(bool withLinks)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const std::int64_t start = CrashHandler::millisecondsOfDay(now.tv_sec, now.tv_nsec, local.tm_gmtoff);
    for (std::int64_t ms = start; ms < start + 5000; ++ms) {
        char name[CrashHandler::kReportNameSize];
        CrashHandler::formatReportName(ms % (24 * 3600 * 1000), name);
        if (withLinks) {
            if (symlink("victim.txt", name) != 0)
                std::abort();
            continue;
        }
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        static const char kTaken[] = "taken\n";
        if (fd < 0 || write(fd, kTaken, sizeof(kTaken) - 1) != sizeof(kTaken) - 1)
            std::abort();
        close(fd);
    }
}

// A runaway copy has overwritten the caller's saved frame pointer, and then
// the function faults: the unwinder finds the caller's frame at the first
// page, and reading it faults too.
__attribute__((noinline, optimize("no-omit-frame-pointer"))) int faultWithOverwrittenStack(volatile int* at)
{
    volatile char buffer[16];
    buffer[0] = 1;
#if defined(__x86_64__)
    asm volatile("movq $16, (%%rbp)" ::: "memory");
#elif defined(__aarch64__)
    asm volatile("str %0, [x29]" ::"r"(16L) : "memory");
#endif
    *at = 1;
    return buffer[0];
}

__attribute__((noinline, optimize("no-omit-frame-pointer"))) int callFaultWithOverwrittenStack()
{
    return faultWithOverwrittenStack(reinterpret_cast<volatile int*>(std::uintptr_t{0xbad0})) + 1;
}

// A thread that sat in poll() calls through a pointer into the null page.
void jumpToNullPageAfterPoll()
{
    poll(nullptr, 0, 20);
    void (*volatile nowhere)() = reinterpret_cast<void (*)()>(std::uintptr_t{0x10});
    nowhere();
}

int recurse(volatile int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth == -1)  // never: keeps the recursion from being turned into a loop
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

// The scan thread's port fails under it (the emulator hangs up) and its
// error callback recurses, on the scan thread.
[[noreturn]] void overflowOnScanThread()
{
    emulator::ScannerEmulator scanner;
    kalmero::KalmeroDriver driver;
    if (!scanner.start() || driver.connect(scanner.portPath().c_str(), 230400, false) != 0)
        std::_Exit(6);
    driver.setScanErrorCallback([] { recurse(0); });
    if (driver.startScan(false, 2000) != 0)
        std::_Exit(7);
    scanner.hangUp();
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(8);
}

// Fills a pipe that nobody reads and makes it the error stream: the next
// write there blocks for good.
void blockTheErrorStream()
{
    int ends[2];
    if (pipe(ends) != 0)
        std::_Exit(9);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    static const char kBlock[512] = {};
    while (write(ends[1], kBlock, sizeof(kBlock)) > 0) {
    }
    while (write(ends[1], kBlock, 1) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
    if (dup2(ends[1], STDERR_FILENO) < 0)
        std::_Exit(10);
}

[[noreturn]] void segvWhileScanningWithAFullErrorStream(const char* port)
{
    kalmero::KalmeroDriver driver;
    if (driver.connect(port, 230400, false) != 0)
        std::_Exit(6);
    if (driver.startScan(false, 2000) != 0)
        std::_Exit(7);
    blockTheErrorStream();
    writeToBadAddress();
    std::_Exit(8);
}

[[noreturn]] void overflowOnWorker()
{
    MainInterfaceThread worker;
    worker.moveToThread(&worker);
    worker.start();
    while (!worker.isStarted())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QMetaObject::invokeMethod(&worker, [] { recurse(0); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(8);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 5)
        return 2;
    const char* kind = argv[1];
    std::strncpy(g_stopMark, argv[4], sizeof(g_stopMark) - 1);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProbeVersion));
    QTranslator english;
    if (std::strcmp(argv[2], "en") == 0) {
        initAppResources();
        if (!english.load(":/english.qm") || !QCoreApplication::installTranslator(&english))
            return 3;
    }
    const QString messageProgram =
        std::strcmp(argv[3], "-") == 0 ? QString() : QString::fromLocal8Bit(argv[3]);
    if (!CrashHandler::install(messageProgram))
        return 4;
    const bool scanning = std::strcmp(kind, "segv-full-error-stream") == 0;
    CrashHandler::setEmergencyStop(scanning ? &kalmero::KalmeroDriver::emergencyStop : markStopped);

    if (scanning) {
        segvWhileScanningWithAFullErrorStream(argv[4]);
    } else if (std::strcmp(kind, "segv") == 0) {
        writeToBadAddress();
    } else if (std::strcmp(kind, "segv-links") == 0 || std::strcmp(kind, "segv-files") == 0) {
        takeReportNames(std::strcmp(kind, "segv-links") == 0);
        writeToBadAddress();
    } else if (std::strcmp(kind, "segv-thread") == 0) {
        std::thread(writeToBadAddress).join();
    } else if (std::strcmp(kind, "segv-two-threads") == 0) {
        g_slowStop = true;
        std::thread second([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            writeToBadAddress();
        });
        writeToBadAddress();
        second.join();
    } else if (std::strcmp(kind, "overflow-scan-thread") == 0) {
        overflowOnScanThread();
    } else if (std::strcmp(kind, "overflow-worker") == 0) {
        overflowOnWorker();
    } else if (std::strcmp(kind, "overwritten-stack") == 0) {
        return callFaultWithOverwrittenStack();
    } else if (std::strcmp(kind, "jump-to-null-page") == 0) {
        std::thread(jumpToNullPageAfterPoll).join();
    } else if (std::strcmp(kind, "overflow") == 0) {
        return recurse(0);
    } else if (std::strcmp(kind, "fpe") == 0) {
        std::raise(SIGFPE);
    } else if (std::strcmp(kind, "ill") == 0) {
        std::raise(SIGILL);
    } else if (std::strcmp(kind, "bus") == 0) {
        std::raise(SIGBUS);
    } else if (std::strcmp(kind, "abort") == 0) {
        std::abort();
    }
    return 5;
}
