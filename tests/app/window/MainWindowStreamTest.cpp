// The main window against the emulated scanner: connect, stream into the plot,
// disconnect, save the next revolution, port errors by hang-up (and while the
// settings dialog has the link) and repeated stream pauses.
#include "DialogPlacement.h"
#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "Plot.h"
#include "RecordingPrompts.h"
#include "ScanConversion.h"
#include "ScanDialog.h"
#include "SettingsDialog.h"
#include "TempDirectory.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QFile>

#include <QFileInfo>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

using kalmero::KalmeroDriver;

const QString kPortErrorText = QStringLiteral("端口异常， 请检查雷达连接");

// The saved-revolution format written out independently of the program.
QByteArray expectedFile(const QVector<node_info>& revolution)
{
    QByteArray text;
    for (const node_info& node : revolution) {
        const double degrees = (node.angle >> 1) / 64.0;
        const double mm = node.distance / 4.0;
        text += "angle:" + QByteArray::number(degrees, 'g', 5) + "   ,   distance:"
                + QByteArray::number(mm, 'g', 5) + "\n";
    }
    return text;
}

class MainWindowStream : public WindowFixture {
protected:
    // Asks to save right after the window has shown a revolution, so that the
    // next one it handles is the one written, and waits for that one: its
    // index in spy.revolutions, or 0 when it did not come.
    size_t saveTheNextRevolution(const QString& fileName)
    {
        saveAnswer = dir.filePath(fileName);
        size_t requestedAfter = 0;
        spy.afterEach = [&] {
            spy.afterEach = nullptr;
            requestedAfter = spy.revolutions.size();
            action("actionSave")->trigger();
        };
        if (!waitUntil([&] { return requestedAfter > 0 && !window->isSavePending(); })
            || !waitUntil([&] { return spy.revolutions.size() > requestedAfter; }))
            return 0;
        return requestedAfter;
    }
};

TEST_F(MainWindowStream, ConnectStreamsEveryRevolutionIntoThePlotAndDisconnectStops)
{
    handOver();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[待机]")));
    EXPECT_FALSE(action("actionSave")->isEnabled());

    connectAndStream(3);
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[工作]"))) << window->windowTitle().toStdString();
    EXPECT_TRUE(action("actionSave")->isEnabled());
    EXPECT_EQ(action("actionconnnect")->text(), QStringLiteral("断开"));
    EXPECT_TRUE(action("actionconnnect")->isChecked());

    // What the plot shows is the last revolution handed over, converted for a
    // clockwise motor without offset.
    const QVector<node_info>& last = spy.revolutions.back();
    const QVector<QPointF> expected = ScanConversion::convert(last, 0, true, window->plot()->getAngle()).points;
    EXPECT_EQ(plotPoints(), expected);
    EXPECT_GT(expected.size(), 100);
    EXPECT_EQ(plotRateLabel(), QStringLiteral("4K"));

    action("actionconnnect")->trigger();  // now unchecks: disconnect
    ASSERT_TRUE(waitUntil([&] { return !window->isConnected(); }));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[待机]")));
    EXPECT_FALSE(action("actionSave")->isEnabled());
    EXPECT_EQ(action("actionconnnect")->text(), QStringLiteral("连接"));
    ASSERT_TRUE(waitUntil([&] { return window->worker()->state() == MainInterfaceThread::Stopped; }));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(MainWindowStream, SavesTheNextRevolutionByteForByte)
{
    handOver();
    connectAndStream();
    const size_t written = saveTheNextRevolution(QStringLiteral("revolution.txt"));
    ASSERT_GT(written, 0u);
    EXPECT_EQ(saveQuestions, 1);

    QFile saved(saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), expectedFile(spy.revolutions[written]));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// Every second start packet lost to a wrong check code: each revolution the
// window draws and saves is still one turn (the device's 400 points at 10 Hz,
// less the lost packet's one, plus its damaged point), never two run together.
TEST_F(MainWindowStream, RevolutionsWithoutTheirStartPacketAreDrawnAndSavedAsOneTurn)
{
    handOver();
    emulator::StreamFaults faults;
    faults.faultsOnStartPackets = true;
    faults.badCheckEvery = 2;
    emu->setStreamFaults(faults);
    connectAndStream(3);
    const size_t written = saveTheNextRevolution(QStringLiteral("revolution.txt"));
    ASSERT_GT(written, 0u);

    QFile saved(saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_EQ(text, expectedFile(spy.revolutions[written]));
    EXPECT_GE(text.count('\n'), 399);
    EXPECT_LE(text.count('\n'), 401);
    int standIns = 0;
    for (const QVector<node_info>& revolution : spy.revolutions) {
        EXPECT_GE(revolution.size(), 399);
        EXPECT_LE(revolution.size(), 401);
        standIns += revolution.size() == 399 ? 1 : 0;
    }
    EXPECT_GT(standIns, 0);
    EXPECT_LE(plotPoints().size(), 401);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(MainWindowStream, ASaveThatCannotBeWrittenIsReportedAndACancelledOneWithdrawn)
{
    handOver();
    connectAndStream();

    saveAnswer = dir.filePath(QStringLiteral("missing/folder/revolution.txt"));
    action("actionSave")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !window->isSavePending(); }));
    ASSERT_EQ(boxes.size(), 1);
    // The reason in the window's language, not the system's.
    EXPECT_EQ(boxes[0], QStringLiteral("无法保存文件 %1：文件夹不存在").arg(saveAnswer)) << boxes[0].toStdString();

    // A request withdrawn by cancelling the next dialog writes nothing.
    saveAnswer = dir.filePath(QStringLiteral("never.txt"));
    spy.afterEach = [&] {
        spy.afterEach = nullptr;
        action("actionSave")->trigger();
        saveAnswer.clear();
        action("actionSave")->trigger();
    };
    ASSERT_TRUE(waitForMoreRevolutions(3));
    EXPECT_FALSE(window->isSavePending());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never.txt"))));
    EXPECT_EQ(boxes.size(), 1);
}

