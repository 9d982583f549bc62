// Configuration mode: commands answered by a one-byte framed reply or by a
// line of text, commands sent without a reply, the repeated sends that report
// progress, and the conversion of nodes into degrees and millimetres.
#include "KalmeroDriver.h"

#include "Clock.h"
#include "Serial.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace kalmero {

namespace {

constexpr size_t kLineLimit = 65536;
constexpr size_t kHeaderBytes = 7;
constexpr uint8_t kHealthQuery = 0x92;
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

// What arrives for one command. The device may answer in more than one
// line, follow its answer by an empty line, or pause in the middle of a
// line: the answer ends only once the line has been quiet for kAnswerGapMs
// after a line end (or `whole` says it is complete), and never after the
// deadline.
KalmeroDriver::Collected KalmeroDriver::collectAnswer(std::string& received, int64_t deadline,
                                                      const std::function<bool(const std::string&)>& whole) {
    uint8_t chunk[256];
    for (;;) {
        const bool lineEnded = !received.empty() && received.back() == '\n';
        const int64_t now = getHighResMillis();
        if (now >= deadline) return Collected::TimedOut;
        int64_t wait = deadline - now;
        if (lineEnded) wait = std::min<int64_t>(wait, kAnswerGapMs);
        size_t queued = 0;
        const int r = waitForData(1, static_cast<uint32_t>(wait), &queued);
        if (r == -1) {
            if (lineEnded) return Collected::QuietAfterLine;
            continue;
        }
        if (r != 0) return Collected::LineFailed;
        const size_t n = std::min(queued, sizeof chunk);
        if (n == 0 || readBytes(chunk, n) != 0) return Collected::LineFailed;
        received.append(reinterpret_cast<const char*>(chunk), n);
        if (whole && whole(received)) return Collected::Whole;
        // A device that keeps sending must not fill the memory.
        if (received.size() >= kLineLimit) return Collected::TimedOut;
    }
}

// A text answer counts when it is whole: it ends with a line end. Bytes cut
// off by the deadline are no answer (what they would have said is unknown),
// but they stay in the answer for whoever judges it.
int KalmeroDriver::textAnswer(std::string& line, int& length, uint32_t timeout) {
    std::string answer;
    const Collected collected = collectAnswer(answer, getHighResMillis() + timeout, nullptr);
    line += answer;
    length = static_cast<int>(answer.size());
    if (collected == Collected::LineFailed) return -2;
    return !answer.empty() && answer.back() == '\n' ? 0 : -1;
}

int KalmeroDriver::textExchange(const TextCommand& command, std::string& line, int& length,
                                uint32_t timeout) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    if (command.resetLength) length = 0;
    // Whatever is queued cannot answer this command: the late rest of an
    // earlier answer would be taken for its answer.
    dropStaleInput();
    for (int i = 0; i < command.sends; ++i) {
        const int r = sendCommand(command.command);
        if (r != 0) return r;
    }
    return textAnswer(line, length, timeout);
}

