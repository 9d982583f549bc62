// The process's last-chance crash handler. When the program crashes it first
// stops the scanner as far as that can be done safely (CrashSequence), then
// leaves a report in the current working directory, named after the local
// time of day ("14-03-07-045.dmp"; "14-03-07-045-1.dmp" and so on when that
// name is taken: the report is always a new file, readable by its owner only,
// and never written through a link), tells the user the error code and
// address, and lets the process end.
//
// Linux: a signal handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack (the installing thread's; every other thread that is to
// survive a stack overflow sets up its own, see AlternateSignalStack). It stays
// installed: a crash on a second thread while the first report is written
// waits for that report. Inside a signal handler only async-signal-safe calls
// are allowed, so everything it needs (translated texts, the program's version,
// the time zone offset) is prepared beforehand, the report is plain text (the
// program's version and commit, date and time, signal, code = signal number,
// address, backtrace), the message goes to the standard error stream and,
// when a message program is given, to a message box shown by that separate
// program. Each of these steps runs guarded: a fault inside one (the backtrace
// of an overwritten stack) ends that step alone, the report keeps what it has
// and says where it was cut short, and the user is still told. Afterwards the signal is raised again with its default action, so
// the process still dies by it. Windows: an unhandled-exception filter writing
// a minidump; it leaves the driver object alone.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class CrashHandler
{
public:
    // Called by the handler before anything else, to stop the scanner. It
    // runs inside a signal handler: async-signal-safe calls only (e.g.
    // write() of a stop command to an already open port descriptor).
    using EmergencyStop = void (*)();

    // Installs the handler. Call on the GUI thread once the application object
    // and the translator exist. messageProgram, if not empty, is started with
    // the arguments <title> <text> <details> <code> <address> to show the message
    // box (details holds %1 for the code and %2 for the address). Returns false
    // when the platform refused the handler.
    static bool install(const QString& messageProgram = QString());

    // Takes the current translation and the local UTC offset again, e.g. after
    // a language change. GUI thread only.
    static void refresh();

    // Null removes the function. Safe from any thread.
    static void setEmergencyStop(EmergencyStop stop);

    // Pieces of the report, usable inside the handler.

    // Lower-case hexadecimal without prefix and without leading zeros ("0" for 0).
    static constexpr std::size_t kHexSize = 2 * sizeof(std::uintptr_t) + 1;
    static std::size_t formatHex(std::uintptr_t value, char out[kHexSize]);

    // Milliseconds since local midnight for a UTC time.
    static std::int64_t millisecondsOfDay(std::int64_t utcSeconds, long nanoseconds,
                                          long utcOffsetSeconds);

    // "YYYY-MM-DD HH:MM:SS.mmm +HH:MM": the local date and time of a UTC time
    // (years 0 to 9999) and the offset from UTC.
    static constexpr std::size_t kDateTimeSize = sizeof("0000-00-00 00:00:00.000 +00:00");
    static void formatDateTime(std::int64_t utcSeconds, long nanoseconds, long utcOffsetSeconds,
                               char out[kDateTimeSize]);

    // The commit the program was built from, "unknown" when the build did not know.
    static const char* buildCommit();

    // "HH-MM-SS-mmm.dmp" for a time of day.
    static constexpr std::size_t kReportNameSize = sizeof("00-00-00-000.dmp");
    static void formatReportName(std::int64_t millisecondsOfDay, char out[kReportNameSize]);

    // The name of the attempt'th try at a report name: the name itself for
    // 0, "HH-MM-SS-mmm-N.dmp" for N = 1 .. kReportNameTries - 1.
    static constexpr int kReportNameTries = 100;
    static constexpr std::size_t kNumberedReportNameSize = sizeof("00-00-00-000-99.dmp");
    static void numberReportName(const char name[kReportNameSize], int attempt,
                                 char out[kNumberedReportNameSize]);

#ifndef _WIN32
    // Creates the report for a time of day in the folder open as directoryFd
    // (AT_FDCWD: the working directory) as a new file of mode 0600: a name
    // that exists, a link among them, is never opened but passed over for
    // the next numbered one. Returns the descriptor, with the name used in
    // `name`, or -1 when none could be created (`name` then holds the last
    // one tried). Async-signal-safe.
    static int createReport(int directoryFd, std::int64_t millisecondsOfDay,
                            char name[kNumberedReportNameSize]);
#endif
};