// A name that leads to something other than a file (here a link to a named
// pipe) is refused as soon as it is chosen, and what it leads to is left as
// it was; an earlier request is withdrawn with it.
TEST_F(MainWindowStream, ASaveIntoSomethingOtherThanAFileIsRefusedAtOnce)
{
    handOver();
    connectAndStream();
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("revolution.txt"));
    ASSERT_TRUE(QFile::link(pipe, link));

    bool asked = false;
    spy.afterEach = [&] {
        if (std::exchange(asked, true))
            return;
        saveAnswer = dir.filePath(QStringLiteral("never.txt"));
        action("actionSave")->trigger();
        saveAnswer = link;
        action("actionSave")->trigger();
        EXPECT_FALSE(window->isSavePending());
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0], QStringLiteral("无法保存文件 %1：它链接到 %2，那是命名管道，不是普通文件").arg(link, pipe))
            << boxes[0].toStdString();
    };
    ASSERT_TRUE(waitForMoreRevolutions(3));
    spy.afterEach = nullptr;
    ASSERT_TRUE(asked);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never.txt"))));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), pipe);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A cable pull while streaming: one message, the driver object replaced once
// the worker has let go of it, and the new object reports the next pull too.
TEST_F(MainWindowStream, HangUpIsReportedOnceAndReplacesTheDriverEachTime)
{
    handOver();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // About ten packets a revolution: a few whole revolutions first.
        emulator::StreamFaults faults;
        faults.hangUpAfterPackets = 60;
        emu->setStreamFaults(faults);
        connectAndStream();
        ASSERT_TRUE(waitUntil([&] { return window->driverReplacements() == round; }));
        ASSERT_TRUE(waitUntil([&] { return boxes.size() == round; }));
        // The hang-up takes the port's name away, as a pulled adapter's.
        EXPECT_EQ(boxes.back(), kPortErrorText + QStringLiteral("\n端口 %1 不存在").arg(linkPath));
        EXPECT_FALSE(window->isConnected());
        EXPECT_EQ(window->worker()->state(), MainInterfaceThread::Stopped);
        KalmeroDriver* after = KalmeroDriver::instance.load();
        ASSERT_NE(after, nullptr);
        // A fresh object (the allocator may well give it the old address).
        EXPECT_FALSE(after->isConnected);
        // The window listens to the new object.
        EXPECT_EQ(after->eventSignal.receiverCount(), 1u);
        EXPECT_EQ(after->progressSignal.receiverCount(), 1u);
        startEmulator();  // the cable goes back in
    }
    // The link works again from the new object.
    connectAndStream();
    EXPECT_EQ(boxes.size(), 2);
}

