// Picks a command reply (7-byte reply header and up to four payload bytes) out
// of the scan stream while one is awaited, between packets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalmero {

class ReplyWatch {
public:
    struct Result {
        bool passOn = true;     // the byte also goes to the packet machine
        bool finished = false;  // the awaited reply is complete: stop watching
        bool fire = false;      // report value on the event signal
        uint32_t value = 0;
    };

    static constexpr uint32_t kEmptyValueReply = 0xFFFFFFFF;
    static constexpr uint32_t kScanStartReply = 0xFFFFFFFE;

    // headerEmpty: the packet machine holds no header byte yet.
    Result feed(uint8_t byte, bool headerEmpty);

private:
    Result onHeaderComplete(uint8_t byte);
    void restart() {
        collected_ = 0;
        payloadCount_ = 0;
    }

    uint8_t header_[7] = {};
    uint8_t payload_[4] = {};
    size_t collected_ = 0;
    size_t payloadCount_ = 0;
};

}  // namespace kalmero
