// ScannerDevice: configuration mode and the hand-over of the line to the
// processors' bootloaders.
#include "ScannerDevice.h"

#include "CommandCodes.h"

#include <algorithm>
#include <cstdio>

namespace emulator {

using namespace command;

namespace {

// Shared by commandError(), voltageLine() and loadRatioLine(), so a refused command and a failed
// reading give the program the same line.
constexpr char kCommandError[] = "Zandor_Cmd Error";

std::string platformLine(const std::string& text) {
    return kPlatform + text + kLineEnd;
}

// Takes a format with exactly one floating-point conversion. snprintf cuts the result to 63
// characters plus the terminator, so an oversized value is shortened instead of overrunning the
// buffer.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Text commands: answered only in configuration mode.
bool isTextCommand(uint8_t command) {
    // A new text command must be listed here as well as in configReplyLocked(), or it is answered
    // outside a session too. kCompleteConfigEntry and kRepeatedSync also answer in text but are
    // left out because they work in any mode.
    switch (command) {
    case kBootloaderBaud:
    case kEnterBootloaderAgain:
    case kLoadRatio:
    case kRequestVoltage:
    case kReadVoltage:
    case kEnterBaseBootloader:
    case kEnterModuleBootloader:
    case kStepCwPositive:
    case kStepCwNegative:
    case kStepCcwPositive:
    case kStepCcwNegative:
    case kSaveParameters:
    case kModuleParameters:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string defaultModuleParameterDump() {
    static const char* const entries[] = {
        "Period=2000",
        "Pluse=10",
        "Period=1800",
        "ALL_Val=1200",
        "Sam_Val=40",
        "Exp_Add_Val=5",
        "Exp_Val=300",
        "ValThred=20",
        "Offset_PositionToDisatance=16",
        "AngleCorrectForRunPositive=0",
        "AngleCorrectForRunInversion=1(Enable)",
        "Output2K4K5K=1(4K)",
        "AgeingTestingFlag=0(Disable)",
        "Flag_SN_Deal=1(Enable)",
        "CentroidCorrect=1.025",
        "SanDataProcol=0(Standard)",
        "SET_BaudRate=2(230400)",
        "Flag_GN_Deal=0(Disable)",
        "UpThFor153600_Val=150",
        "UpThFor115200_Val=120",
        "UpThFor230400_Val=180",
        "PwrOnUpThresholdAdj=1(Enable)",
        "FlagAngleCorrectForDistance=0(Disable)",
        "DownThresholdFor115200_Val=60",
        "AgeingTestNumOfTimeStep=30",
        "AgeingTestNumForReturnTimeStep=5",
    };
    // The entries follow each other without a separator, so the text begins
    // "[Master]:Period=2000[Master]:Pluse=10" and a reader can split it only at the "[Master]:"
    // marks. The one line end comes after the last entry.
    std::string dump;
    for (const char* entry : entries) {
        dump += "[Master]:";
        dump += entry;
    }
    return dump + kLineEnd;
}

bool ScannerDevice::isBurstCommand(uint8_t command) {
    return command == kCompleteConfigEntry || command == kRepeatedSync;
}

ConfigSettings ScannerDevice::configSettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

// Replaces all settings at once. loadRatioIndex_ stays where it is, so a new list of ratios is
// read from the current position until the next kStartLoadTest.
void ScannerDevice::setConfigSettings(const ConfigSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = settings;
}

ConfigState ScannerDevice::configState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configState_;
}

// Overwrites the counters and the stored zero angle along with the flags. To change one field,
// start from configState(); a command carried out between the two calls is then overwritten.
void ScannerDevice::setConfigState(const ConfigState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    configState_ = state;
}

LineOwner ScannerDevice::lineOwner() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lineOwner_;
}

void ScannerDevice::setLineOwner(LineOwner owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    lineOwner_ = owner;
}

// Takes mutex_ itself, so it must not be called with the lock held. storedZeroAngleSteps, saves,
// loadSwitches and the settings in config_ survive.
void ScannerDevice::restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    lineOwner_ = LineOwner::Application;
    state_.scanning = false;
    configState_.active = false;
    configState_.switchOn = false;
    configState_.loadOn = false;
    configState_.voltageTest = 0;
    configState_.sessionEnded = false;
    // What was stepped and not saved is gone.
    configState_.zeroAngleSteps = configState_.storedZeroAngleSteps;
}

// Only drops the flag; the session, the scan state and the line owner keep their values until
// powerOn() runs restart().
void ScannerDevice::powerOff() {
    std::lock_guard<std::mutex> lock(mutex_);
    powered_ = false;
}

void ScannerDevice::powerOn(LineOwner owner) {
    // Must come before the lock below: restart() locks the same non-recursive mutex. It also gives
    // the line to the application, which is why the owner is set after it.
    restart();
    std::lock_guard<std::mutex> lock(mutex_);
    powered_ = true;
    lineOwner_ = owner;
}

bool ScannerDevice::powered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return powered_;
}

