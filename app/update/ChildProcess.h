// A program started by this one and watched until it ends: the program
// update starts its new program so. Unlike a detached QProcess it tells when
// the program has ended; unlike an attached one it does not end the program
// when this object or this process goes.
#pragma once

#include <QString>
#include <QStringList>

class ChildProcess {
public:
    ChildProcess() = default;
    // A program that still runs is left running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` without arguments besides its own path, with exactly
    // the "NAME=value" entries of `environment`. False, with the reason in
    // *why, when it could not be started.
    bool start(const QString& program, const QStringList& environment, QString* why);
    // False once it has ended (and before it was started).
    bool isRunning();
    // How it ended, e.g. "exit code 0" or "signal 11"; empty while it runs.
    QString howItEnded() const { return ending_; }
    // Ends it at once and waits until it has ended.
    void kill();

private:
    void noteEnd(int status);

#ifdef _WIN32
    void* process_ = nullptr;
#else
    long pid_ = -1;
#endif
    bool started_ = false;
    bool ended_ = false;
    QString ending_;
};
