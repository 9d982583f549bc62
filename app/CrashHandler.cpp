#include "CrashHandler.h"

#include "CrashSequence.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <string>

#ifdef _WIN32
#include <QMessageBox>
#include <QThread>
#include <QTime>

#include <windows.h>
#include <dbghelp.h>
#else
#include <execinfo.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#endif

// The user's message, in the message box's rich text. The texts are looked up
// under "QObject", like every other text of the program's frame.
static const char* const kTitle = QT_TRANSLATE_NOOP("QObject", "程式崩溃");
static const char* const kApology = QT_TRANSLATE_NOOP(
    "QObject", "<FONT size=4><div><b>对于发生的错误，表示诚挚的歉意</b><br/></div>");
static const char* const kDetails =
    QT_TRANSLATE_NOOP("QObject", "<div>错误代码：%1</div><div>错误地址：%2</div></FONT>");

namespace {

std::atomic<CrashHandler::EmergencyStop> g_emergencyStop{nullptr};

}  // namespace

void CrashHandler::setEmergencyStop(EmergencyStop stop)
{
    g_emergencyStop.store(stop);
}

std::size_t CrashHandler::formatHex(std::uintptr_t value, char out[kHexSize])
{
    static const char kDigits[] = "0123456789abcdef";
    char reversed[kHexSize];
    std::size_t count = 0;
    do {
        reversed[count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    out[count] = '\0';
    return count;
}

std::int64_t CrashHandler::millisecondsOfDay(std::int64_t utcSeconds, long nanoseconds,
                                             long utcOffsetSeconds)
{
    constexpr std::int64_t kDay = 86400;
    const std::int64_t seconds = ((utcSeconds + utcOffsetSeconds) % kDay + kDay) % kDay;
    return seconds * 1000 + nanoseconds / 1000000;
}

namespace {

// Writes value as `digits` decimal digits, with leading zeros.
char* putDigits(char* out, long value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

}  // namespace

void CrashHandler::formatDateTime(std::int64_t utcSeconds, long nanoseconds, long utcOffsetSeconds,
                                  char out[kDateTimeSize])
{
    constexpr std::int64_t kDay = 86400;
    const std::int64_t local = utcSeconds + utcOffsetSeconds;
    const std::int64_t days = (local >= 0 ? local : local - (kDay - 1)) / kDay;
    const std::int64_t secondOfDay = local - days * kDay;
    // Days since 1970-01-01 to the civil date (proleptic Gregorian calendar),
    // counted in 400-year eras that begin on 1 March.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const long day = long(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const long month = long(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    const long year = long(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    const long offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;

    char* at = putDigits(out, year < 0 ? 0 : year % 10000, 4);
    *at++ = '-';
    at = putDigits(at, month, 2);
    *at++ = '-';
    at = putDigits(at, day, 2);
    *at++ = ' ';
    at = putDigits(at, long(secondOfDay / 3600), 2);
    *at++ = ':';
    at = putDigits(at, long(secondOfDay / 60 % 60), 2);
    *at++ = ':';
    at = putDigits(at, long(secondOfDay % 60), 2);
    *at++ = '.';
    at = putDigits(at, nanoseconds / 1000000 % 1000, 3);
    *at++ = ' ';
    *at++ = utcOffsetSeconds < 0 ? '-' : '+';
    at = putDigits(at, offset / 3600 % 100, 2);
    *at++ = ':';
    at = putDigits(at, offset / 60 % 60, 2);
    *at = '\0';
}

const char* CrashHandler::buildCommit()
{
#ifdef ORVILUNE_BUILD_COMMIT
    return ORVILUNE_BUILD_COMMIT;
#else
    return "unknown";
#endif
}

void CrashHandler::formatReportName(std::int64_t ms, char out[kReportNameSize])
{
    const int fields[4] = {int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                           int(ms % 1000)};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            out[at++] = '-';
        if (i == 3)
            out[at++] = char('0' + fields[i] / 100);
        out[at++] = char('0' + fields[i] / 10 % 10);
        out[at++] = char('0' + fields[i] % 10);
    }
    for (const char c : {'.', 'd', 'm', 'p', '\0'})
        out[at++] = c;
}

void CrashHandler::numberReportName(const char name[kReportNameSize], int attempt,
                                    char out[kNumberedReportNameSize])
{
    constexpr std::size_t kStem = sizeof("00-00-00-000") - 1;
    std::size_t at = 0;
    for (; at < kStem; ++at)
        out[at] = name[at];
    if (attempt > 0) {
        out[at++] = '-';
        if (attempt >= 10)
            out[at++] = char('0' + attempt / 10 % 10);
        out[at++] = char('0' + attempt % 10);
    }
    for (std::size_t i = kStem; name[i] != '\0'; ++i)
        out[at++] = name[i];
    out[at] = '\0';
}

#ifdef _WIN32

// ------------------------------------------------------------------ Windows

namespace {

QString messageText(const QString& code, const QString& address)
{
    return QObject::tr(kApology) + QObject::tr(kDetails).arg(code, address);
}

// The filter's steps. The stop goes out first; the driver is left alone
// afterwards: the crashed thread may hold its port or serial lock (a crash
// inside a wait for data or a write), and shutting it down would wait for
// them for ever instead of letting the process end.
class FilterSteps : public CrashSequence::Steps {
public:
    explicit FilterSteps(EXCEPTION_POINTERS* info) : info_(info) {}

    void stopScanner() override
    {
        if (CrashHandler::EmergencyStop stop = g_emergencyStop.load())
            stop();
    }

    // Always a new file: a name that exists (a link planted there among
    // them) is passed over for the next numbered one.
    void writeReport() override
    {
        const QByteArray base =
            (QTime::currentTime().toString(QStringLiteral("hh-mm-ss-zzz")) + ".dmp").toLatin1();
        HANDLE file = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < CrashHandler::kReportNameTries; ++attempt) {
            char name[CrashHandler::kNumberedReportNameSize];
            CrashHandler::numberReportName(base.constData(), attempt, name);
            const QString wide = QString::fromLatin1(name);
            file = CreateFileW(reinterpret_cast<LPCWSTR>(wide.utf16()), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (file == INVALID_HANDLE_VALUE)
            return;
        MINIDUMP_EXCEPTION_INFORMATION exception;
        exception.ThreadId = GetCurrentThreadId();
        exception.ExceptionPointers = info_;
        exception.ClientPointers = TRUE;
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception,
                          nullptr, nullptr);
        CloseHandle(file);
    }

    // Widgets belong to the GUI thread; a crash elsewhere gets the system's box.
    void tellUser() override
    {
        const QString code = QString::number(quint32(info_->ExceptionRecord->ExceptionCode), 16);
        const QString address = QString::number(quintptr(info_->ExceptionRecord->ExceptionAddress), 16);
        const QString text = messageText(code, address);
        const QString title = QObject::tr(kTitle);
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
            return;
        }
        MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.utf16()), reinterpret_cast<LPCWSTR>(title.utf16()),
                    MB_OK | MB_ICONERROR);
    }

private:
    EXCEPTION_POINTERS* info_;
};

}  // namespace

