// The OK dispatcher against the scanner emulator, with a stand-in acquisition
// worker on its own thread: taking the link over, connecting the driver, the
// refusal of the M7 upgrade port, the guard while an operation runs, and the
// update-list button against the local update server.
#include "DialogFixture.h"

#include "KalmeroDriver.h"
#include "TempDirectory.h"
#include "UpdateServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using kalmero::KalmeroDriver;

const QString kPortRefused = QString::fromUtf8("当前雷达端口不支持升级， 请换到另外一个端口后再升级");
const QString kNoOfflineFile = QString::fromUtf8("请选择离线升级固件");
const QString kConnectFailed = QString::fromUtf8("连接雷达失败：端口 /nonexistent/ttyNONE 不存在");
const QString kReleaseTimedOut = QString::fromUtf8("采集未能及时停止，请断开连接后重试");

class DispatchTest : public DialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        makeDialog();
        useModel("K3");
    }

    void chooseOffline()
    {
        dialog->findChild<QRadioButton*>(QStringLiteral("offlineradioButton"))->setChecked(true);
    }

    // An offline image pair that was chosen for the current model and is
    // gone when OK is pressed: the upgrade stops at its check of the images.
    // What the check says.
    QString chooseVanishedImages()
    {
        chooseOffline();
        const QString path = QString::fromStdString(folder.write("K3-M-H01V02R14.bin", "image"));
        const QString sibling = QString::fromStdString(folder.write("K3-P-H01V02R14.bin", "image"));
        prompts->openFile = path;
        dialog->findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();
        EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(QFile::remove(path));
        EXPECT_TRUE(QFile::remove(sibling));
        return QString::fromUtf8("固件 %1 不能使用: 文件不存在, 雷达未改动").arg(path);
    }

    TempDirectory folder;
};

TEST_F(DispatchTest, OkWhileStreamingWaitsForTheWorkerToLetGoOfTheLink)
{
    startStreamingWorker();
    const QString refused = chooseVanishedImages();
    emu->clearReceived();
    bool releasedBeforeFirstMessage = false;
    prompts->onMessage = [&](const QString&) {
        if (prompts->messages.size() == 1)
            releasedBeforeFirstMessage = worker->hasReleased();
    };

    okButton()->click();

    EXPECT_TRUE(releasedBeforeFirstMessage);
    // The image is refused before the power warning: nothing is upgraded.
    EXPECT_EQ(prompts->messages, QStringList({refused}));
    EXPECT_EQ(worker->disconnectRequests.load(), 1);
    ASSERT_TRUE(waitUntil([this] { return worker->state.load() == StandInWorker::Stopped; }));
    // Whatever reached the device went out after the worker had let go.
    const auto released = worker->releasedAt.load();
    for (const emulator::ReceivedByte& byte : emu->receivedLog())
        EXPECT_GE(byte.time, released) << int(byte.value);
    EXPECT_TRUE(okButton()->isEnabled());
    EXPECT_TRUE(pages()->isEnabled());
    // The acquisition stays stopped: the user connects again.
    EXPECT_TRUE(waitUntil([this] { return !emu->state().scanning; }));
}

TEST_F(DispatchTest, OkWithoutAcquisitionConnectsTheDriverAndLeavesTheUpdatePageAlone)
{
    QSignalSpy disconnects(dialog.get(), &SettingsDialog::disconnectSignal);
    pages()->setCurrentIndex(4);
    okButton()->click();
    EXPECT_TRUE(prompts->messages.isEmpty());
    EXPECT_EQ(disconnects.count(), 0);
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->isConnected);
    EXPECT_EQ(emu->lineSettings().baudRate, uint32_t(kBaud));
    EXPECT_FALSE(emu->waitForReceived(1, 300ms));
    EXPECT_TRUE(okButton()->isEnabled());
}

