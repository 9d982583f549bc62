// The scanner's own state and what it does with one framed command; no I/O.
#pragma once

#include "ScannerEmulator.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// The answer to one command, before any fault is applied: a framed reply
// (type and payload) or a text line.
struct Reply {
    uint8_t command = 0;
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    bool isText = false;
    std::string text;
    // After this reply the line belongs to this owner.
    LineOwner lineOwnerAfter = LineOwner::Application;
};

// Reply types of the reply header.
constexpr uint8_t kReplyTypeValue = 4;
constexpr uint8_t kReplyTypeHealth = 6;
constexpr uint8_t kReplyTypeScanStart = 0x81;

// How many sampling-rate codes the model cycles through with 0xD0.
uint8_t samplingRateCodeCount(uint8_t modelCode);

class ScannerDevice {
public:
    // Scan frequency limits in hertz x 100. The product line spins between
    // about 5 and 15 Hz; the steps stop at these ends instead of wrapping.
    static constexpr uint32_t kMinFrequencyX100 = 500;
    static constexpr uint32_t kMaxFrequencyX100 = 1500;

    Identity identity() const;
    void setIdentity(const Identity& identity);
    DeviceState state() const;
    void setState(const DeviceState& state);

    // True for the command bytes that come without a payload even though bit 7
    // is set; the frame parser needs that to tell them from payload frames.
    static bool isShortCommand(uint8_t command);

    // The device stops streaming on its own (a stream fault).
    void stopScanning();

    ConfigSettings configSettings() const;
    void setConfigSettings(const ConfigSettings& settings);
    ConfigState configState() const;
    void setConfigState(const ConfigState& state);
    LineOwner lineOwner() const;
    void setLineOwner(LineOwner owner);
    // The application restarts: idle, out of configuration mode, owning the
    // line, with the zero angle it stored last.
    void restart();
    // Power goes and comes back: restart, and `owner` gets the line.
    void powerOff();
    void powerOn(LineOwner owner);
    bool powered() const;

    // The command that a burst of 0xA5 0xA5 pairs stands for.
    static constexpr uint8_t kRepeatedSync = 0xA5;
    // Commands whose bursts get one reply.
    static bool isBurstCommand(uint8_t command);

    // Carries out one command; the reply to send, or nothing.
    std::optional<Reply> execute(uint8_t command);
    // The device's answer to a command it does not carry out; with okFirst
    // an "ok" line comes before the error line.
    static Reply commandError(uint8_t command, bool okFirst = false);

private:
    std::optional<Reply> executeLocked(uint8_t command);
    std::optional<Reply> executeConfigLocked(uint8_t command);
    std::optional<Reply> configReplyLocked(uint8_t command);
    bool switchModeLocked();
    std::optional<Reply> closingSwitchLocked() const;
    Reply valueReply(uint8_t command, const std::vector<uint8_t>& payload) const;
    Reply textReply(uint8_t command, const std::string& text, LineOwner after = LineOwner::Application) const;
    std::string voltageLine() const;
    std::string loadRatioLine();
    Reply frequencyReply(uint8_t command) const;
    void stepFrequency(int deltaX100);

    mutable std::mutex mutex_;
    Identity identity_;
    DeviceState state_;
    ConfigSettings config_;
    ConfigState configState_;
    LineOwner lineOwner_ = LineOwner::Application;
    bool powered_ = true;
    size_t loadRatioIndex_ = 0;
};

}  // namespace emulator
