#include "FrameParser.h"

#include <utility>

namespace emulator {

FrameParser::FrameParser(ShortCommandTest isShortCommand)
    : isShortCommand_(std::move(isShortCommand)) {}

void FrameParser::reset() {
    stage_ = Stage::Sync;
    payload_.clear();
}

bool FrameParser::feed(uint8_t byte, Frame* frame) {
    switch (stage_) {
    case Stage::Sync:
        if (byte == kSync) {
            stage_ = Stage::Command;
        }
        return false;
    case Stage::Command:
        // 0xA5 is no command: a repeated sync byte starts the frame anew, so a
        // stray 0xA5 in front of a command does not swallow it.
        if (byte == kSync) {
            return false;
        }
        if (isShortCommand_(byte)) {
            stage_ = Stage::Sync;
            *frame = Frame{byte, false, {}};
            return true;
        }
        command_ = byte;
        check_ = static_cast<uint8_t>(kSync ^ byte);
        stage_ = Stage::Size;
        return false;
    case Stage::Size:
        size_ = byte;
        check_ ^= byte;
        payload_.clear();
        stage_ = size_ == 0 ? Stage::Check : Stage::Payload;
        return false;
    case Stage::Payload:
        payload_.push_back(byte);
        check_ ^= byte;
        if (payload_.size() == size_) {
            stage_ = Stage::Check;
        }
        return false;
    case Stage::Check: {
        stage_ = Stage::Sync;
        if (byte != check_) {
            payload_.clear();
            return false;
        }
        *frame = Frame{command_, true, std::move(payload_)};
        payload_.clear();
        return true;
    }
    }
    return false;
}

}  // namespace emulator