// The acquisition leaves its port open; a scanner swapped under the port's
// name since then is found: the port is opened afresh, not used as it was.
TEST_F(DispatchTest, APortLeftOpenWhoseScannerWasSwappedIsOpenedAfresh)
{
    emulator::Options options;
    options.linkPath = folder.file("scanner");
    ASSERT_NO_FATAL_FAILURE(startEmulator(options));
    useModel("K3");
    pages()->setCurrentIndex(4);
    okButton()->click();
    ASSERT_TRUE(KalmeroDriver::instance.load()->isConnected);

    ASSERT_TRUE(emu->unplug());
    const std::unique_ptr<emulator::ScannerEmulator> pulled = std::move(emu);
    emu = std::make_unique<emulator::ScannerEmulator>(options);
    ASSERT_TRUE(emu->start());
    ASSERT_NE(emu->lineSettings().baudRate, uint32_t(kBaud));
    okButton()->click();
    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join('|').toStdString();
    EXPECT_TRUE(KalmeroDriver::instance.load()->isConnected);
    EXPECT_EQ(emu->lineSettings().baudRate, uint32_t(kBaud)) << "the new scanner's line was opened";
}

TEST_F(DispatchTest, FailedConnectShowsOneMessageAndLeavesOkUsable)
{
    useModel("K3", QStringLiteral("/nonexistent/ttyNONE"));
    dialog->show();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        prompts->messages.clear();
        okButton()->click();
        EXPECT_EQ(prompts->messages, QStringList({kConnectFailed}));
        EXPECT_TRUE(okButton()->isEnabled());
        EXPECT_TRUE(pages()->isEnabled());
        KalmeroDriver* driver = KalmeroDriver::instance.load();
        ASSERT_NE(driver, nullptr);
        EXPECT_FALSE(driver->isConnected);
        // The progress receiver is bound once however often the connect fails.
        EXPECT_EQ(driver->progressSignal.receiverCount(), 1u);
    }
    // Nothing runs any more: the dialog closes.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(DispatchTest, ProgressReceiverFollowsAReplacedDriver)
{
    pages()->setCurrentIndex(4);
    okButton()->click();
    KalmeroDriver* first = KalmeroDriver::instance.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->progressSignal.receiverCount(), 1u);
    okButton()->click();  // already connected: nothing more to bind
    EXPECT_EQ(first->progressSignal.receiverCount(), 1u);

    KalmeroDriver::destroyInstance(true);
    okButton()->click();
    KalmeroDriver* second = KalmeroDriver::instance.load();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isConnected);
    EXPECT_EQ(second->progressSignal.receiverCount(), 1u);

    // The binding ends with the dialog.
    dialog.reset();
    EXPECT_EQ(second->progressSignal.receiverCount(), 0u);
}

struct PortCase {
    const char* what;
    const char* model;
    QString portName;        // empty: the emulator's path
    QString systemLocation;  // empty: none
    bool hasIds;
    quint16 vendor;
    quint16 product;
    bool refused;
};

TEST_F(DispatchTest, M7UpgradeIsRefusedOnTheBuiltInUsbPortOnly)
{
    const QString emulatorPort = QString::fromStdString(emu->portPath());
    const PortCase cases[] = {
        {"M7 on 0483:5740", "M7", {}, {}, true, 0x0483, 0x5740, true},
        {"M7L on 0483:5740", "M7L", {}, {}, true, 0x0483, 0x5740, true},
        {"named by its path", "M7", QStringLiteral("ttyACM0"), emulatorPort, true, 0x0483, 0x5740, true},
        {"other product", "M7", {}, {}, true, 0x0483, 0x5741, false},
        {"other vendor", "M7", {}, {}, true, 0x0484, 0x5740, false},
        {"no USB ids", "M7", {}, {}, false, 0, 0, false},
        {"other port", "M7", QStringLiteral("/dev/ttyOTHER"), {}, true, 0x0483, 0x5740, false},
        {"model without M7", "R5", {}, {}, true, 0x0483, 0x5740, false},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.what);
        useModel(c.model);
        prompts->messages.clear();
        const QString imageRefused = chooseVanishedImages();
        SerialPortEntry entry;
        entry.portName = c.portName.isEmpty() ? emulatorPort : c.portName;
        entry.systemLocation = c.systemLocation;
        entry.hasUsbIds = c.hasIds;
        entry.vendorId = c.vendor;
        entry.productId = c.product;
        SerialPortEntry unrelated;
        unrelated.portName = QStringLiteral("/dev/ttyS0");
        ports->ports = {unrelated, entry};
        prompts->messages.clear();
        emu->clearReceived();

        okButton()->click();

        const QString last = c.refused ? kPortRefused : imageRefused;
        EXPECT_EQ(prompts->messages, QStringList({last}));
        expectNothingSent();
        EXPECT_TRUE(okButton()->isEnabled());
    }
}

