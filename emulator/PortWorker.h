// The I/O thread on the pty master: records every byte the program sends,
// hands it to the protocol handler and writes what is to be sent without
// blocking, so that a program that does not read never stalls the recording.
#pragma once

#include "ProtocolHandler.h"
#include "PseudoTerminal.h"
#include "ScannerEmulator.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace emulator {

class PortWorker {
public:
    using Clock = std::chrono::steady_clock;

    PortWorker(PseudoTerminal& pty, ProtocolHandler& handler);
    ~PortWorker();

    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    // Starts the thread on the pty's master; the pty must be open.
    bool start(std::string* error);
    // Ends the thread and waits for it; the pty stays open.
    void stop();

    // Queues bytes for the program; dropped when no thread runs.
    void send(const std::vector<uint8_t>& bytes);
    // Closes the pty (the program sees a hang-up) and ends the thread; returns
    // when that is done.
    void hangUp();

    std::vector<ReceivedByte> receivedLog() const;
    std::vector<uint8_t> received() const;
    void clearReceived();
    bool waitForReceived(size_t count, std::chrono::milliseconds timeout) const;

private:
    void run(int masterFd);
    // One pass of the loop; false when the thread is to end.
    bool step(int masterFd);
    bool readAvailable(int masterFd);
    // Queues and sends the handler's output; false once the line is gone.
    bool apply(const LinkOutput& output, int masterFd);
    bool flushLocked(int masterFd);
    void hangUpNow(int masterFd);
    int pollTimeoutMs() const;
    void wake();

    PseudoTerminal& pty_;
    ProtocolHandler& handler_;
    std::thread thread_;

    mutable std::mutex controlMutex_;
    std::condition_variable controlCv_;
    int wakeFd_ = -1;
    bool threadActive_ = false;
    bool stopRequested_ = false;
    bool hangUpRequested_ = false;
    bool hungUp_ = false;
    std::vector<uint8_t> outQueue_;

    mutable std::mutex logMutex_;
    mutable std::condition_variable logCv_;
    std::vector<ReceivedByte> log_;
};

}  // namespace emulator