LONG WINAPI crashHandler(EXCEPTION_POINTERS* info)
{
    FilterSteps steps(info);
    CrashSequence::run(steps);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool CrashHandler::install(const QString&)
{
    SetUnhandledExceptionFilter(crashHandler);
    return true;
}

void CrashHandler::refresh() {}

#else

// -------------------------------------------------------------------- POSIX

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs from the program, prepared on the GUI thread.
// A set is never changed or freed once published: the handler may be reading
// it on another thread. Older sets stay reachable through `previous`.
struct CrashTexts {
    const CrashTexts* previous = nullptr;
    std::string messageProgram;  // empty: no message box
    std::string version;         // the application's version
    // Arguments of the message program: the message box's rich texts.
    std::string title;
    std::string apology;
    std::string details;
    // The same message as plain text for the standard error stream: head, then
    // the details split around their placeholders (1 = code, 2 = address).
    std::string plainHead;
    std::string plainPieces[3];
    int placeholders[2] = {0, 0};
    int placeholderCount = 0;
};

std::atomic<const CrashTexts*> g_texts{nullptr};
std::atomic<long> g_utcOffset{0};
std::atomic<long> g_reportingThread{0};

// A fault inside one of the handler's own steps (the unwinder following a
// broken stack, a stop through a damaged driver) comes back to the handler on
// the same thread; while a step runs guarded, it ends that step instead of the
// process. Only the reporting thread uses these.
sigjmp_buf g_stepRecovery;
std::atomic<bool> g_stepGuarded{false};

alignas(16) char g_altStack[256 * 1024];

// ---- async-signal-safe helpers

long currentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text)
{
    std::size_t size = 0;
    while (text[size] != '\0')
        ++size;
    writeAll(fd, text, size);
}

