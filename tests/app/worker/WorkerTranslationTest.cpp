// With the English catalogue installed, the worker's reports reach the window
// in English: its texts and the catalogue's sources must match exactly.
#include "AppResources.h"
#include "WorkerFixture.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

class WorkerTranslationTest : public WorkerFixture {
protected:
    // The translator is installed before the fixture sets itself up, so texts translated from then
    // on already come out in English. The resources are initialised first because the ":/" path is
    // read from them.
    void SetUp() override {
        initAppResources();
        ASSERT_TRUE(translator.load(QStringLiteral(":/english.qm")));
        QCoreApplication::installTranslator(&translator);
        WorkerFixture::SetUp();
    }
    // Undoes SetUp in reverse: the fixture is torn down while the translator is still installed,
    // and the translator is removed before it is destroyed with this object.
    void TearDown() override {
        WorkerFixture::TearDown();
        QCoreApplication::removeTranslator(&translator);
    }

    QTranslator translator;
};

TEST_F(WorkerTranslationTest, ReportsComeInEnglish) {
    startEmulator();
    emulator::StreamFaults faults;
    // The hang-up comes once the stream is running, so a single connect request yields three
    // reports: connected, port abnormal, disconnected.
    faults.hangUpAfterPackets = 40;
    emu->setStreamFaults(faults);
    requestConnect();
    ASSERT_TRUE(waitForStatusCount(3));
    EXPECT_TRUE(isStatus(receiver.statuses[0], true, QStringLiteral("Open the lidar successfully"), false));
    EXPECT_TRUE(isStatus(receiver.statuses[1], false,
                         QStringLiteral("The port is abnormal, please check the lidar connection\n"
                                        "The port %1 does not exist")
                             .arg(port()),
                         false));
    EXPECT_TRUE(isStatus(receiver.statuses[2], false, QStringLiteral("Disconnected"), true));
    ASSERT_EQ(receiver.deviceStatuses.size(), 1u);
    EXPECT_EQ(receiver.deviceStatuses[0].info,
              QStringLiteral("     [Standby] Model: M7    Firmware version: 1.5.7   Hardware version: 1   "
                             "Serial Number: 1234567890123456"));
}

TEST_F(WorkerTranslationTest, FailedConnectComesInEnglish) {
    Settings settings;
    // No emulator is started here. The missing port makes the connect itself fail, and the one
    // report must carry the port's name inside the translated text.
    settings.portName = QStringLiteral("/dev/orvilune-no-such-port");
    settings.model = QStringLiteral("M7");
    requestConnect(settings);
    ASSERT_TRUE(waitForStatusCount(1));
    EXPECT_TRUE(isStatus(receiver.statuses[0], false,
                         QStringLiteral("Failed to connect lidar: the port /dev/orvilune-no-such-port does not exist"),
                         false))
        << receiver.statuses[0].message.toStdString();
}

TEST_F(WorkerTranslationTest, AStartWithoutAnswerComesInEnglish) {
    startEmulator();
    emulator::ReplyFault fault;
    // 0x60 is the scan start. The port opens, but with this command unanswered no stream begins,
    // so the first status is already the failure and no success comes before it.
    fault.command = 0x60;
    fault.silent = true;
    emu->addFault(fault);
    requestConnect();
    ASSERT_TRUE(waitForStatusCount(1));
    EXPECT_TRUE(isStatus(receiver.statuses[0], false,
                         QStringLiteral("Failed to open lidar\n"
                                        "No answer from the lidar on the port %1; check the model and the cable")
                             .arg(port()),
                         false));
}

}  // namespace