TEST_F(DispatchTest, WhileBusyTheDialogStaysUpAndNoSecondDispatchStarts)
{
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    const QString refused = chooseVanishedImages();
    dialog->show();
    ASSERT_TRUE(dialog->isVisible());
    int hooks = 0;
    // The refusal's box comes while the dispatch still runs.
    prompts->onMessage = [&](const QString& text) {
        if (text != refused)
            return;
        ++hooks;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog.get(), &escape);
        EXPECT_TRUE(dialog->isVisible()) << "Escape";
        dialog->reject();
        EXPECT_TRUE(dialog->isVisible()) << "reject";
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible()) << "accept";
        EXPECT_FALSE(dialog->close());
        EXPECT_TRUE(dialog->isVisible()) << "close";
        dialog->hide();
        EXPECT_TRUE(dialog->isVisible()) << "hide";
        // A second dispatch, however it is started, does not run.
        QMetaObject::invokeMethod(dialog.get(), "on_oktoolButton_clicked", Qt::DirectConnection);
        QMetaObject::invokeMethod(dialog.get(), "on_updatetoolButton_clicked", Qt::DirectConnection);
        QMetaObject::invokeMethod(dialog.get(), "on_updatefirmwaretoolButton_clicked", Qt::DirectConnection);
    };

    okButton()->click();

    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(prompts->messages, QStringList({refused}));
    EXPECT_EQ(finished.count(), 0);
    // Afterwards Escape works again.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(finished.count(), 1);
}

// However a dispatch ends - here something inside it throws - the dialog is
// not left busy: it goes when asked, OK works again, and nothing it holds
// back (a program update waits for its operations) waits for ever.
TEST_F(DispatchTest, ADispatchThatThrowsLeavesTheDialogNeitherBusyNorLocked)
{
    chooseVanishedImages();
    dialog->show();
    // The first box of the dispatch (the refusal of the vanished images).
    prompts->onMessage = [](const QString&) { throw std::runtime_error("thrown inside the dispatch"); };

    EXPECT_THROW(QMetaObject::invokeMethod(dialog.get(), "on_oktoolButton_clicked", Qt::DirectConnection),
                 std::runtime_error);

    EXPECT_FALSE(dialog->operationRunning());
    EXPECT_TRUE(okButton()->isEnabled());
    EXPECT_TRUE(dialog->findChild<QTabWidget*>(QStringLiteral("SettingsTable_widget"))->isEnabled());
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
}

// Without images to write OK says so, and only that: the power warning
// belongs to an upgrade that runs. Images an earlier upgrade used up must be
// chosen again, and the log of that upgrade stays.
TEST_F(DispatchTest, OkWithoutImagesToWriteSaysSoInsteadOfTheWarning)
{
    const QString kChooseAgain = QString::fromUtf8("请重新选择升级固件");
    const QString kEarlierLog = QString::fromUtf8("雷达升级成功!!!");
    struct Case {
        const char* what;
        bool chosen;   // an image pair was chosen
        bool usedUp;   // and an upgrade used it
        bool typed;    // only a path typed into the field
        QString message;
    };
    const Case cases[] = {
        {"nothing chosen", false, false, false, kNoOfflineFile},
        // A typed path is held to the rules of a chosen one.
        {"a path typed, no image chosen", false, false, true, QString::fromUtf8("文件格式不正确")},
        {"used up by an upgrade", true, true, false, kChooseAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeDialog();
        useModel("K3");
        chooseOffline();
        if (c.chosen)
            chooseVanishedImages();
        if (c.usedUp)
            dialog->settings().mImagePending = true;
        if (c.typed)
            dialog->findChild<QLineEdit*>(QStringLiteral("firmwarelineEdit"))->setText(QStringLiteral("/tmp/x.bin"));
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("updatelog"))->setPlainText(kEarlierLog);
        emu->clearReceived();

        okButton()->click();

        EXPECT_EQ(prompts->messages, QStringList({c.message}));
        EXPECT_EQ(log(), kEarlierLog);
        expectNothingSent();
        EXPECT_TRUE(okButton()->isEnabled());
    }
}