// A port error reported while an operation of the settings dialog has the
// link: the dialog keeps the driver object across its event processing, so
// the window replaces the object only once the operation has ended.
TEST_F(MainWindowStream, ADriverReplacementWaitsForTheSettingsDialogsOperationToEnd)
{
    handOver();
    auto* dialog = window->findChild<SettingsDialog*>();
    auto prompts = std::make_shared<RecordingPrompts>();
    dialog->setPrompts(prompts);
    int replacedDuringTheOperation = -1;
    prompts->onMessage = [&](const QString&) {
        if (replacedDuringTheOperation >= 0)
            return;
        window->dataConnectionStatusSlot(false, kPortErrorText, false);
        // Time enough for the worker to confirm that it is idle (bounded:
        // with the operation running, no replacement comes).
        waitUntil([&] { return window->driverReplacements() > 0; }, 1500);
        replacedDuringTheOperation = window->driverReplacements();
    };
    // An image pair that was chosen and is gone at OK: OK takes the link
    // and ends at the check of the images, before the device hears anything
    // (and before the power warning).
    TempDirectory folder;
    const QString image = QString::fromStdString(folder.write("M7-M-H01V02R14.bin", "image"));
    const QString sibling = QString::fromStdString(folder.write("M7-P-H01V02R14.bin", "image"));
    prompts->openFile = image;
    dialog->findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();
    ASSERT_TRUE(prompts->messages.isEmpty()) << prompts->messages.join('|').toStdString();
    ASSERT_TRUE(QFile::remove(image));
    ASSERT_TRUE(QFile::remove(sibling));
    dialog->findChild<QToolButton*>(QStringLiteral("oktoolButton"))->click();

    ASSERT_EQ(prompts->messages.size(), 1) << prompts->messages.join('|').toStdString();
    EXPECT_EQ(replacedDuringTheOperation, 0);
    EXPECT_FALSE(dialog->operationRunning());
    ASSERT_TRUE(waitUntil([&] { return window->driverReplacements() == 1; }));
    EXPECT_EQ(boxes, QStringList({kPortErrorText}));
}

TEST_F(MainWindowStream, FourStreamPausesInARowEachFindTheLinkFree)
{
    handOver();
    for (int pause = 0; pause < 4; ++pause) {
        SCOPED_TRACE(pause);
        connectAndStream(1);
        ASSERT_TRUE(window->pauseStream());
        EXPECT_FALSE(window->isConnected());
        EXPECT_FALSE(action("actionSave")->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return window->worker()->state() == MainInterfaceThread::Stopped; }));
    }
    // After the last pause the GUI thread may use the port itself.
    EXPECT_TRUE(window->openPort());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(MainWindowStream, AStreamPauseGivesUpAndSaysSoWhenTheWorkerDoesNotAnswer)
{
    handOver();
    connectAndStream(1);
    window->setStreamPauseTimeout(300);
    // Holds the worker inside its scan loop until released (bounded).
    std::atomic<bool> release{false};
    QMetaObject::invokeMethod(window->worker(), [&release] {
        for (int i = 0; i < 2000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    EXPECT_FALSE(window->pauseStream());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("采集未能及时停止，请断开连接后重试"));
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !window->isConnected(); }));
}

// Repeated scan time-outs reported on the scan thread pause the stream and
// then tell the user.
TEST_F(MainWindowStream, RepeatedScanTimeOutsPauseTheStreamThenWarn)
{
    handOver();
    connectAndStream(1);
    std::thread scanThread([this] { window->onDriverEvent(static_cast<unsigned int>(-3)); });
    scanThread.join();
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes[0],
              QStringLiteral("串口阻塞,雷达异常\n端口 %1 上的雷达没有应答，请检查型号和连线").arg(linkPath));
    EXPECT_FALSE(window->isConnected());
}

