// A program started by this one and watched until it ends: the program
// update starts its new program so. Unlike a detached QProcess it tells when
// and how the program has ended.
//
// The program runs in a process group of its own, and end() ends the whole
// group, so that nothing the program itself started runs on. Until
// release(), the program also ends with this process (Linux: its parent-death
// signal is SIGKILL; Windows: a job that ends with its last handle): a new
// program whose hand-over is cut short, by a kill, a crash or a power cut of
// this one, does not run on unconfirmed. A program not released when this
// object goes is ended; a released one runs on.
#pragma once

#include <QString>
#include <QStringList>

class ChildProcess {
public:
    enum class Ending {
        Running,    // started and still running (or never started)
        Exited,     // value(): its exit code
        Signalled,  // value(): the signal that ended it
        Unknown,    // it has ended, how is not known
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` without arguments besides its own path, with exactly
    // the "NAME=value" entries of `environment`. False, with the system's
    // reason in *why, when it could not be started.
    bool start(const QString& program, const QStringList& environment, QString* why);
    // False once it has ended (and before it was started).
    bool isRunning();
    // How it ended; Running while it runs.
    Ending ending() const { return ending_; }
    int value() const { return value_; }
    // Ends it and everything of its process group at once, and waits until
    // it has ended; nothing once it is released.
    void end();
    // It runs on without this process: it no longer ends with it or with
    // this object.
    void release();

    // "SIGSEGV" and the like for the signals a crash or a kill brings; empty
    // for others.
    static QString signalName(int signal);

private:
    void reap();

#ifdef _WIN32
    void* process_ = nullptr;
    void* job_ = nullptr;
#else
    long pid_ = -1;
    bool reaped_ = false;
#endif
    bool started_ = false;
    bool released_ = false;
    Ending ending_ = Ending::Running;
    int value_ = 0;
};