// A framed reply of `type` and `size` bytes (exactly, or at least), whose
// first `bytes` go to buffer; in configuration mode the device may answer
// in text instead (its error line), which goes to text whole. -2 for a
// reply of another type or size, or an answer in text alone.
int KalmeroDriver::framedOrTextExchange(uint8_t command, uint8_t type, SizeRule rule, uint8_t* buffer,
                                        size_t bytes, std::string& text, uint32_t timeout) {
    if (!buffer || !beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    dropStaleInput();
    const int r = sendCommand(command);
    if (r != 0) return r;
    std::string received;
    size_t header = std::string::npos;
    const auto whole = [&header, bytes](const std::string& in) {
        header = in.find("\xA5\x5A");
        if (header == std::string::npos || in.size() < header + kHeaderBytes) return false;
        return in.size() >= header + kHeaderBytes + bytes;
    };
    const Collected collected = collectAnswer(received, getHighResMillis() + timeout, whole);
    text = received.substr(0, std::min(header, received.size()));
    if (collected != Collected::Whole) {
        if (collected == Collected::LineFailed || collected == Collected::QuietAfterLine) return -2;
        return -1;
    }
    const auto* reply = reinterpret_cast<const uint8_t*>(received.data()) + header;
    const uint32_t size = replySize(reply);
    const bool sizeOk = rule.exact ? size == rule.minSize : size >= rule.minSize;
    if (reply[kHeaderBytes - 1] != type || !sizeOk) return -2;
    std::copy(reply + kHeaderBytes, reply + kHeaderBytes + bytes, buffer);
    return 0;
}

int KalmeroDriver::oneByteExchange(uint8_t command, uint8_t* reply, uint32_t timeout) {
    std::string text;
    return configValueCommand(command, reply, text, timeout);
}

int KalmeroDriver::configValueCommand(uint8_t command, uint8_t* value, std::string& text, uint32_t timeout) {
    return framedOrTextExchange(command, kReplyValue, {1, true}, value, 1, text, timeout);
}

int KalmeroDriver::configHealthQuery(device_health* health, std::string& text, uint32_t timeout) {
    if (!health) return -2;
    uint8_t record[sizeof(device_health)];
    const int r = framedOrTextExchange(kHealthQuery, kReplyHealth, {sizeof record, false}, record,
                                       sizeof record, text, timeout);
    if (r == 0) std::memcpy(health, record, sizeof record);
    return r;
}

// The device answers nothing when it takes the command; whatever it says
// within listenMs is its answer (its error text when it does not take it).
int KalmeroDriver::configUnansweredCommand(uint8_t command, std::string& text, uint32_t listenMs,
                                           uint32_t timeout) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    dropStaleInput();
    const int64_t start = getHighResMillis();
    const int r = sendCommand(command);
    if (r != 0) return r;
    const int waited = waitForData(1, listenMs, nullptr);
    if (waited == -1) return 0;
    if (waited != 0) return -2;
    int length = 0;
    const int64_t left = std::max<int64_t>(start + timeout - getHighResMillis(), 0);
    return textAnswer(text, length, static_cast<uint32_t>(left));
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
                                std::string& line, int& length, uint32_t timeout) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    dropStaleInput();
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
    return textAnswer(line, length, timeout);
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
    return textExchange({cmd::kSwitchMode, 1, false}, line, length, timeout);
}

int KalmeroDriver::sendTextCommandF0(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kCompleteEntry, 3, false}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCwPositive(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCwPositive, 1, true}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCwPositiveAlias(std::string& line, int& length, uint32_t timeout) {
    return stepZeroAngleCwPositive(line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCwNegative(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCwNegative, 1, true}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCcwPositive(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCcwPositive, 1, true}, line, length, timeout);
}

int KalmeroDriver::stepZeroAngleCcwNegative(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kZeroCcwNegative, 1, true}, line, length, timeout);
}

int KalmeroDriver::saveParameters(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kSave, 1, true}, line, length, timeout);
}

int KalmeroDriver::readLoadRatio(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kLoadRatio, 1, false}, line, length, timeout);
}

int KalmeroDriver::requestVoltageReading(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kRequestVoltage, 1, false}, line, length, timeout);
}

int KalmeroDriver::readVoltageReading(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kReadVoltage, 1, false}, line, length, timeout);
}

int KalmeroDriver::readModuleParameters(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kModuleParameters, 1, false}, line, length, timeout);
}

int KalmeroDriver::enterBaseBootloader(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kBaseBootloader, 1, false}, line, length, timeout);
}

int KalmeroDriver::enterBootloader(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kBootloader, 1, false}, line, length, timeout);
}

int KalmeroDriver::sendTextCommand14(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kText14, 1, false}, line, length, timeout);
}

int KalmeroDriver::sendTextCommand19(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kText19, 1, false}, line, length, timeout);
}

int KalmeroDriver::sendTextCommandCE(std::string& line, int& length, uint32_t timeout) {
    return textExchange({cmd::kTextCE, 1, false}, line, length, timeout);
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

int KalmeroDriver::sendRepeatedCommandF0(std::string& line, int& length, uint32_t timeout) {
    return repeatedSend(cmd::kCompleteEntry, 100, 10, false, line, length, timeout);
}

int KalmeroDriver::sendRepeatedCommandA5(std::string& line, int& length, uint32_t timeout) {
    return repeatedSend(cmd::kRepeatA5, 52, 3, true, line, length, timeout);
}

// The device needs about two seconds before it answers; the progress steps let
// the caller keep its windows alive meanwhile.
int KalmeroDriver::requestBootloaderBaud(std::string& line, int& length, uint32_t timeout) {
    if (!beginCommand()) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    dropStaleInput();
    const int r = sendCommand(cmd::kBootloaderBaud);
    if (r != 0) return r;
    for (int i = 0; i < kBaudRequestPauses; ++i) {
        std::this_thread::sleep_for(kBaudRequestPause);
        progressSignal(static_cast<unsigned char>(2 * i));
    }
    return textAnswer(line, length, timeout);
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
