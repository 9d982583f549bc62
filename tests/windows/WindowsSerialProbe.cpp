// windows-serial-probe: the Windows half of the serial tests. It runs under
// wine on a COM port that the Linux test (WineSerialTest.cpp) has mapped to
// the scanner emulator's pseudo-terminal, does one scenario through the real
// serial back end and driver, and prints what it saw as "key=value" lines for
// the Linux side to check against what the emulator saw.
//
// Where a scenario needs the emulator to act at a given moment, the probe
// sends the stop frame A5 00 as a cue (the emulator takes it without
// answering) and the Linux side acts once the cue has arrived.
#include "HexText.h"
#include "KalmeroDriver.h"
#include "Serial.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using kalmero::KalmeroDriver;

constexpr uint32_t kNoLimit = serial::Timeout::kNoLimit;
constexpr int kExitUsage = 2;
constexpr int kExitCrashFilter = 3;
const uint8_t kCue[2] = {0xA5, 0x00};
const uint8_t kHealthFrame[2] = {0xA5, 0x92};

void print(const std::string& key, const std::string& value) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

void print(const std::string& key, long long value) {
    print(key, std::to_string(value));
}

std::string joinedHex(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += (i == 0 ? "" : ",") + hex(lines[i]);
    }
    return out;
}

// The calling thread's processor time: the wait runs in it, and wine's own
// threads would otherwise add their share to the figure.
ULONGLONG cpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) {
        return (ULONGLONG{t.dwHighDateTime} << 32 | t.dwLowDateTime) / 10000;
    };
    return ticks(kernel) + ticks(user);
}

// Waits until at least count bytes are queued, without waitForData (whose
// behaviour is under test); false after limitMs.
bool pollQueued(serial::Serial& port, size_t count, DWORD limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (port.available() < count) {
        if (GetTickCount64() > end) return false;
        Sleep(10);
    }
    return true;
}

// One timed waitForData, printed under prefix.
void timedWait(serial::Serial& port, const std::string& prefix, size_t count, uint32_t ms) {
    size_t stored = 12345;
    const ULONGLONG cpuBefore = cpuMs();
    const ULONGLONG start = GetTickCount64();
    const int result = port.waitForData(count, ms, &stored);
    print(prefix + "result", result);
    print(prefix + "stored", static_cast<long long>(stored));
    print(prefix + "elapsed_ms", static_cast<long long>(GetTickCount64() - start));
    print(prefix + "cpu_ms", static_cast<long long>(cpuMs() - cpuBefore));
}

// ---- scenarios -------------------------------------------------------------

// open <port> <baud>: opening (and why it failed), closing and opening again.
int openScenario(const std::vector<std::string>& args) {
    serial::Serial port(args.at(0), std::stoul(args.at(1)), serial::Timeout(kNoLimit, 2000, 0, 2000, 0));
    print("open", port.isOpen());
    print("open_error", static_cast<int>(port.lastOpenError()));
    print("byte_time", port.getByteTime());
    print("port", hex(port.getPort()));
    print("open_again", port.open());
    port.close();
    print("closed", !port.isOpen());
    print("reopen", port.open());
    return 0;
}

std::string digits(const uint8_t* values, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += static_cast<char>('0' + values[i] % 10);
    return out;
}

// query <port> <baud>: health and device information through the driver.
int queryScenario(const std::vector<std::string>& args) {
    KalmeroDriver driver;
    print("connect", driver.connect(args.at(0).c_str(), std::stoul(args.at(1)), false));
    device_health health{};
    print("health", driver.getHealth(&health, 2000));
    print("status", health.status);
    print("error_code", health.errorCode);
    device_info info{};
    print("info", driver.getDeviceInfo(&info, 2000));
    print("model", info.model);
    print("firmware", info.firmware);
    print("hardware", info.hardware);
    print("serial", digits(info.serialNumber, sizeof info.serialNumber));
    driver.disconnect();
    return 0;
}