// Reads and changes shared state without locking, so the caller must hold mutex_.
std::optional<Reply> ScannerDevice::executeConfigLocked(uint8_t command) {
    // Leaves before configReplyLocked(), so a text command outside a session has no effect either:
    // a step does not move the zero angle and a save is not counted.
    if (isTextCommand(command) && !configState_.active) {
        return std::nullopt;
    }
    std::optional<Reply> reply = configReplyLocked(command);
    const auto text = config_.replyTexts.find(command);
    // The command has been carried out by now, so only the wording changes; the state changes and
    // the reply's lineOwnerAfter stay. Byte replies and unanswered commands are left alone.
    if (reply && reply->isText && text != config_.replyTexts.end()) {
        reply->text = platformLine(text->second);
    }
    return reply;
}

// The switch opens a session when it turns its flag on; turning the flag
// off does not end a session (only 0x40 does).
bool ScannerDevice::switchModeLocked() {
    configState_.switchOn = !configState_.switchOn;
    // Example: after kCompleteConfigEntry the session is open with the flag off. A first switch
    // reports 1, a second reports 0, and the session is still open.
    if (configState_.switchOn) {
        configState_.active = true;
    }
    return configState_.switchOn;
}

std::optional<Reply> ScannerDevice::configReplyLocked(uint8_t command) {
    switch (command) {
    case kSwitchConfigMode:
        switch (config_.modeSwitchReply) {
        case ModeSwitchReply::Silent:
            // Returns before switchModeLocked(), so neither the flag nor the session changes.
            return std::nullopt;
        case ModeSwitchReply::Text:
            return textReply(command,
                             std::string("[Master]:config mode ") + (switchModeLocked() ? "on" : "off") + kLineEnd);
        case ModeSwitchReply::Byte:
            return valueReply(command, {static_cast<uint8_t>(switchModeLocked() ? 1 : 0)});
        }
        return std::nullopt;
    case kCompleteConfigEntry:
        // Leaves switchOn alone, so a mode switch that follows turns the flag on and reports 1.
        configState_.active = true;
        return textReply(command, platformLine("config mode"));
    case kRepeatedSync:
        return textReply(command, platformLine("firmware ready"));
    case kEndSession:
        configState_.active = false;
        // Clearing the flag here is what lets closingSwitchLocked() report "off" without changing
        // anything.
        configState_.switchOn = false;
        configState_.sessionEnded = true;
        return std::nullopt;
    case kStartStandbyTest:
        configState_.voltageTest = 1;
        return valueReply(command, {1});
    case kStartLoadTest:
        configState_.voltageTest = 2;
        // Each load test reads the ratios from the first one again; the standby test leaves the
        // position alone.
        loadRatioIndex_ = 0;
        return valueReply(command, {2});
    case kEndTest:
        configState_.voltageTest = 0;
        return valueReply(command, {0});
    case kLoadOn:
        configState_.loadOn = true;
        // Counts commands, not changes: switching on twice in a row adds two.
        ++configState_.loadSwitches;
        return valueReply(command, {1});
    case kLoadOff:
        configState_.loadOn = false;
        ++configState_.loadSwitches;
        return valueReply(command, {0});
    case kModuleParameters:
        // Sent without platformLine(), so a dump from the settings must bring its own prefix and
        // line end. An empty one selects the default.
        return textReply(command, config_.moduleParameterDump.empty() ? defaultModuleParameterDump()
                                                                       : config_.moduleParameterDump);
    case kBootloaderBaud:
        // The hand-over travels in the reply as lineOwnerAfter; lineOwner_ is not changed here, so
        // the answer still belongs to the application.
        return textReply(command, platformLine("Boot BaudRate=" + std::to_string(config_.bootloaderBaud)),
                         LineOwner::ModuleBootloader);
    case kEnterBootloaderAgain:
        return textReply(command, platformLine("boot"), LineOwner::ModuleBootloader);
    case kEnterModuleBootloader:
        return textReply(command, platformLine("module boot"), LineOwner::ModuleBootloader);
    case kEnterBaseBootloader:
        return textReply(command, platformLine("base boot"), LineOwner::BaseBootloader);
    case kRequestVoltage:
        return textReply(command, platformLine("sampling"));
    case kReadVoltage:
        return textReply(command, voltageLine());
    case kLoadRatio:
        return textReply(command, loadRatioLine());
    case kStepCwPositive:
    case kStepCcwPositive:
        // Both positive commands add a step and both negative ones take one off, whatever the
        // rotation direction. Nothing limits the count to one turn.
        ++configState_.zeroAngleSteps;
        // A step is a quarter degree, so two decimals show it exactly: 3 steps give 0.75, -1 step
        // gives -0.25.
        return textReply(command, platformLine(formatted("zero angle %.2f", configState_.zeroAngleSteps * 0.25)));
    case kStepCwNegative:
    case kStepCcwNegative:
        --configState_.zeroAngleSteps;
        return textReply(command, platformLine(formatted("zero angle %.2f", configState_.zeroAngleSteps * 0.25)));
    case kSaveParameters:
        // restart() goes back to this value; steps made after the save are lost there.
        configState_.storedZeroAngleSteps = configState_.zeroAngleSteps;
        ++configState_.saves;
        return textReply(command, platformLine("save ok"));
    default:
        // 0x01, 0x19, 0x94..0x97, 0xAE, 0xCE and unknown bytes: no answer.
        return std::nullopt;
    }
}