TEST_F(DispatchTest, WaitForTheLinkIsBoundedAndReported)
{
    // A worker that says it streams and never answers the disconnect request.
    QSignalSpy disconnects(dialog.get(), &SettingsDialog::disconnectSignal);
    dialog->dataConnectionStatusSlot(true, QString(), false);
    dialog->setLinkReleaseTimeout(300);
    chooseOffline();

    okButton()->click();

    EXPECT_EQ(prompts->messages, QStringList({kReleaseTimedOut}));
    ASSERT_EQ(disconnects.count(), 1);
    EXPECT_FALSE(disconnects.at(0).at(0).toBool());
    EXPECT_EQ(KalmeroDriver::instance.load(), nullptr) << "the driver was touched";
    expectNothingSent();
    EXPECT_TRUE(okButton()->isEnabled());
    EXPECT_TRUE(pages()->isEnabled());
}

// The update list of the connected model, from the local update server.
class UpdateListTest : public DispatchTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("lidar_upgrade/K3")));
        QFile list(root.path() + QStringLiteral("/lidar_upgrade/K3/update.txt"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("H01V02R14\r\n");
        list.close();
        server.setRoot(root.path());
        ASSERT_TRUE(server.listen());
        storeBaseUrl(server.baseUrl() + QStringLiteral("/lidar_upgrade"));
        DispatchTest::SetUp();
    }

    QTemporaryDir root;
    UpdateServer server;
};

TEST_F(UpdateListTest, ListButtonFetchesTheConnectedModelsListOnce)
{
    listButton()->click();
    EXPECT_FALSE(listButton()->isEnabled());
    EXPECT_FALSE(okButton()->isEnabled());
    listButton()->click();  // busy: ignored
    QMetaObject::invokeMethod(dialog.get(), "on_updatefirmwaretoolButton_clicked", Qt::DirectConnection);
    ASSERT_TRUE(waitUntil([this] { return listButton()->isEnabled(); }));
    ASSERT_EQ(server.requestLog().size(), 1);
    EXPECT_EQ(server.requestLog().at(0).path, QStringLiteral("/lidar_upgrade/K3/update.txt"));
    EXPECT_TRUE(listButton()->isEnabled());
    EXPECT_TRUE(okButton()->isEnabled());
}

TEST_F(UpdateListTest, FailedListDownloadShowsTheErrorAndHandsTheButtonsBack)
{
    server.respondWithStatus(QStringLiteral("/lidar_upgrade/K3/update.txt"), 404);
    listButton()->click();
    ASSERT_TRUE(waitUntil([this] { return !prompts->messages.isEmpty(); }));
    EXPECT_EQ(prompts->messages.size(), 1);
    EXPECT_TRUE(listButton()->isEnabled());
    EXPECT_TRUE(okButton()->isEnabled());
    // Nothing runs: the dialog may close.
    dialog->show();
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(UpdateListTest, OnlineUpgradeWithoutAVersionWaitsForTheListAndStaysGuarded)
{
    int guardChecks = 0;
    // The list has arrived and the user is to pick a version; the dispatch
    // still runs and refuses a second one.
    prompts->onChooseItem = [&](const QStringList&) {
        ++guardChecks;
        const int before = prompts->messages.size();
        QMetaObject::invokeMethod(dialog.get(), "on_oktoolButton_clicked", Qt::DirectConnection);
        EXPECT_EQ(prompts->messages.size(), before);
    };
    // The choice is cancelled: nothing is downloaded.
    prompts->itemChoice = -1;
    okButton()->click();
    EXPECT_EQ(guardChecks, 1);
    // No image, no upgrade: no power warning either.
    EXPECT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(server.requestLog().size(), 1);
    EXPECT_EQ(server.requestLog().at(0).path, QStringLiteral("/lidar_upgrade/K3/update.txt"));
    EXPECT_TRUE(okButton()->isEnabled());
    EXPECT_TRUE(pages()->isEnabled());
}

}  // namespace