// lines <port>: readline and readlines on three texts the emulator sends,
// each after a cue; reads give up after 300 ms of silence.
int linesScenario(const std::vector<std::string>& args) {
    serial::Serial port(args.at(0), 115200, serial::Timeout(kNoLimit, 300, 0, 300, 0));
    if (!port.isOpen()) return 1;
    const auto fetch = [&](size_t size) {
        port.write(kCue, sizeof kCue);
        return pollQueued(port, size, 5000);
    };
    if (!fetch(7)) return 1;  // "ab\ncdef"
    std::string line;
    print("readline_count", static_cast<long long>(port.readline(line, 100, "\n")));
    print("readline", hex(line));
    print("left", static_cast<long long>(port.available()));
    print("rest", joinedHex(port.readlines(100, "\n")));
    if (!fetch(5)) return 1;  // "p\nq\nr"
    print("readlines", joinedHex(port.readlines(100, "\n")));
    if (!fetch(3)) return 1;  // "xyz"
    print("no_eol", hex(port.readline(100, "")));
    print("size_limit", hex(port.readline(1, "\n")));
    return 0;
}

// wait <port> <case>: waitForData in the cases the Linux side plays.
int waitScenario(const std::vector<std::string>& args) {
    serial::Serial port(args.at(0), 115200, serial::Timeout(kNoLimit, 2000, 0, 2000, 0));
    if (!port.isOpen()) return 1;
    const std::string& name = args.at(1);
    if (name == "queued") {
        port.write(kCue, sizeof kCue);
        if (!pollQueued(port, 10, 5000)) return 1;
        timedWait(port, "", 10, 5000);
    } else if (name == "split") {
        port.write(kCue, sizeof kCue);
        if (!pollQueued(port, 5, 5000)) return 1;
        timedWait(port, "", 10, 5000);
    } else if (name == "silence") {
        timedWait(port, "", 10, 1000);
    } else if (name == "trickle") {
        port.write(kCue, sizeof kCue);
        timedWait(port, "short_", 30, 1000);
        timedWait(port, "long_", 30, 8000);
    } else if (name == "hangup") {
        port.write(kHealthFrame, sizeof kHealthFrame);
        timedWait(port, "", 10, 5000);
    } else {
        return kExitUsage;
    }
    return 0;
}

// Fills a stack area that covers the frames of a waitForData() called from
// the same depth before, lets bytes arrive, and tells whether the area kept
// its pattern: a receive wait left pending by that call would complete now
// and write its event word into the area.
__attribute__((noinline)) bool stackStaysIntactWhileBytesArrive(serial::Serial& port) {
    constexpr uint8_t kPattern = 0x5A;
    volatile uint8_t area[16384];
    for (auto& b : area) b = kPattern;
    port.write(kCue, sizeof kCue);
    pollQueued(port, 1, 5000);
    Sleep(200);
    for (const auto& b : area) {
        if (b != kPattern) return false;
    }
    return true;
}

// stale <port>: a wait that timed out leaves nothing behind: the stack it
// used is not written later, and the next wait works.
int staleScenario(const std::vector<std::string>& args) {
    serial::Serial port(args.at(0), 115200, serial::Timeout(kNoLimit, 2000, 0, 2000, 0));
    if (!port.isOpen()) return 1;
    timedWait(port, "first_", 10, 300);
    print("intact", stackStaysIntactWhileBytesArrive(port));
    timedWait(port, "second_", 1, 2000);
    return 0;
}

// transfer <port>: reads and writes that do not complete at once report the
// bytes they really moved.
int transferScenario(const std::vector<std::string>& args) {
    serial::Serial port(args.at(0), 115200, serial::Timeout(kNoLimit, 1000, 0, 5000, 0));
    if (!port.isOpen()) return 1;
    port.write(kCue, sizeof kCue);  // the emulator answers 300 ms later
    std::string late;
    print("late_count", static_cast<long long>(port.read(late, 5)));
    print("late", hex(late));
    port.write(kCue, sizeof kCue);  // two bytes, then silence past the read time-out
    std::string partial;
    print("partial_count", static_cast<long long>(port.read(partial, 5)));
    print("partial", hex(partial));
    const std::vector<uint8_t> block(256 * 1024, 0x00);
    print("written", static_cast<long long>(port.write(block)));
    return 0;
}

