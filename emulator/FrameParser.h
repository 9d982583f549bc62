// Cuts the program's byte stream into command frames:
//   0xA5, command                                   (short form)
//   0xA5, command | 0x80, size, payload..., check   (payload form; check = XOR of all before)
// A byte with bit 7 set is a payload frame unless the device knows it as a
// short command (0x90 device information, for one), so the caller says which.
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

private:
    enum class Stage { Sync, Command, Size, Payload, Check };

    ShortCommandTest isShortCommand_;
    Stage stage_ = Stage::Sync;
    uint8_t command_ = 0;
    uint8_t size_ = 0;
    uint8_t check_ = 0;
    std::vector<uint8_t> payload_;
};

}  // namespace emulator
