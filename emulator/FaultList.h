// The reply faults a test has asked for; shared between the test's thread and
// the I/O thread that applies them.
#pragma once

#include "ScannerEmulator.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace emulator {

class FaultList {
public:
    void add(const ReplyFault& fault);
    void clear();

    // The first fault that matches the command, counted as applied once; a
    // fault whose count runs out is dropped. A fault that still lets replies
    // through (after) counts this one down and does not match it.
    std::optional<ReplyFault> take(uint8_t command);
    // The same for the faults that keep a command from being carried out
    // (refuse, ignore), which take() passes over.
    std::optional<ReplyFault> takeRefusal(uint8_t command);

private:
    std::optional<ReplyFault> take(uint8_t command, bool refusal);

    std::mutex mutex_;
    std::vector<ReplyFault> faults_;
};

}  // namespace emulator
