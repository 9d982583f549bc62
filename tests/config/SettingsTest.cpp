// The record travels by value through queued connections to the worker
// thread; the copy that arrives must carry every field.
#include "QtGTestPrinters.h"
#include "Settings.h"

#include <QMetaType>
#include <QObject>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// Emits from the test's own thread. The signal takes the record by value, and a queued connection
// copies the argument into an event at the emit. Q_OBJECT in a source file needs the .moc included
// at its end, or the signal has no definition to link.
class SettingsSender : public QObject {
    Q_OBJECT
signals:
    void send(Settings settings, bool connect);
};

// Belongs to the worker thread once moved there; take() then runs from that thread's event loop.
class SettingsReceiver : public QObject {
    Q_OBJECT
public:
    // Plain data without a lock: take() writes it on the worker, and the test reads it after
    // worker.wait(), which puts the write before the read.
    Settings received;
    bool connectFlag = false;
    // Null until take() has run, so a slot that never ran cannot pass for one that ran on the
    // worker.
    std::atomic<QThread*> ranOn{nullptr};

public slots:
    void take(Settings settings, bool connect)
    {
        received = settings;
        connectFlag = connect;
        ranOn = QThread::currentThread();
        // Emitted last, so whoever is woken by it finds the record, the flag and the thread
        // already stored.
        emit taken();
    }

signals:
    void taken();
};

// Every field away from its neutral value, each one different.
Settings filledSettings()
{
    // A field still at its neutral value would arrive looking right even if the copy dropped it.
    // Period is 11 and Pluse 12, so an exchange of the two fails both comparisons. A new field of
    // Settings needs a line here and one in expectSameSettings(), or its loss goes unnoticed.
    Settings s;
    s.portName = QStringLiteral("/dev/ttyUSB3");
    s.model = QStringLiteral("M7-Pro");
    s.baudRate = 230400;
    s.intensity = true;
    s.heartbeat = true;
    s.Period = 11;
    s.Pluse = 12;
    s.Period2 = 13;
    s.ALL_Val = 14;
    s.Sam_Val = 15;
    s.Exp_Add_Val = 16;
    s.Exp_Val = 17;
    s.ValThred = 18;
    s.Offset_PositionToDisatance = -19;
    s.AngleCorrectForRunPositive = 20;
    s.AngleCorrectForRunInversion = true;
    s.Output2K4K5K = 2;
    s.AgeingTestingFlag = true;
    s.Flag_SN_Deal = true;
    s.CentroidCorrect = QStringLiteral("1.25,0.5");
    s.SanDataProcol = 3;
    s.SET_BaudRate = 4;
    s.Flag_GN_Deal = true;
    s.UpThFor153600_Val = 21;
    s.UpThFor115200_Val = 22;
    s.UpThFor230400_Val = 23;
    s.PwrOnUpThresholdAdj = true;
    s.FlagAngleCorrectForDistance = true;
    s.DownThresholdFor115200_Val = 24;
    s.AgeingTestNumOfTimeStep = 25;
    s.AgeingTestNumForReturnTimeStep = 26;
    s.AutoSPD = true;
    s.LowPWR = true;
    s.DefaultSPD = 27;
    s.WorkTHR = 28;
    s.WorkAD = 29;
    s.IspTHR = 30;
    s.IspAD = 31;
    s.MotorPUL = 32;
    s.MotorAD = 33;
    s.MotorDIR = true;
    s.SampFreq = 5;
    s.ScanMode = true;
    s.SerialNUM = QStringLiteral("1234567890123456");
    s.firmwareModel = QStringLiteral("M7");
    s.firmwareVersion = QStringLiteral("v2.1.4");
    s.firmwarePath = QStringLiteral("C:/fw/M7-M-H01V02R14.bin");
    s.firmwareMajor = 2;
    s.firmwareMinor = 14;
    s.hardwareVersion = 1;
    s.pageCount = 34;
    s.startPage = 35;
    s.massErase = 1;
    s.skipErase = 1;
    s.verify = true;
    s.retryCount = 7;
    s.execute = true;
    s.executeAddress = 0x08000000u;
    s.initBootloader = true;
    s.resetAfter = true;
    s.startAddress = 0x08007C00u;
    s.length = 0x400;
    s.imageFile = std::string("/tmp/temp.bin");
    s.pImagePath = std::string(300, 'p');  // longer than any short-string buffer
    s.pImagePending = true;
    s.mImagePath = std::string("/tmp/M7-M-H01V02R14.bin");
    s.mImagePending = true;
    s.proxyType = 2;
    s.proxyHost = QStringLiteral("proxy.example");
    s.proxyPort = 8080;
    s.proxyUser = QStringLiteral("user");
    s.proxyPassword = QStringLiteral("secret");
    s.bootloaderBaud = 115200;
    return s;
}

