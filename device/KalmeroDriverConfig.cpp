// Configuration mode: commands answered by a one-byte framed reply or by a
// line of text, commands sent without a reply, the repeated sends that report
// progress, and the conversion of nodes into degrees and millimetres.
#include "KalmeroDriver.h"

#include "Serial.h"

#include <chrono>
#include <thread>

namespace kalmero {

namespace {

constexpr size_t kLineLimit = 65536;
constexpr auto kRepeatPause = std::chrono::milliseconds(10);
constexpr auto kBaudRequestPause = std::chrono::milliseconds(200);
constexpr int kBaudRequestPauses = 10;

namespace cmd {
constexpr uint8_t kQuery01 = 0x01;
constexpr uint8_t kStandbyVoltage = 0x02;
constexpr uint8_t kLoadVoltage = 0x03;
constexpr uint8_t kEndVoltage = 0x04;
constexpr uint8_t kSwitchMode = 0x11;
constexpr uint8_t kBootloaderBaud = 0x13;
constexpr uint8_t kText14 = 0x14;
constexpr uint8_t kLoadRatio = 0x18;
constexpr uint8_t kText19 = 0x19;
constexpr uint8_t kRequestVoltage = 0x38;
constexpr uint8_t kReadVoltage = 0x39;
constexpr uint8_t kLoadOn = 0x3C;
constexpr uint8_t kLoadOff = 0x3D;
constexpr uint8_t kBaseBootloader = 0x3F;
constexpr uint8_t kEndSession = 0x40;
constexpr uint8_t kQuery94 = 0x94;
constexpr uint8_t kQuery95 = 0x95;
constexpr uint8_t kQuery96 = 0x96;
constexpr uint8_t kQuery97 = 0x97;
constexpr uint8_t kRepeatA5 = 0xA5;
constexpr uint8_t kBootloader = 0xAA;
constexpr uint8_t kQueryAE = 0xAE;
constexpr uint8_t kZeroCwPositive = 0xC8;
constexpr uint8_t kZeroCwNegative = 0xC9;
constexpr uint8_t kZeroCcwPositive = 0xCA;
constexpr uint8_t kZeroCcwNegative = 0xCB;
constexpr uint8_t kTextCE = 0xCE;
constexpr uint8_t kSave = 0xD5;
constexpr uint8_t kModuleParameters = 0xDA;
constexpr uint8_t kCompleteEntry = 0xF0;
}  // namespace cmd

}  // namespace

// ---------------------------------------------------------------- shared

// Ends the scan thread before a command takes the link. False when the
// calling thread already runs a command (a progress receiver calling back):
// joining the scan thread then could wait on the lock this thread holds.
bool KalmeroDriver::beginCommand() {
    if (!isConnected || commandLock.heldByCurrentThread()) return false;
    stopScanThread();
    return true;
}

int KalmeroDriver::oneByteExchange(uint8_t command, uint8_t* reply, uint32_t timeout) {
    if (!reply) return -2;
    return framedExchange(command, kReplyValue, {1, true}, reply, 1, timeout);
}

void KalmeroDriver::readLine(std::string& line, int& length) {
    std::lock_guard<std::mutex> guard(serialLock);
    length = serial ? static_cast<int>(serial->readline(line, kLineLimit, "\n")) : 0;
}

int KalmeroDriver::textExchange(const TextCommand& command, std::string& line, int& length,
                                uint32_t timeout) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    if (command.resetLength) length = 0;
    for (int i = 0; i < command.sends; ++i) {
        const int r = sendCommand(command.command);
        if (r != 0) return r;
    }
    // Only a hint: a slow device still gets its line read below.
    if (command.waitFirst) waitForData(1, timeout, nullptr);
    readLine(line, length);
    return length != 0 ? 0 : -2;
}

int KalmeroDriver::sendOnly(uint8_t command) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    return sendCommand(command);
}

// A failed send is repeated: the step goes back by one, so the progress value
// fired after it is one lower than the step.
int KalmeroDriver::repeatedSend(uint8_t command, int lastStep, int failureLimit, bool stayAtZero,
                                std::string& line, int& length) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    int failures = 0;
    for (int step = 0; step <= lastStep; ++step) {
        const int r = sendCommand(command);
        if (r != 0) {
            ++failures;
            --step;
            if (stayAtZero && step < 0) step = 0;
            if (failures > failureLimit) return r;
        }
        std::this_thread::sleep_for(kRepeatPause);
        progressSignal(static_cast<unsigned char>(step));
    }
    readLine(line, length);
    return length != 0 ? 0 : -2;
}

// ---------------------------------------------------------------- one byte

int KalmeroDriver::switchConfigMode(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kSwitchMode, reply, timeout);
}

