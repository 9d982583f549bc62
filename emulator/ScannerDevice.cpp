/*
 * Carries out scanner commands on a device state held in memory and builds the reply to each.
 * execute() takes the lock, settles whether the command closes a configuration session, and
 * otherwise calls executeLocked(), which handles the normal commands and passes the rest to
 * executeConfigLocked(). An answered command that is not on the keepsScanning() list then clears
 * the scanning flag. The public getters and setters here copy whole structures under the same
 * mutex.
 */
#include "ScannerDevice.h"

#include "CommandCodes.h"

#include <algorithm>
#include <utility>

namespace emulator {

using namespace command;

namespace {

constexpr size_t kScanStartPayloadSize = 5;

Reply framedReply(uint8_t command, uint8_t type, std::vector<uint8_t> payload) {
    Reply reply;
    reply.command = command;
    reply.type = type;
    reply.payload = std::move(payload);
    return reply;
}

void appendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low byte first: 700 goes out as BC 02 00 00.
void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
    }
}

// Replies that a scanning device gives inside its packet stream; every other
// command that is answered ends the stream first.
bool keepsScanning(uint8_t command) {
    switch (command) {
    case kStartScan:
    case kStartScanForced:
    case kFrequencyUpFine:
    case kFrequencyDownFine:
    case kFrequencyUp:
    case kFrequencyDown:
        return true;
    default:
        return false;
    }
}

// Framed queries of the normal mode; in configuration mode the device answers
// them in text, with its error line, and does not start a stream.
bool isNormalModeQuery(uint8_t command) {
    switch (command) {
    case kHealth:
    case kDeviceInfo:
    case kStartScan:
    case kStartScanForced:
        return true;
    default:
        return false;
    }
}

}  // namespace

uint8_t samplingRateCodeCount(uint8_t modelCode) {
    switch (modelCode) {
    case 5:  // M7
    case 7:  // M7Vex
    case 9:  // M7L
        return 3;
    case 1:  // R5
    case 8:  // R5Vex
        return 2;
    default:
        // The count must not be 0, as it is the divisor when the code is cycled; with 1, cycling
        // ends at code 0 whatever came before.
        return 1;
    }
}

Identity ScannerDevice::identity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return identity_;
}

void ScannerDevice::setIdentity(const Identity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    identity_ = identity;
}

DeviceState ScannerDevice::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// The values are stored as given, without the range limit that stepFrequency() applies.
void ScannerDevice::setState(const DeviceState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
}

// Clears the one flag under a single lock, so nothing a concurrent command has changed is
// overwritten, as could happen with state() followed by setState().
void ScannerDevice::stopScanning() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.scanning = false;
}

bool ScannerDevice::isShortCommand(uint8_t command) {
    switch (command) {
    case kReset:
    case kDeviceInfo:
    case kHealth:
    case kCycleSamplingRate:
    case kGetSamplingRate:
    case kToggleProtection:
    case kQuery94:
    case kQuery95:
    case kQuery96:
    case kQuery97:
    case kEnterModuleBootloader:
    case kQueryAE:
    case kStepCwPositive:
    case kStepCwNegative:
    case kStepCcwPositive:
    case kStepCcwNegative:
    case kCommandCE:
    case kSaveParameters:
    case kModuleParameters:
    case kCompleteConfigEntry:
        return true;
    default:
        // A clear bit 7 means no payload: 0x65 & 0x80 is 0, so 0x65 is short. A new command that
        // has bit 7 set and no payload must join the list above, or the parser takes it for a
        // payload frame.
        return (command & 0x80) == 0;
    }
}

std::optional<Reply> ScannerDevice::execute(uint8_t command) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is read before it is cleared and so lasts for one command: a mode switch right
    // after the session's end gets the closing answer, and a different command in between uses
    // that chance up.
    const bool closingSwitch = configState_.sessionEnded && command == kSwitchConfigMode;
    configState_.sessionEnded = false;
    std::optional<Reply> reply = closingSwitch ? closingSwitchLocked() : executeLocked(command);
    // A command without a reply leaves the flag as executeLocked() set it, which is why stop and
    // reset clear it themselves.
    if (reply && !keepsScanning(command)) {
        state_.scanning = false;
    }
    return reply;
}

