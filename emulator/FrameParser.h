// Cuts the program's byte stream into command frames:
//   0xA5, command                                   (short form)
//   0xA5, command | 0x80, size, payload..., check   (payload form; check = XOR of all before)
// A byte with bit 7 set is a payload frame unless the device knows it as a
// short command (0x90 device information, for one), so the caller says which.
// 0xA5 itself is a command too (the program sends 0xA5 0xA5 in bursts), which
// makes a run of 0xA5 ambiguous: in a run of r that ends in a command byte the
// last 0xA5 is that command's sync and the r - 1 before it form (r - 1) / 2
// 0xA5 commands; a run that the line leaves at that (flushSyncRun) forms r / 2.
// So a single stray 0xA5 before a frame costs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace emulator {

struct Frame {
    uint8_t command = 0;           // as sent, bit 7 included
    bool hasPayload = false;
    std::vector<uint8_t> payload;  // only for payload frames with a correct check byte
};

class FrameParser {
public:
    static constexpr uint8_t kSync = 0xA5;

    using ShortCommandTest = std::function<bool(uint8_t)>;

    explicit FrameParser(ShortCommandTest isShortCommand);

    // Feeds one byte; true with the frame filled in when a frame is complete.
    // Bytes outside frames and payload frames with a wrong check byte are dropped.
    bool feed(uint8_t byte, Frame* frame);
    void reset();

    // 0xA5 commands found in front of the byte just fed; cleared by the call.
    unsigned takeSyncPairs();
    // Length of the run of 0xA5 bytes waiting for what follows.
    size_t syncRun() const { return syncRun_; }
    // The line has gone quiet after a run: its pairs are 0xA5 commands. An
    // odd byte left over stays as the sync of a frame still to come.
    unsigned flushSyncRun();

private:
    enum class Stage { Sync, Command, Size, Payload, Check };

    ShortCommandTest isShortCommand_;
    Stage stage_ = Stage::Sync;
    uint8_t command_ = 0;
    uint8_t size_ = 0;
    uint8_t check_ = 0;
    std::vector<uint8_t> payload_;
    size_t syncRun_ = 0;
    unsigned syncPairs_ = 0;
};

}  // namespace emulator