int KalmeroDriver::startStandbyVoltageTest(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kStandbyVoltage, reply, timeout);
}

int KalmeroDriver::startLoadVoltageTest(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kLoadVoltage, reply, timeout);
}

int KalmeroDriver::endVoltageTest(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kEndVoltage, reply, timeout);
}

int KalmeroDriver::switchLoadOn(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kLoadOn, reply, timeout);
}

int KalmeroDriver::switchLoadOff(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kLoadOff, reply, timeout);
}

int KalmeroDriver::switchLoadOnAlias(uint8_t* reply, uint32_t timeout) {
    return switchLoadOn(reply, timeout);
}

int KalmeroDriver::switchLoadOffAlias(uint8_t* reply, uint32_t timeout) {
    return switchLoadOff(reply, timeout);
}

int KalmeroDriver::queryCommand01(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kQuery01, reply, timeout);
}

int KalmeroDriver::queryCommand94(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kQuery94, reply, timeout);
}

int KalmeroDriver::queryCommand95(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kQuery95, reply, timeout);
}

int KalmeroDriver::queryCommand96(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kQuery96, reply, timeout);
}

int KalmeroDriver::queryCommand97(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kQuery97, reply, timeout);
}

int KalmeroDriver::queryCommandAE(uint8_t* reply, uint32_t timeout) {
    return oneByteExchange(cmd::kQueryAE, reply, timeout);
}

// ---------------------------------------------------------------- text

int KalmeroDriver::switchConfigModeText(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kSwitchMode, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::sendTextCommandF0(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kCompleteEntry, 3, false, true}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCwPositive(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCwPositive, 1, true, true}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCwPositiveAlias(std::string& line, int& length, uint32_t timeout) {
    return stepZeroAngleCwPositive(line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCwNegative(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCwNegative, 1, true, true}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCcwPositive(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCcwPositive, 1, true, true}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCcwNegative(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCcwNegative, 1, true, true}, line, length, timeout);
}

int KalmeroDriver::saveParameters(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kSave, 1, true, true}, line, length, timeout);
}

int KalmeroDriver::readLoadRatio(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kLoadRatio, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::requestVoltageReading(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kRequestVoltage, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::readVoltageReading(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kReadVoltage, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::readModuleParameters(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kModuleParameters, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::enterBaseBootloader(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kBaseBootloader, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::enterBootloader(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kBootloader, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::sendTextCommand14(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kText14, 1, false, false}, line, length, timeout);
}

int KalmeroDriver::sendTextCommand19(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kText19, 1, false, true}, line, length, timeout);
}

int KalmeroDriver::sendTextCommandCE(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kTextCE, 1, false, true}, line, length, timeout);
}

// ---------------------------------------------------------------- send only

int KalmeroDriver::sendCommand40(uint32_t /*timeout*/) {
    return sendOnly(cmd::kEndSession);
}

int KalmeroDriver::sendCommand11(uint32_t /*timeout*/) {
    return sendOnly(cmd::kSwitchMode);
}

int KalmeroDriver::discardInput() {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    dropStaleInput();
    return 0;
}

// ---------------------------------------------------------------- repeated

int KalmeroDriver::sendRepeatedCommandF0(std::string& line, int& length, uint32_t /*timeout*/) {
    return repeatedSend(cmd::kCompleteEntry, 100, 10, false, line, length);
}

int KalmeroDriver::sendRepeatedCommandA5(std::string& line, int& length, uint32_t /*timeout*/) {
    return repeatedSend(cmd::kRepeatA5, 52, 3, true, line, length);
}

// The device needs about two seconds before it answers; the progress steps let
// the caller keep its windows alive meanwhile.
int KalmeroDriver::requestBootloaderBaud(std::string& line, int& length, uint32_t timeout) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    const int r = sendCommand(cmd::kBootloaderBaud);
    if (r != 0) return r;
    for (int i = 0; i < kBaudRequestPauses; ++i) {
        std::this_thread::sleep_for(kBaudRequestPause);
        progressSignal(static_cast<unsigned char>(2 * i));
    }
    waitForData(1, timeout, nullptr);
    readLine(line, length);
    return length != 0 ? 0 : -2;
}

// ---------------------------------------------------------------- points

void convertNodesToPoints(std::vector<scan_point>& points, const node_info* nodes, int count) {
    std::vector<scan_point>().swap(points);
    if (!nodes || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        const node_info node = nodes[i];
        if (node.distance == 0) continue;
        scan_point point;
        point.quality = static_cast<uint8_t>(node.quality >> 2);
        point.angle = static_cast<float>(static_cast<long double>(node.angle >> 1) / 64.0L);
        point.distance = static_cast<float>(static_cast<long double>(node.distance) * 0.25L);
        points.push_back(point);
    }
}

}  // namespace kalmero