// scan <port> <baud> <revolutions>: revolutions decoded by the driver's scan
// thread, each sorted, one line per point: angle, distance, quality.
int scanScenario(const std::vector<std::string>& args) {
    KalmeroDriver driver;
    print("connect", driver.connect(args.at(0).c_str(), std::stoul(args.at(1)), false));
    device_info info{};
    print("info", driver.getDeviceInfo(&info, 2000));
    print("start", driver.startScan(false, 2000));
    const int revolutions = std::stoi(args.at(2));
    std::vector<node_info> nodes(KalmeroDriver::kRevolutionCapacity);
    for (int r = 0; r < revolutions; ++r) {
        size_t count = nodes.size();
        const int taken = driver.takeRevolution(nodes.data(), count, 3000);
        print("take", taken);
        if (taken != 0) break;
        KalmeroDriver::sortRevolutionByAngle(nodes.data(), count);
        print("points", static_cast<long long>(count));
        for (size_t i = 0; i < count; ++i) {
            std::printf("p=%u %u %u\n", nodes[i].angle, nodes[i].distance, nodes[i].quality);
        }
        std::fflush(stdout);
    }
    driver.disconnect();
    return 0;
}

// motor <port>: the motor on and off, a health query after each as a mark.
int motorScenario(const std::vector<std::string>& args) {
    KalmeroDriver driver;
    print("connect", driver.connect(args.at(0).c_str(), 115200, false));
    device_health health{};
    print("start_motor", driver.startMotor());
    print("health_running", driver.getHealth(&health, 2000));
    print("stop_motor", driver.stopMotor());
    print("health_stopped", driver.getHealth(&health, 2000));
    driver.disconnect();
    return 0;
}

LONG WINAPI crashFilter(EXCEPTION_POINTERS*) {
    KalmeroDriver::emergencyStop();
    print("filter", 1);
    ExitProcess(kExitCrashFilter);
}

// Wine keeps the lowest pages mapped, so a null pointer would not fault
// there; a kernel address faults everywhere.
void crash() {
    SetUnhandledExceptionFilter(crashFilter);
    print("crashing", 1);
    int* volatile nowhere = reinterpret_cast<int*>(static_cast<uintptr_t>(0xFFFF800000000000ull));
    *nowhere = 1;
}

// crash <port> scanning|closed: a fault that nothing handles, while the
// driver scans or after it has closed its port; the filter does what the
// program's crash handler does first: the emergency stop.
int crashScenario(const std::vector<std::string>& args) {
    KalmeroDriver::instance = new KalmeroDriver();
    KalmeroDriver& driver = *KalmeroDriver::instance;
    print("connect", driver.connect(args.at(0).c_str(), 230400, false));
    if (args.at(1) == "scanning") {
        device_info info{};
        print("info", driver.getDeviceInfo(&info, 2000));
        print("start", driver.startScan(false, 2000));
        std::vector<node_info> nodes(KalmeroDriver::kRevolutionCapacity);
        size_t count = nodes.size();
        print("take", driver.takeRevolution(nodes.data(), count, 3000));
    } else {
        driver.disconnect();
    }
    crash();
    return 1;
}

// link <port>: what the port says about itself while the emulator runs, and
// once the emulator has gone (the Linux side stops it at the cue).
int linkScenario(const std::vector<std::string>& args) {
    serial::Serial port(args.at(0), 115200, serial::Timeout(kNoLimit, 2000, 0, 2000, 0));
    if (!port.isOpen()) return 1;
    print("working", static_cast<long long>(port.checkLink()));
    port.write(kCue, sizeof kCue);
    serial::LinkState state = serial::LinkState::Working;
    for (int i = 0; i < 100 && state == serial::LinkState::Working; ++i) {
        Sleep(50);
        state = port.checkLink();
    }
    print("lost", static_cast<long long>(state));
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "Usage: windows-serial-probe open PORT BAUD | query PORT BAUD | lines PORT\n"
                 "       | wait PORT queued|split|silence|trickle|hangup | scan PORT BAUD N\n"
                 "       | motor PORT | crash PORT scanning|closed | stale PORT | transfer PORT\n"
                 "       | link PORT\n");
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using Scenario = std::function<int(const std::vector<std::string>&)>;
    const std::map<std::string, std::pair<size_t, Scenario>> scenarios = {
        {"open", {2, openScenario}},   {"query", {2, queryScenario}}, {"lines", {1, linesScenario}},
        {"wait", {2, waitScenario}},   {"scan", {3, scanScenario}},   {"motor", {1, motorScenario}},
        {"crash", {2, crashScenario}}, {"stale", {1, staleScenario}},
        {"transfer", {1, transferScenario}}, {"link", {1, linkScenario}},
    };
    if (argc < 2) return usage();
    const auto found = scenarios.find(argv[1]);
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (found == scenarios.end() || args.size() != found->second.first) return usage();
    return found->second.second(args);
}