// Runs with mutex_ held. A std::mutex cannot be taken twice by one thread, so nothing called from
// here may use the public getters or setters.
std::optional<Reply> ScannerDevice::executeLocked(uint8_t command) {
    // Checked ahead of the switch, so that a start command cannot set the scanning flag in
    // configuration mode.
    if (configState_.active && isNormalModeQuery(command)) {
        return commandError(command);
    }
    switch (command) {
    case kStop:
    case kReset:
        // A reset restarts the firmware, which comes up idle.
        state_.scanning = false;
        return std::nullopt;
    case kHealth: {
        Reply reply = framedReply(command, kReplyTypeHealth, {identity_.healthStatus});
        // The payload is three bytes, the status and then the error code: status 1 with code
        // 0x0203 gives 01 03 02.
        appendU16(reply.payload, identity_.healthErrorCode);
        return reply;
    }
    case kDeviceInfo: {
        std::vector<uint8_t> payload{identity_.modelCode};
        appendU16(payload, identity_.firmware);
        payload.push_back(identity_.hardware);
        payload.insert(payload.end(), identity_.serialNumber.begin(), identity_.serialNumber.end());
        return valueReply(command, payload);
    }
    case kGetFrequency:
        return frequencyReply(command);
    case kFrequencyUp:
        // Steps are in hertz x 100: 100 is 1 Hz and the fine 10 is 0.1 Hz. The reply carries the
        // frequency after the step, so at a limit it repeats the old value.
        stepFrequency(100);
        return frequencyReply(command);
    case kFrequencyDown:
        stepFrequency(-100);
        return frequencyReply(command);
    case kFrequencyUpFine:
        stepFrequency(10);
        return frequencyReply(command);
    case kFrequencyDownFine:
        stepFrequency(-10);
        return frequencyReply(command);
    case kGetSamplingRate:
        return valueReply(command, {state_.samplingRateCode});
    case kCycleSamplingRate: {
        const uint8_t count = samplingRateCodeCount(identity_.modelCode);
        // Three codes run 0, 1, 2, 0. A code set out of range comes back into it: 7 gives 8 % 3 =
        // 2.
        state_.samplingRateCode = static_cast<uint8_t>((state_.samplingRateCode + 1) % count);
        return valueReply(command, {state_.samplingRateCode});
    }
    case kSetClockwise:
        state_.direction = 0;
        return valueReply(command, {state_.direction});
    case kSetCounterClockwise:
        state_.direction = 1;
        return valueReply(command, {state_.direction});
    case kGetDirection:
        return valueReply(command, {state_.direction});
    case kToggleProtection:
        // When locked, the command is still answered, with the state unchanged.
        if (!state_.protectionLocked) {
            state_.protectionState = state_.protectionState == 0 ? 1 : 0;
        }
        return valueReply(command, {state_.protectionState});
    case kStartScan:
    case kStartScanForced:
        // The packet stream itself is produced by the protocol handler while
        // state_.scanning is set.
        state_.scanning = true;
        // Both start commands are on the keepsScanning() list, so execute() leaves the flag set
        // after this reply.
        return framedReply(command, kReplyTypeScanStart, std::vector<uint8_t>(kScanStartPayloadSize, 0));
    default:
        return executeConfigLocked(command);
    }
}

Reply ScannerDevice::valueReply(uint8_t command, const std::vector<uint8_t>& payload) const {
    return framedReply(command, kReplyTypeValue, payload);
}

Reply ScannerDevice::frequencyReply(uint8_t command) const {
    Reply reply = framedReply(command, kReplyTypeValue, {});
    appendU32(reply.payload, state_.scanFrequencyX100);
    return reply;
}

void ScannerDevice::stepFrequency(int deltaX100) {
    // Signed 64-bit arithmetic keeps a low value from wrapping: 50 - 100 gives -50, which is
    // raised to 500, while 1450 + 100 is cut to 1500.
    const int64_t next = static_cast<int64_t>(state_.scanFrequencyX100) + deltaX100;
    state_.scanFrequencyX100 = static_cast<uint32_t>(
        std::clamp<int64_t>(next, kMinFrequencyX100, kMaxFrequencyX100));
}

}  // namespace emulator
