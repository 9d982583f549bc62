// The scan stream's fault settings and counters, shared between the test's
// thread and the I/O thread.
#pragma once

#include "ScannerEmulator.h"

#include <mutex>

namespace emulator {

class StreamControl {
public:
    void setFaults(const StreamFaults& faults);
    StreamFaults faults() const;

    StreamStats stats() const;
    void resetStats();
    // Adds what one pass of the stream sent.
    void record(uint64_t packets, uint64_t packetsDropped, uint64_t revolutions, uint32_t lastRevolutionPoints);
    void recordInsertedReply(const InsertedReply& reply);

private:
    mutable std::mutex mutex_;
    StreamFaults faults_;
    StreamStats stats_;
};

}  // namespace emulator