// Works only where both records are in scope as expected and actual. The field's name is added to
// the message, and EXPECT rather than ASSERT lets one run report every listed field that differs.
#define EXPECT_SAME_FIELD(field) EXPECT_EQ(expected.field, actual.field) << #field

void expectSameSettings(const Settings& expected, const Settings& actual)
{
    EXPECT_SAME_FIELD(portName);
    EXPECT_SAME_FIELD(model);
    EXPECT_SAME_FIELD(baudRate);
    EXPECT_SAME_FIELD(intensity);
    EXPECT_SAME_FIELD(heartbeat);
    EXPECT_SAME_FIELD(Period);
    EXPECT_SAME_FIELD(Pluse);
    EXPECT_SAME_FIELD(Period2);
    EXPECT_SAME_FIELD(ALL_Val);
    EXPECT_SAME_FIELD(Sam_Val);
    EXPECT_SAME_FIELD(Exp_Add_Val);
    EXPECT_SAME_FIELD(Exp_Val);
    EXPECT_SAME_FIELD(ValThred);
    EXPECT_SAME_FIELD(Offset_PositionToDisatance);
    EXPECT_SAME_FIELD(AngleCorrectForRunPositive);
    EXPECT_SAME_FIELD(AngleCorrectForRunInversion);
    EXPECT_SAME_FIELD(Output2K4K5K);
    EXPECT_SAME_FIELD(AgeingTestingFlag);
    EXPECT_SAME_FIELD(Flag_SN_Deal);
    EXPECT_SAME_FIELD(CentroidCorrect);
    EXPECT_SAME_FIELD(SanDataProcol);
    EXPECT_SAME_FIELD(SET_BaudRate);
    EXPECT_SAME_FIELD(Flag_GN_Deal);
    EXPECT_SAME_FIELD(UpThFor153600_Val);
    EXPECT_SAME_FIELD(UpThFor115200_Val);
    EXPECT_SAME_FIELD(UpThFor230400_Val);
    EXPECT_SAME_FIELD(PwrOnUpThresholdAdj);
    EXPECT_SAME_FIELD(FlagAngleCorrectForDistance);
    EXPECT_SAME_FIELD(DownThresholdFor115200_Val);
    EXPECT_SAME_FIELD(AgeingTestNumOfTimeStep);
    EXPECT_SAME_FIELD(AgeingTestNumForReturnTimeStep);
    EXPECT_SAME_FIELD(AutoSPD);
    EXPECT_SAME_FIELD(LowPWR);
    EXPECT_SAME_FIELD(DefaultSPD);
    EXPECT_SAME_FIELD(WorkTHR);
    EXPECT_SAME_FIELD(WorkAD);
    EXPECT_SAME_FIELD(IspTHR);
    EXPECT_SAME_FIELD(IspAD);
    EXPECT_SAME_FIELD(MotorPUL);
    EXPECT_SAME_FIELD(MotorAD);
    EXPECT_SAME_FIELD(MotorDIR);
    EXPECT_SAME_FIELD(SampFreq);
    EXPECT_SAME_FIELD(ScanMode);
    EXPECT_SAME_FIELD(SerialNUM);
    EXPECT_SAME_FIELD(firmwareModel);
    EXPECT_SAME_FIELD(firmwareVersion);
    EXPECT_SAME_FIELD(firmwarePath);
    EXPECT_SAME_FIELD(firmwareMajor);
    EXPECT_SAME_FIELD(firmwareMinor);
    EXPECT_SAME_FIELD(hardwareVersion);
    EXPECT_SAME_FIELD(pageCount);
    EXPECT_SAME_FIELD(startPage);
    EXPECT_SAME_FIELD(massErase);
    EXPECT_SAME_FIELD(skipErase);
    EXPECT_SAME_FIELD(verify);
    EXPECT_SAME_FIELD(retryCount);
    EXPECT_SAME_FIELD(execute);
    EXPECT_SAME_FIELD(executeAddress);
    EXPECT_SAME_FIELD(initBootloader);
    EXPECT_SAME_FIELD(resetAfter);
    EXPECT_SAME_FIELD(startAddress);
    EXPECT_SAME_FIELD(length);
    EXPECT_SAME_FIELD(imageFile);
    EXPECT_SAME_FIELD(pImagePath);
    EXPECT_SAME_FIELD(pImagePending);
    EXPECT_SAME_FIELD(mImagePath);
    EXPECT_SAME_FIELD(mImagePending);
    EXPECT_SAME_FIELD(proxyType);
    EXPECT_SAME_FIELD(proxyHost);
    EXPECT_SAME_FIELD(proxyPort);
    EXPECT_SAME_FIELD(proxyUser);
    EXPECT_SAME_FIELD(proxyPassword);
    EXPECT_SAME_FIELD(bootloaderBaud);
}

