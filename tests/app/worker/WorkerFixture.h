// A worker started as the main window starts it (moved to itself, time-critical
// priority, started flag), the process's driver object created as main creates
// it, and the scanner emulator on a pty, published under a link in the test's
// own folder: every scanner of the test has that port name, and no other test
// can be given it. The test body plays the GUI thread.
#pragma once

#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "ScannerEmulator.h"
#include "TempDirectory.h"
#include "WorkerPinger.h"
#include "WorkerReceiver.h"
#include "WorkerRequester.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Generous: the sanitizer builds on a busy machine are slow, and each connect
// and stop includes the driver's motor pauses.
constexpr int kWaitMs = 20000;
constexpr int kBaud = 230400;
// 10 Hz at 4000 points per second.
constexpr size_t kPointsPerRevolution = 400;

extern const QString kConnected;        // "开启雷达成功"
extern const QString kDisconnected;     // "已断开"
extern const QString kPortError;        // full-width comma

// A port error's status text: the words, then the port and what became of it.
QString portLost(const QString& reasonLine);

class WorkerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator at 10 Hz and sampling-rate code 0 unless the state
    // is changed afterwards, behind the test's port name unless the options
    // name another link. A running one is stopped first.
    void startEmulator(const emulator::Options& options = emulator::Options());
    // The scanner's cable is pulled (its line stays, silent, without a
    // hang-up) and another scanner is plugged in under the same name.
    void plugInAnother(const emulator::Options& options = emulator::Options());
    // The test's port name.
    QString port() const { return QString::fromStdString(dir.file("scanner")); }
    Settings request(const QString& model = QStringLiteral("M7")) const;

    void requestConnect(const Settings& settings);
    void requestConnect() { requestConnect(request()); }
    void requestDisconnect();

    // Processes the GUI thread's events until pred holds; false after timeoutMs.
    bool waitUntil(const std::function<bool()>& pred, int timeoutMs = kWaitMs);
    bool waitForStatusCount(size_t count) {
        return waitUntil([&] { return receiver.statuses.size() >= count; });
    }
    bool waitForMoreRevolutions(int more);
    // Connects and waits for the connected status and two revolutions.
    void connectAndStream(const Settings& settings);
    // Disconnects and waits for the closing status, as the GUI does before it
    // takes the port (the stream pause).
    void pauseStream();
    // Lets the worker reach its event processing twice and delivers everything
    // it emitted before; afterwards nothing it did earlier is still in flight.
    void settle();

    // The GUI side's replacement of the driver object (after a port error, or
    // to reopen the port with other framing).
    static void replaceDriver();
    static kalmero::KalmeroDriver* driver() { return kalmero::KalmeroDriver::instance.load(); }

    // The command bytes the program sent to the emulator (frames A5 <cmd>).
    std::vector<uint8_t> commandsSent() const;
    int countSent(uint8_t command) const;

    TempDirectory dir;
    std::unique_ptr<emulator::ScannerEmulator> emu;
    std::vector<std::unique_ptr<emulator::ScannerEmulator>> pulled;
    MainInterfaceThread* worker = nullptr;
    WorkerReceiver receiver;
    WorkerRequester requester;
    std::unique_ptr<WorkerPinger> pinger;
};

::testing::AssertionResult isStatus(const WorkerStatus& status, bool connected, const QString& message,
                                    bool waiting);
