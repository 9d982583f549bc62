/*
 * Turns single bytes into frames with a state machine that keeps its stage between calls, so a
 * frame may arrive in pieces of any size. Runs of the sync byte are only counted while they last;
 * they become pairs when another byte ends the run or the caller flushes it.
 */
#include "FrameParser.h"

#include <utility>

namespace emulator {

FrameParser::FrameParser(ShortCommandTest isShortCommand)
    : isShortCommand_(std::move(isShortCommand)) {}

void FrameParser::reset() {
    stage_ = Stage::Sync;
    payload_.clear();
    syncRun_ = 0;
    syncPairs_ = 0;
}

unsigned FrameParser::takeSyncPairs() {
    const unsigned pairs = syncPairs_;
    syncPairs_ = 0;
    return pairs;
}

unsigned FrameParser::flushSyncRun() {
    const unsigned pairs = static_cast<unsigned>(syncRun_ / 2);
    syncRun_ %= 2;
    // A run of 5 gives 2 pairs and leaves 1, so the stage stays at Command and the next byte can
    // still complete a frame.
    if (syncRun_ == 0) {
        stage_ = Stage::Sync;
    }
    return pairs;
}

bool FrameParser::feed(uint8_t byte, Frame* frame) {
    switch (stage_) {
    case Stage::Sync:
        if (byte == kSync) {
            stage_ = Stage::Command;
            syncRun_ = 1;
        }
        return false;
    case Stage::Command:
        // A repeated sync byte may be a stray one or a 0xA5 command; only the
        // end of the run tells (see the header).
        if (byte == kSync) {
            ++syncRun_;
            return false;
        }
        // The last sync byte belongs to this command: a run of 4 leaves 3 before it, which make 1
        // pair, and the odd one is dropped.
        syncPairs_ += static_cast<unsigned>((syncRun_ - 1) / 2);
        syncRun_ = 0;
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
        // An empty payload must skip the Payload stage, which would take the check byte as data.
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