// A program closes a session that it entered with the mode switch by 0x40
// and the switch: the switch finds the mode left already and keeps it so.
std::optional<Reply> ScannerDevice::closingSwitchLocked() const {
    // Changes no state, unlike switchModeLocked(), which would turn the cleared flag on and open a
    // new session. The answers match the "off" answers of configReplyLocked().
    switch (config_.modeSwitchReply) {
    case ModeSwitchReply::Silent:
        return std::nullopt;
    case ModeSwitchReply::Text:
        return textReply(kSwitchConfigMode, std::string("[Master]:config mode off") + kLineEnd);
    case ModeSwitchReply::Byte:
        return valueReply(kSwitchConfigMode, {0});
    }
    return std::nullopt;
}

Reply ScannerDevice::commandError(uint8_t command, bool okFirst) {
    Reply reply;
    reply.command = command;
    reply.isText = true;
    // With okFirst both lines form one text in a single reply.
    reply.text = (okFirst ? platformLine("ok") : std::string()) + platformLine(kCommandError);
    return reply;
}

Reply ScannerDevice::textReply(uint8_t command, const std::string& text, LineOwner after) const {
    Reply reply;
    reply.command = command;
    reply.isText = true;
    reply.text = text;
    reply.lineOwnerAfter = after;
    return reply;
}

std::string ScannerDevice::voltageLine() const {
    const bool underLoad = configState_.voltageTest == 2;
    // A reading needs a running test: with voltageTest 0 the answer is the error line even when no
    // error is set. loadVoltageError leaves the standby test's readings intact.
    if (config_.voltageError || (config_.loadVoltageError && underLoad) || configState_.voltageTest == 0) {
        return platformLine(kCommandError);
    }
    const int32_t millivolts = configState_.voltageTest == 1 ? config_.standbyMillivolts : config_.loadMillivolts;
    return platformLine(std::to_string(millivolts) + "mv");
}

std::string ScannerDevice::loadRatioLine() {
    // Must come before size() - 1, which would wrap around for an empty list.
    if (config_.loadRatios.empty()) {
        return platformLine(kCommandError);
    }
    // Past the end the last ratio repeats: 0.5, 0.2, 0.05 are answered as 0.500, 0.200, 0.050,
    // 0.050 and so on. The position advances with every answer.
    const size_t index = std::min(loadRatioIndex_, config_.loadRatios.size() - 1);
    ++loadRatioIndex_;
    return platformLine(formatted("%.3f", config_.loadRatios[index]));
}

}  // namespace emulator