void writeText(int fd, const std::string& text)
{
    writeAll(fd, text.data(), text.size());
}

void writeDecimal(int fd, long value)
{
    char digits[24];
    std::size_t at = sizeof(digits);
    const bool negative = value < 0;
    unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value)
                                  : static_cast<unsigned long>(value);
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        digits[--at] = '-';
    writeAll(fd, digits + at, sizeof(digits) - at);
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// The faulting instruction, when the platform tells it.
bool instructionAddress(void* context, std::uintptr_t* address)
{
    if (!context)
        return false;
#if defined(__linux__) && defined(__x86_64__)
    *address = static_cast<std::uintptr_t>(
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    return true;
#elif defined(__linux__) && defined(__aarch64__)
    *address = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
    return true;
#else
    (void)address;
    return false;
#endif
}

// The build the report belongs to and when the crash happened.
void writeIdentity(int fd, const CrashTexts* texts, const timespec& now, long utcOffset)
{
    writeText(fd, "version: ");
    writeText(fd, texts && !texts->version.empty() ? texts->version.c_str() : "unknown");
    writeText(fd, "\ncommit: ");
    writeText(fd, CrashHandler::buildCommit());
    char dateTime[CrashHandler::kDateTimeSize];
    CrashHandler::formatDateTime(now.tv_sec, now.tv_nsec, utcOffset, dateTime);
    writeText(fd, "\ntime: ");
    writeText(fd, dateTime);
    writeText(fd, "\n");
}

// Creates the report and writes everything but the backtrace. *fd gets the
// open descriptor as soon as there is one (-1 when it could not be created),
// so that a fault further on leaves it to the caller; `name` gets its name,
// or the last name tried.
void startReport(int sig, const siginfo_t* info, void* context, const char* code, const char* address,
                 const CrashTexts* texts, char name[CrashHandler::kNumberedReportNameSize], int* fdOut)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long utcOffset = g_utcOffset.load();
    const int fd = CrashHandler::createReport(
        AT_FDCWD, CrashHandler::millisecondsOfDay(now.tv_sec, now.tv_nsec, utcOffset), name);
    *fdOut = fd;
    if (fd < 0)
        return;
    writeText(fd, "Orvilune crash report\n");
    writeIdentity(fd, texts, now, utcOffset);
    writeText(fd, "signal: ");
    writeDecimal(fd, sig);
    writeText(fd, " (");
    writeText(fd, signalName(sig));
    writeText(fd, ")\ncode: ");
    writeText(fd, code);
    writeText(fd, "\naddress: ");
    writeText(fd, address);
    writeText(fd, "\nsignal origin: ");
    writeDecimal(fd, info ? info->si_code : 0);
    std::uintptr_t instruction = 0;
    if (instructionAddress(context, &instruction)) {
        char hex[CrashHandler::kHexSize];
        CrashHandler::formatHex(instruction, hex);
        writeText(fd, "\ninstruction: ");
        writeText(fd, hex);
    }
    writeText(fd, "\nthread: ");
    writeDecimal(fd, currentThreadId());
    writeText(fd, "\n");
}

void writeBacktrace(int fd)
{
    writeText(fd, "backtrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
}

// What a fault inside the handler's own step `what` left of the report.
void markCutShort(int fd, const char* what, int sig)
{
    writeText(fd, "\n[report cut short: signal ");
    writeDecimal(fd, sig);
    writeText(fd, " (");
    writeText(fd, signalName(sig));
    writeText(fd, ") inside the ");
    writeText(fd, what);
    writeText(fd, "]\n");
}

void tellWhereTheReportIs(bool created, const char* name)
{
    if (!created) {
        writeText(STDERR_FILENO, "Orvilune: the crash report ");
        writeText(STDERR_FILENO, name);
        writeText(STDERR_FILENO, " could not be created\n");
        return;
    }
    writeText(STDERR_FILENO, "Orvilune: crash report ");
    writeText(STDERR_FILENO, name);
    writeText(STDERR_FILENO, "\n");
}

void writeMessage(const CrashTexts* texts, const char* code, const char* address)
{
    if (!texts)
        return;
    writeText(STDERR_FILENO, texts->plainHead);
    for (int i = 0; i <= texts->placeholderCount; ++i) {
        writeText(STDERR_FILENO, texts->plainPieces[i]);
        if (i < texts->placeholderCount)
            writeText(STDERR_FILENO, texts->placeholders[i] == 1 ? code : address);
    }
}

// The message program gets none of the crashed process's files but the
// standard streams, so the scanner's port closes with this process.
void closeInheritedFiles()
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
}

