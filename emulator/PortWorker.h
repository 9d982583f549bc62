// The I/O thread on the pty master: records every byte the program sends,
// hands it to the protocol handler and writes what is to be sent without
// blocking, so that a program that does not read never stalls the recording.
// While the handler asks for it (a bootloader with Options::pacedBootloaders
// owns the line), bytes are taken off the pty and put on it no faster than
// the line carries them.
#pragma once

#include "LinePacer.h"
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
    // Bytes written to the program since start().
    uint64_t bytesSent() const;
    bool waitForReceived(size_t count, std::chrono::milliseconds timeout) const;

private:
    void run(int masterFd);
    // One pass of the loop; false when the thread is to end.
    bool step(int masterFd);
    bool readAvailable(int masterFd);
    // Only the bytes the line has carried by now; false once the line is gone.
    bool readPaced(int masterFd);
    bool takeIn(const uint8_t* bytes, size_t count, int masterFd);
    // Queues and sends the handler's output; false once the line is gone.
    bool apply(const LinkOutput& output, int masterFd);
    bool flushLocked(int masterFd);
    void hangUpNow(int masterFd);
    // Bytes the program has sent that are not taken yet.
    size_t queuedInput() const;
    // How long the next poll may sleep.
    std::chrono::nanoseconds pollTimeout() const;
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
    uint64_t bytesSent_ = 0;

    // I/O thread only (the transmit side under controlMutex_ as well).
    bool paced_ = false;
    bool sendBlocked_ = false;  // the program left the pty full; wait for room
    LinePacer receivePacer_;
    LinePacer sendPacer_;

    mutable std::mutex logMutex_;
    mutable std::condition_variable logCv_;
    std::vector<ReceivedByte> log_;
};

}  // namespace emulator