// The stream stalls because the port vanished (the cable pulled, the line
// not hung up): the driver gives the stream up after its time-outs, and the
// warning says that the port is gone.
TEST_F(MainWindowStream, AStreamStalledByAVanishedPortSaysSo)
{
    handOver();
    connectAndStream(1);
    ASSERT_TRUE(emu->unplug());
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 1; }, 60000));
    EXPECT_EQ(boxes[0], QStringLiteral("串口阻塞,雷达异常\n端口 %1 不存在").arg(linkPath));
    EXPECT_FALSE(window->isConnected());
}

// The port opens but the scanner does not answer the start: the user is told
// which port and why, the connect action offers to connect again, and that
// works.
TEST_F(MainWindowStream, AStartTheScannerDoesNotAnswerIsShownAndTheActionOffersConnectAgain)
{
    handOver();
    emulator::ReplyFault silent;
    silent.command = 0x60;  // start scanning
    silent.count = 1;
    silent.silent = true;
    emu->addFault(silent);

    action("actionconnnect")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList({QStringLiteral("开启雷达失败\n端口 %1 上的雷达没有应答，请检查型号和连线")
                                      .arg(linkPath)}));
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(action("actionconnnect")->isChecked());
    EXPECT_EQ(action("actionconnnect")->text(), QStringLiteral("连接"));
    EXPECT_FALSE(window->findChild<ScanDialog*>()->isVisible());

    connectAndStream(1);
    EXPECT_EQ(boxes.size(), 1);
}

// A user's afternoon: the cable is pulled while streaming, a scanner that
// does not answer is plugged in, then a working one under the same port name.
// Each failure is shown once with the port and why, and the working scanner
// streams at the first click: no failed connect keeps the port.
TEST_F(MainWindowStream, AfterAPulledAndASilentScannerAWorkingOneStreamsAtTheFirstClick)
{
    handOver();
    connectAndStream(1);
    emu->hangUp();
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 1 && window->driverReplacements() == 1; }));
    EXPECT_EQ(boxes[0], kPortErrorText + QStringLiteral("\n端口 %1 不存在").arg(linkPath));

    startEmulator();
    emulator::ReplyFault silent;
    silent.silent = true;
    emu->addFault(silent);
    action("actionconnnect")->trigger();
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1], QStringLiteral("连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线").arg(linkPath));
    EXPECT_FALSE(window->isConnected());

    plugInAnother();
    connectAndStream(1);
    EXPECT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
}

// A start the scanner did not answer, then a healthy scanner under the same
// port name: the first click streams from it.
TEST_F(MainWindowStream, AfterAStartWithoutAnswerAHealthyScannerStreamsAtTheFirstClick)
{
    handOver();
    emulator::ReplyFault silent;
    silent.command = 0x60;
    silent.silent = true;
    emu->addFault(silent);
    action("actionconnnect")->trigger();
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 1; }));
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("开启雷达失败\n"))) << boxes[0].toStdString();

    plugInAnother();
    connectAndStream(1);
    EXPECT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
}