// Starts the message program and does not wait for it: the user may read the
// message long after this process has gone. vfork, not fork: fork runs the
// process's fork handlers and takes the allocator's locks, which a crash
// inside the allocator may still hold.
void showMessage(const CrashTexts* texts, char* code, char* address)
{
    if (!texts || texts->messageProgram.empty())
        return;
    char* argv[] = {const_cast<char*>(texts->messageProgram.c_str()),
                    const_cast<char*>(texts->title.c_str()),
                    const_cast<char*>(texts->apology.c_str()),
                    const_cast<char*>(texts->details.c_str()),
                    code,
                    address,
                    nullptr};
    const pid_t child = vfork();
    if (child == 0) {
        closeInheritedFiles();
        execve(argv[0], argv, environ);
        _exit(127);
    }
}

[[noreturn]] void dieBy(int sig)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(sig, &standard, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig);
    _exit(128 + sig);
}

class HandlerSteps;

// Runs one of the handler's own steps with the crash signals let through: a
// fault inside it comes back here (crashHandler) and ends the step alone.
// Returns 0, or the signal that cut the step short. The signal mask is the
// handler's again afterwards, either way.
int runGuarded(void (*step)(HandlerSteps&), HandlerSteps& steps)
{
    const int fault = sigsetjmp(g_stepRecovery, 1);
    if (fault != 0) {
        g_stepGuarded.store(false);
        return fault;
    }
    sigset_t crashSignals;
    sigemptyset(&crashSignals);
    for (const int sig : kSignals)
        sigaddset(&crashSignals, sig);
    sigset_t handlerMask;
    sigprocmask(SIG_UNBLOCK, &crashSignals, &handlerMask);
    g_stepGuarded.store(true);
    step(steps);
    g_stepGuarded.store(false);
    sigprocmask(SIG_SETMASK, &handlerMask, nullptr);
    return 0;
}

// The handler's steps, inside the signal handler. Each runs guarded, so that
// a fault inside one (the backtrace of an overwritten stack, say) neither
// skips the others nor keeps the user from being told.
class HandlerSteps : public CrashSequence::Steps {
public:
    HandlerSteps(int sig, siginfo_t* info, void* context, const CrashTexts* texts)
        : sig_(sig), info_(info), context_(context), texts_(texts)
    {
        // Only a fault that the system raised has an address; a signal sent
        // by a process (abort(), kill) carries the sender there instead.
        const std::uintptr_t faultAddress =
            info && info->si_code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
        CrashHandler::formatHex(static_cast<std::uintptr_t>(sig), code_);
        CrashHandler::formatHex(faultAddress, address_);
    }

    void stopScanner() override
    {
        stopFault_ = runGuarded([](HandlerSteps&) {
            if (CrashHandler::EmergencyStop stop = g_emergencyStop.load())
                stop();
        }, *this);
    }

    // What was written stays; a fault cuts the rest and says so.
    void writeReport() override
    {
        int fault = runGuarded([](HandlerSteps& self) {
            startReport(self.sig_, self.info_, self.context_, self.code_, self.address_, self.texts_, self.report_,
                        &self.reportFd_);
        }, *this);
        if (reportFd_ < 0)
            return;
        if (fault != 0) {
            markCutShort(reportFd_, "report", fault);
        } else {
            if (stopFault_ != 0)
                markCutShort(reportFd_, "emergency stop", stopFault_);
            fault = runGuarded([](HandlerSteps& self) { writeBacktrace(self.reportFd_); }, *this);
            if (fault != 0)
                markCutShort(reportFd_, "backtrace", fault);
        }
        close(reportFd_);
        reported_ = true;
    }

    // The message program comes last: under AddressSanitizer this process
    // does not survive what vfork leaves behind.
    void tellUser() override
    {
        runGuarded([](HandlerSteps& self) { tellWhereTheReportIs(self.reported_, self.report_); }, *this);
        runGuarded([](HandlerSteps& self) { writeMessage(self.texts_, self.code_, self.address_); }, *this);
        runGuarded([](HandlerSteps& self) { showMessage(self.texts_, self.code_, self.address_); }, *this);
    }

private:
    int sig_;
    siginfo_t* info_;
    void* context_;
    const CrashTexts* texts_;
    char code_[CrashHandler::kHexSize];
    char address_[CrashHandler::kHexSize];
    char report_[CrashHandler::kNumberedReportNameSize] = {};
    int reportFd_ = -1;
    int stopFault_ = 0;
    bool reported_ = false;
};

