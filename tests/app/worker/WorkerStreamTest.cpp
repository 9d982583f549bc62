// Connecting, streaming, disconnecting and taking the link over, against the
// emulator, with the test body as the GUI thread.
#include "WorkerFixture.h"

#include <QCoreApplication>

namespace {

using kalmero::KalmeroDriver;

class WorkerStreamTest : public WorkerFixture {};

TEST_F(WorkerStreamTest, ConnectStreamsRevolutionsAndDisconnectLeavesThePortOpen) {
    startEmulator();
    connectAndStream(request());
    ASSERT_TRUE(waitForMoreRevolutions(2));
    EXPECT_EQ(receiver.badRevolutions, 0);
    EXPECT_EQ(receiver.lastRevolutionSize, kPointsPerRevolution);

    ASSERT_EQ(receiver.deviceStatuses.size(), 1u);
    const DeviceStatus& device = receiver.deviceStatuses[0];
    EXPECT_EQ(device.model, QStringLiteral("M7"));
    // Firmware 0x0139: major 1, low byte 57 = minor 5, patch 7.
    EXPECT_EQ(device.info, QStringLiteral("     [待机] 型号: M7    固件版本: 1.5.7   硬件版本: 1   序列号: "
                                          "1234567890123456"));
    EXPECT_EQ(device.rate, 0);
    EXPECT_EQ(device.frequency, 0.0);
    EXPECT_EQ(receiver.versions, (std::vector<std::vector<int>>{{1, 57, 1}}));
    EXPECT_EQ(receiver.motorDirections, std::vector<bool>{true});
    EXPECT_EQ(worker->state(), MainInterfaceThread::Looping);

    emu->clearReceived();
    requestDisconnect();
    ASSERT_TRUE(waitForStatusCount(2));
    settle();
    ASSERT_EQ(receiver.statuses.size(), 2u);
    EXPECT_TRUE(isStatus(receiver.statuses[1], false, kDisconnected, true));
    EXPECT_EQ(worker->state(), MainInterfaceThread::Stopped);
    EXPECT_TRUE(driver()->isConnected);
    EXPECT_FALSE(driver()->isScanning());
    EXPECT_EQ(countSent(0x00), 1) << "one stop command";
}

TEST_F(WorkerStreamTest, ReconnectFindsThePortOpenAndReadsNoDeviceInformation) {
    startEmulator();
    connectAndStream(request());
    pauseStream();
    emu->clearReceived();

    connectAndStream(request());
    EXPECT_EQ(receiver.badRevolutions, 0);
    EXPECT_EQ(receiver.deviceStatuses.size(), 1u);
    EXPECT_EQ(receiver.versions.size(), 1u);
    EXPECT_EQ(receiver.motorDirections.size(), 1u);
    for (uint8_t query : {0x90, 0x08, 0xD1, 0xD9}) EXPECT_EQ(countSent(query), 0) << int(query);
    EXPECT_EQ(countSent(0x60), 1) << "one scan start";
}

// The GUI takes the link between two runs (disconnect, bounded wait for the
// disconnected status), queries the device itself and connects again.
TEST_F(WorkerStreamTest, FourStreamPausesEachHandTheLinkOverAndBack) {
    startEmulator();
    connectAndStream(request());
    for (int pause = 0; pause < 4; ++pause) {
        SCOPED_TRACE(pause);
        pauseStream();
        EXPECT_TRUE(isStatus(receiver.statuses.back(), false, kDisconnected, true));
        uint32_t frequency = 0;
        EXPECT_EQ(driver()->getScanFrequency(&frequency, 2000), 0);
        EXPECT_EQ(frequency, 1000u);
        connectAndStream(request());
    }
    EXPECT_EQ(receiver.badRevolutions, 0);
    settle();
    // Connected, then one disconnected and one connected status per pause.
    ASSERT_EQ(receiver.statuses.size(), 9u);
    for (size_t i = 0; i < receiver.statuses.size(); ++i) {
        const bool connected = i % 2 == 0;
        EXPECT_TRUE(isStatus(receiver.statuses[i], connected, connected ? kConnected : kDisconnected,
                             !connected))
            << i;
    }
}

TEST_F(WorkerStreamTest, ExitCallDuringALoopEndsTheLoopAndTheThread) {
    startEmulator();
    connectAndStream(request());
    emit requester.exitThreadSignal();
    ASSERT_TRUE(worker->wait(kWaitMs));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(receiver.statuses.size(), 3u);
    EXPECT_TRUE(isStatus(receiver.statuses[1], false, QString(), false));
    EXPECT_TRUE(isStatus(receiver.statuses[2], false, kDisconnected, true));
    EXPECT_EQ(worker->state(), MainInterfaceThread::Stopped);
    EXPECT_FALSE(driver()->isScanning());
    EXPECT_TRUE(driver()->isConnected);
}

// Requests that the loop's event processing delivers never start a loop
// inside the running one: each run closes with exactly one status.
TEST_F(WorkerStreamTest, RequestsDuringALoopNeverNestIt) {
    startEmulator();
    connectAndStream(request());

    // Connect while streaming: confirmed, the stream goes on.
    requestConnect();
    ASSERT_TRUE(waitForStatusCount(2));
    EXPECT_TRUE(isStatus(receiver.statuses[1], true, kConnected, false));
    ASSERT_TRUE(waitForMoreRevolutions(2));

    // Disconnect and connect at once: the run closes, then a new one starts.
    requestDisconnect();
    requestConnect();
    ASSERT_TRUE(waitForStatusCount(4));
    EXPECT_TRUE(isStatus(receiver.statuses[2], false, kDisconnected, true));
    EXPECT_TRUE(isStatus(receiver.statuses[3], true, kConnected, false));
    ASSERT_TRUE(waitForMoreRevolutions(2));

    requestDisconnect();
    ASSERT_TRUE(waitForStatusCount(5));
    settle();
    ASSERT_EQ(receiver.statuses.size(), 5u);
    EXPECT_TRUE(isStatus(receiver.statuses[4], false, kDisconnected, true));
    EXPECT_EQ(receiver.badRevolutions, 0);
    EXPECT_FALSE(driver()->isScanning());
}

TEST_F(WorkerStreamTest, DisconnectWithoutALoopStopsTheWorkerSilently) {
    startEmulator();
    EXPECT_EQ(worker->state(), MainInterfaceThread::Created);
    requestDisconnect();
    settle();
    EXPECT_TRUE(receiver.statuses.empty());
    EXPECT_EQ(worker->state(), MainInterfaceThread::Stopped);
}

}  // namespace