// The window's own commands (frequency, sampling rate, direction) take the
// port after a stream pause: a scanner swapped meanwhile is the one they get.
TEST_F(MainWindowStream, ThePortOpenedForTheWindowsOwnCommandsLeadsToTheScannerNowBehindItsName)
{
    handOver();
    connectAndStream(1);
    ASSERT_TRUE(window->pauseStream());
    plugInAnother();
    ASSERT_TRUE(window->openPort());
    device_health health{};
    EXPECT_EQ(KalmeroDriver::instance.load()->getHealth(&health, 2000), 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(MainWindowStream, AConnectRequestWhileOneIsPendingIsDropped)
{
    handOver();
    int requests = 0;
    QObject::connect(window, &MainWindow::connectDataConnectionSignal, window,
                     [&](Settings, bool connect) { requests += connect ? 1 : 0; });
    window->on_actionconnnect_triggered(true);
    window->on_actionconnnect_triggered(true);  // the busy dialog is still up
    EXPECT_EQ(requests, 1);
    ASSERT_TRUE(waitUntil([&] { return window->isConnected(); }));
    window->on_actionconnnect_triggered(true);  // already connected
    EXPECT_EQ(requests, 1);
}

// The revolution stays in sight while the settings or the save dialog is
// open: centred over the window they covered the pole, where the scan is
// drawn, and the plot looked empty although it kept drawing.
class DialogsOverThePlot : public WindowFixture {
protected:
    QRect scanOnScreen() const
    {
        const Plot* plot = window->plot();
        const QRect drawn = plot->drawnScanRect();
        return QRect(plot->mapToGlobal(drawn.topLeft()), drawn.size());
    }
};

TEST_F(DialogsOverThePlot, TheSettingsDialogLeavesTheScanInSightAndThePlotDrawsOn)
{
    handOver();
    connectAndStream(3);
    auto* settings = window->findChild<SettingsDialog*>();
    ASSERT_NE(settings, nullptr);
    // Smaller than the test screen, so that there is room beside the scan.
    settings->resize(300, 180);
    const QRect scan = scanOnScreen();
    ASSERT_GT(scan.width(), 50);

    action("actionSettings")->trigger();
    ASSERT_TRUE(waitUntil([&] { return settings->isVisible(); }));
    EXPECT_FALSE(settings->frameGeometry().intersects(scan))
        << settings->x() << "," << settings->y() << " " << settings->width() << "x" << settings->height() << " scan " << scan.x() << "," << scan.y() << " " << scan.width() << "x" << scan.height();
    EXPECT_TRUE(window->frameGeometry().contains(settings->frameGeometry()));

    // Still streaming and drawing behind it.
    ASSERT_TRUE(waitForMoreRevolutions(2));
    EXPECT_TRUE(window->isConnected());
    EXPECT_EQ(plotPoints(), ScanConversion::convert(spy.revolutions.back(), 0, true, window->plot()->getAngle()).points);
    settings->reject();
}

TEST_F(DialogsOverThePlot, TheSaveDialogIsPlacedOverThePlotAndThePlotDrawsOn)
{
    handOver();
    connectAndStream(3);
    const QRect scan = scanOnScreen();
    QRect shownAt;
    bool placedByTheWindow = false;
    size_t revolutionsWhileOpen = 0;
    bool drawnWhileOpen = false;
    // Looks at the dialog once it is up, waits for two revolutions, cancels.
    QTimer look;
    look.setInterval(20);
    size_t firstSeen = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (shownAt.isNull()) {
            shownAt = dialog->frameGeometry();
            placedByTheWindow = dialog->testAttribute(Qt::WA_Moved);
            firstSeen = spy.revolutions.size();
        }
        revolutionsWhileOpen = spy.revolutions.size() - firstSeen;
        if (revolutionsWhileOpen >= 2) {
            drawnWhileOpen = plotPoints()
                             == ScanConversion::convert(spy.revolutions.back(), 0, true, window->plot()->getAngle()).points;
            dialog->reject();
        }
    });
    look.start();
    // Ends the wait for good if the dialog never closes.
    QTimer::singleShot(kWaitMs, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    // The program's own save dialog, through the save action.
    MainWindow::Prompts savePrompt;
    savePrompt.saveFileName = window->standardPrompts().saveFileName;
    window->setPrompts(savePrompt);
    action("actionSave")->trigger();
    look.stop();
    EXPECT_FALSE(window->isSavePending());  // cancelled

    ASSERT_FALSE(shownAt.isNull()) << "no save dialog came up";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint centred(screen.center().x() - shownAt.width() / 2, screen.center().y() - shownAt.height() / 2);
    // Placed by the window, not centred by Qt; on the small test screen it
    // cannot miss the scan, but it hides no more of it than centred.
    EXPECT_TRUE(placedByTheWindow);
    EXPECT_LE(DialogPlacement::hiddenArea(shownAt.topLeft(), shownAt.size(), scan),
              DialogPlacement::hiddenArea(centred, shownAt.size(), scan))
        << "at " << shownAt.x() << "," << shownAt.y() << " " << shownAt.width() << "x" << shownAt.height();
    EXPECT_GE(revolutionsWhileOpen, 2u);
    EXPECT_TRUE(drawnWhileOpen);
}

}  // namespace
