// The order of the crash handler's steps, the same on every platform: the
// scanner is stopped before anything else, since any later step may block
// for good (a full error stream, a slow disk, a message the user leaves
// open); then the report; then the user is told. The driver object itself is
// left alone: the crashed thread may hold its locks, and the stop has been
// sent already. Every step may run inside a signal handler.
#pragma once

class CrashSequence {
public:
    class Steps {
    public:
        virtual void stopScanner() = 0;
        virtual void writeReport() = 0;
        virtual void tellUser() = 0;

    protected:
        ~Steps() = default;
    };

    static void run(Steps& steps);
};