TEST(SettingsTest, DefaultRecordIsNeutralAndDialogDefaultsDifferOnlyInFlashOptions)
{
    const Settings neutral;
    EXPECT_TRUE(neutral.portName.isEmpty());
    EXPECT_EQ(0, neutral.firmwareMajor);  // a copy taken before the device reported
    EXPECT_EQ(0, neutral.firmwareMinor);
    EXPECT_EQ(0, neutral.hardwareVersion);
    EXPECT_EQ(0, neutral.retryCount);
    EXPECT_FALSE(neutral.execute);
    EXPECT_FALSE(neutral.initBootloader);
    EXPECT_TRUE(neutral.imageFile.empty());

    // Starts from the neutral record and changes three fields, so a further difference in
    // dialogDefaults() fails under its field's name.
    Settings expected;
    expected.retryCount = 3;
    expected.execute = true;
    expected.initBootloader = true;
    expectSameSettings(expected, Settings::dialogDefaults());
}

TEST(SettingsTest, CopySentThroughQueuedConnectionArrivesIntactOnAnotherThread)
{
    // A queued connection stores its arguments by type id, so the type has to be known before the
    // emit. QMetaType::type() gives 0 for an unknown name; the same id back shows that the name
    // used in the connection finds this type.
    const int id = qRegisterMetaType<Settings>("Settings");
    ASSERT_EQ(id, QMetaType::type("Settings"));

    QThread worker;
    SettingsReceiver receiver;
    // Done before the send: a queued slot runs in the thread its receiver belongs to, here from
    // the event loop that QThread's default run() starts.
    receiver.moveToThread(&worker);
    worker.start();
    SettingsSender sender;
    // By name, as a string-based connection needs the registered name.
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(send(Settings, bool)), &receiver,
                                 SLOT(take(Settings, bool)), Qt::QueuedConnection));
    // Listening before the emit, since the worker may answer at once.
    QSignalSpy taken(&receiver, &SettingsReceiver::taken);

    const Settings expected = filledSettings();
    Settings original = expected;
    emit sender.send(original, true);
    // The sender's record changes at once; the queued copy must not.
    original = Settings();
    // As long as the path that was sent, 300 characters, so a copy still sharing the sender's text
    // would show x where p is expected.
    original.pImagePath.assign(300, 'x');

    // The count is asked first because wait() returns true only for a signal that comes after it
    // starts; five seconds bound the wait for a lost delivery.
    ASSERT_TRUE(taken.count() > 0 || taken.wait(5000));
    // Ends the worker's event loop; the receiver is read only after the thread has finished.
    worker.quit();
    ASSERT_TRUE(worker.wait(5000));

    EXPECT_EQ(&worker, receiver.ranOn.load());
    EXPECT_TRUE(receiver.connectFlag);
    expectSameSettings(expected, receiver.received);
}

}  // namespace

#include "SettingsTest.moc"