void crashHandler(int sig, siginfo_t* info, void* context)
{
    // One report per process. A second crash on the same thread (inside this
    // handler) ends the step it came from when that step runs guarded, else the
    // process at once; one on another thread waits a little for the first
    // report to be finished.
    const long self = currentThreadId();
    long owner = 0;
    if (!g_reportingThread.compare_exchange_strong(owner, self)) {
        if (owner == self && g_stepGuarded.load())
            siglongjmp(g_stepRecovery, sig);
        if (owner != self) {
            timespec pause{10, 0};
            while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
        dieBy(sig);
    }

    const int savedErrno = errno;
    HandlerSteps steps(sig, info, context, g_texts.load());
    CrashSequence::run(steps);
    errno = savedErrno;
    dieBy(sig);
}

// ---- preparation, on the GUI thread

QString plainText(QString html)
{
    static const QRegularExpression lineEnds(QStringLiteral("<br\\s*/?>|</div>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blankLines(QStringLiteral("\n+"));
    html.replace(lineEnds, QStringLiteral("\n"));
    html.remove(tags);
    html.replace(blankLines, QStringLiteral("\n"));
    if (!html.endsWith(QLatin1Char('\n')))
        html += QLatin1Char('\n');
    return html;
}

void splitDetails(const QString& details, CrashTexts* texts)
{
    static const QRegularExpression placeholder(QStringLiteral("%([12])"));
    int from = 0;
    auto matches = placeholder.globalMatch(details);
    while (matches.hasNext() && texts->placeholderCount < 2) {
        const QRegularExpressionMatch match = matches.next();
        texts->plainPieces[texts->placeholderCount] =
            details.mid(from, match.capturedStart() - from).toStdString();
        texts->placeholders[texts->placeholderCount] = match.captured(1).toInt();
        ++texts->placeholderCount;
        from = match.capturedEnd();
    }
    texts->plainPieces[texts->placeholderCount] = details.mid(from).toStdString();
}

void publishTexts(const std::string& messageProgram)
{
    auto* texts = new CrashTexts;
    texts->previous = g_texts.load();
    texts->messageProgram = messageProgram;
    texts->version = QCoreApplication::applicationVersion().toStdString();
    const QString title = QObject::tr(kTitle);
    const QString apology = QObject::tr(kApology);
    const QString details = QObject::tr(kDetails);
    texts->title = title.toStdString();
    texts->apology = apology.toStdString();
    texts->details = details.toStdString();
    texts->plainHead = (title + QLatin1Char('\n') + plainText(apology)).toStdString();
    splitDetails(plainText(details), texts);
    g_texts.store(texts);
}

void takeUtcOffset()
{
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        g_utcOffset.store(local.tm_gmtoff);
}

void useAlternateStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;  // this thread has one already
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    sigaltstack(&stack, nullptr);
}

}  // namespace

int CrashHandler::createReport(int directoryFd, std::int64_t millisecondsOfDay,
                               char name[kNumberedReportNameSize])
{
    char base[kReportNameSize];
    formatReportName(millisecondsOfDay, base);
    for (int attempt = 0; attempt < kReportNameTries;) {
        numberReportName(base, attempt, name);
        // O_EXCL refuses any existing name, a link too, wherever it points.
        const int fd =
            openat(directoryFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != EEXIST)
            return -1;
        ++attempt;
    }
    return -1;
}

void CrashHandler::refresh()
{
    const CrashTexts* current = g_texts.load();
    publishTexts(current ? current->messageProgram : std::string());
    takeUtcOffset();
}

bool CrashHandler::install(const QString& messageProgram)
{
    publishTexts(QFile::encodeName(messageProgram).toStdString());
    takeUtcOffset();

    // The first backtrace() loads the unwinder, which allocates; do it now.
    void* frames[4];
    backtrace(frames, 4);

    // A stack overflow leaves no room for the handler on the faulting stack.
    useAlternateStack();

    // Not reset after the first signal: a second thread that crashes while
    // the first report is written must wait for it, not end the process at
    // once (the handler lets only the first crash report).
    struct sigaction action {};
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    bool installed = true;
    for (const int sig : kSignals)
        installed = sigaction(sig, &action, nullptr) == 0 && installed;
    return installed;
}

#endif
