// The program from start to end as main() runs it, with hooks standing in for
// the user: the start dialog accepted against the emulated scanner, the
// stream started from the main window, the window closed; the start dialog
// cancelled; and the real program started as a process.
#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "MainWindow.h"
#include "PortList.h"
#include "PreferenceStore.h"
#include "RunApplication.h"
#include "ScannerEmulator.h"
#include "SelectUI.h"
#include "ui_SelectUI.h"

#include "ProcessEventsUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using kalmero::KalmeroDriver;

constexpr int kWaitMs = 30000;

bool waitUntil(const std::function<bool()>& pred)
{
    return processEventsUntil(pred, std::chrono::milliseconds(kWaitMs));
}

class RunApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        linkPath = dir.filePath(QStringLiteral("scanner0"));
        emulator::Options options;
        options.model = "M7";
        options.linkPath = linkPath.toStdString();
        emu = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        qputenv(PortList::kExtraPortsVariable, linkPath.toLocal8Bit());
    }

    void TearDown() override
    {
        qunsetenv(PortList::kExtraPortsVariable);
        emu.reset();
    }

    int run(const StartupHooks& hooks)
    {
        static char name[] = "orvilune";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        return runApplication(argc, argv, hooks);
    }

    QTemporaryDir dir;
    QString linkPath;
    std::unique_ptr<emulator::ScannerEmulator> emu;
};

// What the user does in the main window: connect, watch, disconnect, close.
void useMainWindow(MainWindow& window, int& revolutions)
{
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("     [待机] 型号: M7")))
        << window.windowTitle().toStdString();
    // The start dialog read 10 Hz from the device.
    EXPECT_EQ(window.frequencyText(), QStringLiteral("10.0Hz"));
    QObject::connect(window.worker(), &MainInterfaceThread::sendingScanInfo, &window,
                     [&revolutions](QVector<node_info>&) { ++revolutions; }, Qt::QueuedConnection);
    QAction* connectAction = window.findChild<QAction*>(QStringLiteral("actionconnnect"));
    connectAction->trigger();
    ASSERT_TRUE(waitUntil([&] { return window.isConnected() && revolutions >= 3; }));
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("[工作]")));
    EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("actionSave"))->isEnabled());
    connectAction->trigger();
    ASSERT_TRUE(waitUntil([&] { return !window.isConnected(); }));
}

TEST_F(RunApplicationTest, AcceptedStartDialogHandsOverAndTheWindowStreams)
{
    QStringList boxes;
    int revolutions = 0;
    bool windowShown = false;
    StartupHooks hooks;
    hooks.mainWindowCreated = [&](MainWindow& window) {
        MainWindow::Prompts prompts;
        prompts.showBox = [&](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Ok);
        };
        window.setPrompts(prompts);
        EXPECT_FALSE(window.isVisible());
        EXPECT_NE(KalmeroDriver::instance.load(), nullptr);
    };
    hooks.startDialogShown = [&](SelectUI& select) {
        select.setPrompt([&](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Yes);
        });
        select.ui->portcomboBox->setCurrentText(linkPath);
        select.setModelName(QStringLiteral("M7"));
        QTimer::singleShot(0, &select, [&select] { select.ui->okBtn->click(); });
    };
    hooks.mainWindowShown = [&](MainWindow& window) {
        windowShown = true;
        QTimer::singleShot(0, &window, [&] {
            useMainWindow(window, revolutions);
            window.close();  // the last window: the event loop ends
        });
    };

    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(windowShown);
    EXPECT_GE(revolutions, 3);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    // The driver was shut down: gone, and the scanner no longer streams.
    EXPECT_EQ(KalmeroDriver::instance.load(), nullptr);
    EXPECT_FALSE(emu->state().scanning);
    EXPECT_EQ(PreferenceStore::read().port, linkPath);
}

TEST_F(RunApplicationTest, CancelledStartDialogEndsWithZeroAndNeverShowsTheWindow)
{
    bool windowShown = false;
    StartupHooks hooks;
    hooks.startDialogShown = [](SelectUI& select) {
        QTimer::singleShot(0, &select, [&select] { select.reject(); });
    };
    hooks.mainWindowShown = [&](MainWindow&) { windowShown = true; };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(KalmeroDriver::instance.load(), nullptr);
    EXPECT_TRUE(emu->received().empty());
}

// The real program, started as the user starts it: it reaches the start
// dialog (modal, the main window not yet shown), and cancelling it ends the
// program with exit code 0. A Qt generic plugin of the test plays the user.
TEST(ProgramSmokeTest, StartsToTheStartDialogAndExitsCleanlyWhenItIsCancelled)
{
    int argc = 1;
    char name[] = "startup_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CANCELLER_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("orvilune-start-dialog-canceller"));
    env.remove(QString::fromLatin1(PortList::kExtraPortsVariable));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(config.path());
    program.start(QStringLiteral(ORVILUNE_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForStarted(kWaitMs));
    const bool finished = program.waitForFinished(2 * kWaitMs);
    if (!finished) {
        program.kill();
        program.waitForFinished(kWaitMs);
    }
    ASSERT_TRUE(finished) << "the program did not end";
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("start dialog shown: modal=1 main-window-visible=0")))
        << output.toStdString() << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
