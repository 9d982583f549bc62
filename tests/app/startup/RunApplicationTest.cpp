// The program from start to end as main() runs it, with hooks standing in for
// the user: the start dialog accepted against the emulated scanner, the
// stream started from the main window, the window closed; an update that
// hands over to the new program, one whose new program does not run, and one
// held back until the program ends; the start dialog cancelled; and the real
// program started as a process, also after an update and as the new program
// of an update.
#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "MainWindow.h"
#include "PortList.h"
#include "PreferenceStore.h"
#include "RecordingPrompts.h"
#include "ProgramHandOver.h"
#include "RunApplication.h"
#include "ScannerEmulator.h"
#include "ScopedEnvironment.h"
#include "SelectUI.h"
#include "SettingsDialog.h"
#include "UpdateSite.h"
#include "ui_SelectUI.h"

#include "ProcessEventsUntil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QScreen>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

    // The user picks the emulated M7 and presses OK; every question is
    // answered Yes.
    void acceptStartDialog(SelectUI& select, QStringList& boxes)
    {
        select.setPrompt([&boxes](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Yes);
        });
        select.ui->portcomboBox->setCurrentText(linkPath);
        select.setModelName(QStringLiteral("M7"));
        QTimer::singleShot(0, &select, [&select] { select.ui->okBtn->click(); });
    }

    // The site offers version 2.3 for "the program" 2.2 (the caller
    // publishes its file) and the settings store names it.
    static void offerUpdate(UpdateSite& site)
    {
        ASSERT_TRUE(site.ok());
        site.storeSettings(true);
        site.installProgram("old program");
        site.publishList("V02R03\r\n");
    }

    // Where the stand-in records what it found at its start.
    QString standInRecord() const { return dir.filePath(QStringLiteral("stand-in.txt")); }

    // The window fetches its update from the site and says Yes to it; the
    // boxes it shows are kept, and `onBox` sees each.
    static void updateFrom(UpdateSite& site, MainWindow& window, QStringList& boxes,
                           std::function<void(const QString&)> onBox = nullptr)
    {
        site.serve(&window);
        window.programUpdate().setProgramFile(site.programFile());
        MainWindow::Prompts prompts;
        prompts.showBox = [&boxes, onBox](QMessageBox& box) {
            boxes << box.text();
            if (onBox)
                onBox(box.text());
            return int(box.windowTitle() == QStringLiteral("有可用更新") ? QMessageBox::Yes : QMessageBox::Ok);
        };
        window.setPrompts(prompts);
    }

    // Descriptors of this process open on the emulator's line (the emulator
    // keeps one itself).
    int openOnTheLine() const
    {
        const QString line = QString::fromStdString(emu->slavePath());
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            count += fd.symLinkTarget() == line ? 1 : 0;
        return count;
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
    // The offscreen screen (800 x 600) is smaller than the form and maximises
    // nothing by itself: the window lies on it all the same.
    EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()));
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
    hooks.startDialogShown = [&](SelectUI& select) { acceptStartDialog(select, boxes); };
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

const QString kQuestion = QStringLiteral("是否要更新 Orvilune 到 2.3");
const QString kComplete = QStringLiteral("更新完成... 将重启..... ");

// What the new program (the stand-in) found when it started.
QStringList recordOf(const QString& path)
{
    return QString::fromUtf8(UpdateSite::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// An update from the main window while the scanner streams: the new program
// is started (from its staged name beside the program) only after this
// program has stopped the stream and closed the port, so that the new one can
// take it; once the new program has confirmed that it runs it takes the
// program's place, with the program's permission bits, and this one ends,
// without the backup.
TEST_F(RunApplicationTest, AnUpdatedProgramStartsWithThePortFreeAndTakesOver)
{
    UpdateSite site;
    ASSERT_NO_FATAL_FAILURE(offerUpdate(site));
    const QByteArray newProgram = site.publishProgram(QStringLiteral("V02R03"), "new program");
    const QString record = standInRecord();
    const ScopedEnvironment recording("ORVILUNE_STANDIN_RECORD", record);
    const ScopedEnvironment port("ORVILUNE_STANDIN_PORT", linkPath);

    const int lineBaseline = openOnTheLine();
    QStringList boxes;
    int revolutions = 0;
    int openWhileStreaming = -1;
    StartupHooks hooks;
    hooks.mainWindowCreated = [&](MainWindow& window) { updateFrom(site, window, boxes); };
    hooks.startDialogShown = [&](SelectUI& select) { acceptStartDialog(select, boxes); };
    hooks.mainWindowShown = [&](MainWindow& window) {
        QTimer::singleShot(0, &window, [&] {
            QObject::connect(window.worker(), &MainInterfaceThread::sendingScanInfo, &window,
                             [&revolutions](QVector<node_info>&) { ++revolutions; }, Qt::QueuedConnection);
            window.findChild<QAction*>(QStringLiteral("actionconnnect"))->trigger();
            ASSERT_TRUE(waitUntil([&] { return window.isConnected() && revolutions >= 2; }));
            openWhileStreaming = openOnTheLine();
            // The event loop ends once the new program has taken over.
            window.findChild<QAction*>(QStringLiteral("actionupdate"))->trigger();
        });
    };

    EXPECT_EQ(run(hooks), 0);
    EXPECT_EQ(boxes, (QStringList{kQuestion, kComplete}));
    EXPECT_EQ(openWhileStreaming, lineBaseline + 1);
    const QStringList found = recordOf(record);
    EXPECT_TRUE(found.contains(QStringLiteral("port free"))) << found.join('|').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("file .Orvilune.update"))) << found.join('|').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("folder .Orvilune.update Orvilune"))) << found.join('|').toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("installed"))) << found.join('|').toStdString();
    EXPECT_FALSE(emu->state().scanning);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
    EXPECT_EQ(UpdateSite::modeOf(site.programFile()), 0700);
    EXPECT_FALSE(QFileInfo::exists(site.programFolder() + QStringLiteral("/backup_Orvilune")));
}

// A new program that crashes at start: it never takes the program's place,
// the user is told why and to connect the scanner again, and this program
// goes on - its window stays up and its event loop runs - until the user
// closes it.
TEST_F(RunApplicationTest, AnUpdatedProgramThatDoesNotRunGivesThePlaceBackAndThisOneGoesOn)
{
    UpdateSite site;
    ASSERT_NO_FATAL_FAILURE(offerUpdate(site));
    site.publishProgram(QStringLiteral("V02R03"), UpdateSite::NewProgram::CrashesAtStart);
    const QString failed =
        QStringLiteral("新程序没有接管：它被信号 11 (SIGSEGV) 终止。\n已安装的程序没有改变。\n请重新连接雷达。");

    QStringList boxes;
    MainWindow* shownWindow = nullptr;
    bool goesOn = false;
    StartupHooks hooks;
    hooks.mainWindowCreated = [&](MainWindow& window) {
        updateFrom(site, window, boxes, [&](const QString& text) {
            if (text != failed)
                return;
            // Once the user has read it, the window is still there and
            // handles its events; then the user closes it.
            QTimer::singleShot(0, shownWindow, [&] {
                goesOn = shownWindow->isVisible() && shownWindow->programUpdate().state() == ProgramUpdate::State::Idle;
                shownWindow->close();
            });
        });
    };
    hooks.startDialogShown = [&](SelectUI& select) { acceptStartDialog(select, boxes); };
    hooks.mainWindowShown = [&](MainWindow& window) {
        shownWindow = &window;
        QTimer::singleShot(0, &window, [&] { window.findChild<QAction*>(QStringLiteral("actionupdate"))->trigger(); });
    };

    EXPECT_EQ(run(hooks), 0);
    EXPECT_EQ(boxes, (QStringList{kQuestion, failed}));
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), UpdateSite::standInBytes("old program"));
    EXPECT_EQ(QDir(site.programFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Orvilune")});
    EXPECT_EQ(KalmeroDriver::instance.load(), nullptr);
}

// The program is closed while its update waits for the settings dialog's
// operation (here a firmware list that the server is slow to send): the
// update is installed on the way out, and the new program started and
// awaited as at any other time.
TEST_F(RunApplicationTest, AnUpdateHeldWhenTheProgramEndsIsInstalledOnTheWayOut)
{
    UpdateSite site;
    ASSERT_NO_FATAL_FAILURE(offerUpdate(site));
    const QByteArray newProgram = site.publishProgram(QStringLiteral("V02R03"), "new program");
    const QString record = standInRecord();
    const ScopedEnvironment recording("ORVILUNE_STANDIN_RECORD", record);

    QStringList boxes;
    bool heldWhenClosed = false;
    StartupHooks hooks;
    hooks.mainWindowCreated = [&](MainWindow& window) { updateFrom(site, window, boxes); };
    hooks.startDialogShown = [&](SelectUI& select) { acceptStartDialog(select, boxes); };
    hooks.mainWindowShown = [&](MainWindow& window) {
        QTimer::singleShot(0, &window, [&] {
            site.server()->delay(QStringLiteral("/lidar_upgrade/M7/update.txt"), 60000);
            auto* settings = window.findChild<SettingsDialog*>();
            settings->findChild<QAbstractButton*>(QStringLiteral("updatefirmwaretoolButton"))->click();
            ASSERT_TRUE(settings->operationRunning());
            window.checkForUpdatesSlot();
            heldWhenClosed = waitUntil([&] { return window.programUpdate().state() == ProgramUpdate::State::Held; });
            const QList<QMessageBox*> notes = window.findChildren<QMessageBox*>(QStringLiteral("updateNote"));
            EXPECT_TRUE(notes.size() == 1 && notes.first()->isVisible()) << "no note that the update waits";
            window.close();
            QCoreApplication::quit();
        });
    };

    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(heldWhenClosed);
    EXPECT_EQ(boxes, (QStringList{kQuestion, kComplete}));
    EXPECT_FALSE(recordOf(record).isEmpty()) << "the new program did not start";
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
    EXPECT_FALSE(QFileInfo::exists(site.programFolder() + QStringLiteral("/backup_Orvilune")));
}

// An update held while the settings dialog fetches a firmware list: its note
// stands beside the window; when the fetch has ended the update goes on by
// itself, and the note is gone before the box that the update is complete.
TEST_F(RunApplicationTest, TheNoteOfAHeldUpdateGoesBeforeTheUpdateSaysItIsComplete)
{
    UpdateSite site;
    ASSERT_NO_FATAL_FAILURE(offerUpdate(site));
    const QByteArray newProgram = site.publishProgram(QStringLiteral("V02R03"), "new program");
    const QString firmwareList = QStringLiteral("/lidar_upgrade/M7/update.txt");
    UpdateSite::writeFile(site.root() + firmwareList, "H01V00R01\r\n");
    auto firmwarePrompts = std::make_shared<RecordingPrompts>();

    QStringList boxes;
    bool noteShown = false;
    bool noteWithTheNews = true;
    MainWindow* shown = nullptr;
    StartupHooks hooks;
    hooks.mainWindowCreated = [&](MainWindow& window) {
        shown = &window;
        window.findChild<SettingsDialog*>()->setPrompts(firmwarePrompts);
        updateFrom(site, window, boxes, [&](const QString& text) {
            if (text != kComplete)
                return;
            noteWithTheNews = false;
            for (QMessageBox* note : shown->findChildren<QMessageBox*>(QStringLiteral("updateNote")))
                noteWithTheNews = noteWithTheNews || note->isVisible();
        });
    };
    hooks.startDialogShown = [&](SelectUI& select) { acceptStartDialog(select, boxes); };
    hooks.mainWindowShown = [&](MainWindow& window) {
        QTimer::singleShot(0, &window, [&] {
            site.server()->delay(firmwareList, 2000);
            auto* settings = window.findChild<SettingsDialog*>();
            settings->findChild<QAbstractButton*>(QStringLiteral("updatefirmwaretoolButton"))->click();
            window.checkForUpdatesSlot();
            waitUntil([&] { return window.programUpdate().state() == ProgramUpdate::State::Held; });
            for (QMessageBox* note : window.findChildren<QMessageBox*>(QStringLiteral("updateNote")))
                noteShown = noteShown || note->isVisible();
            // The event loop ends once the new program has taken over.
        });
    };

    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(noteShown);
    EXPECT_FALSE(noteWithTheNews);
    EXPECT_EQ(boxes, (QStringList{kQuestion, kComplete}));
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
}

// The window is closed while the new program is being downloaded: the
// update is dropped and the user told so; the program file stays.
TEST_F(RunApplicationTest, ClosingTheWindowDuringTheProgramDownloadSaysTheUpdateWasDropped)
{
    UpdateSite site;
    ASSERT_NO_FATAL_FAILURE(offerUpdate(site));
    const QByteArray newProgram = site.publishProgram(QStringLiteral("V02R03"), "new program");
    const QString path = UpdateSite::programPath(QStringLiteral("V02R03"));

    QStringList boxes;
    bool downloadingWhenClosed = false;
    StartupHooks hooks;
    hooks.mainWindowCreated = [&](MainWindow& window) { updateFrom(site, window, boxes); };
    hooks.startDialogShown = [&](SelectUI& select) { acceptStartDialog(select, boxes); };
    hooks.mainWindowShown = [&](MainWindow& window) {
        QTimer::singleShot(0, &window, [&] {
            site.server()->stallAfter(path, newProgram.size() / 2);
            window.checkForUpdatesSlot();
            downloadingWhenClosed = waitUntil([&] {
                return window.programUpdate().state() == ProgramUpdate::State::Downloading && site.requestsFor(path) == 1;
            });
            window.close();
        });
    };

    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(downloadingWhenClosed);
    EXPECT_EQ(boxes, (QStringList{kQuestion, QStringLiteral("窗口已关闭，程序更新已放弃。\n已安装的程序没有改变。")}));
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), UpdateSite::standInBytes("old program"));
    EXPECT_EQ(QDir(site.programFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Orvilune")});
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

// Runs the real program as a separate process, as the user starts it, with a
// Qt generic plugin of the test that cancels its start dialog. Returns false
// when it did not end; *output gets its standard output.
// A temporary folder of its own, unless `tmp` names one: an ordinary start
// tidies up the hand-over sockets there.
bool runRealProgram(const QString& program, QProcess& process, QString* output, const QString& tmp = QString())
{
    QTemporaryDir config;
    QTemporaryDir ownTmp;
    if (!config.isValid() || !ownTmp.isValid())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.isEmpty() ? ownTmp.path() : tmp);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CANCELLER_PLUGIN_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("orvilune-start-dialog-canceller"));
    env.remove(QString::fromLatin1(PortList::kExtraPortsVariable));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(config.path());
    process.start(program, QStringList());
    if (!process.waitForStarted(kWaitMs))
        return false;
    const bool finished = process.waitForFinished(2 * kWaitMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
    *output = QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
    return finished;
}

// The real program as a separate process; the test has an application
// object of its own.
class ProgramSmokeTest : public ::testing::Test {
protected:
    // The real program copied into `folder` with the backup of an earlier
    // update beside it; returns the copy's path.
    static QString copyWithBackup(const QTemporaryDir& folder)
    {
        const QString program = folder.filePath(QStringLiteral("Orvilune"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(ORVILUNE_PROGRAM), program));
        EXPECT_TRUE(UpdateSite::writeFile(backupIn(folder), "the program before the update"));
        return program;
    }
    static QString backupIn(const QTemporaryDir& folder) { return folder.filePath(QStringLiteral("backup_Orvilune")); }

    int argc = 1;
    char name[13] = "startup_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

// The real program, started as the user starts it: it reaches the start
// dialog (modal, the main window not yet shown), and cancelling it ends the
// program with exit code 0. A Qt generic plugin of the test plays the user.
TEST_F(ProgramSmokeTest, StartsToTheStartDialogAndExitsCleanlyWhenItIsCancelled)
{
    QProcess program;
    QString output;
    ASSERT_TRUE(runRealProgram(QStringLiteral(ORVILUNE_PROGRAM), program, &output)) << "the program did not end";
    EXPECT_TRUE(output.contains(QStringLiteral("start dialog shown: modal=1 main-window-visible=0")))
        << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// A socket file that nobody listens on, as a killed program leaves it.
bool leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= int(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound;
}

// The start after an update that was cut short: the backup and the staged
// new file beside the program and the hand-over socket nobody listens on
// are removed; the program itself and other files stay, and so does a
// hand-over under way.
TEST_F(ProgramSmokeTest, TheStartAfterAnUpdateRemovesWhatItLeft)
{
    QTemporaryDir folder;
    QTemporaryDir tmp;
    ASSERT_TRUE(folder.isValid() && tmp.isValid());
    const QString program = copyWithBackup(folder);
    const QString backup = backupIn(folder);
    const QString staged = folder.filePath(QStringLiteral(".Orvilune.update"));
    ASSERT_TRUE(UpdateSite::writeFile(staged, "a new program never confirmed"));
    const QString other = folder.filePath(QStringLiteral("backup_Other"));
    ASSERT_TRUE(UpdateSite::writeFile(other, "someone else's file"));
    const QString stale = QDir(tmp.path()).filePath(QStringLiteral("orvilune-handover-0123abcd"));
    ASSERT_TRUE(leaveStaleSocket(stale));
    QLocalServer live;
    ASSERT_TRUE(live.listen(QDir(tmp.path()).filePath(QStringLiteral("orvilune-handover-4567cdef"))));

    QProcess process;
    QString output;
    ASSERT_TRUE(runRealProgram(program, process, &output, tmp.path())) << "the program did not end";
    EXPECT_TRUE(output.contains(QStringLiteral("start dialog shown"))) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live.fullServerName()));
    EXPECT_TRUE(QFileInfo::exists(program));
    EXPECT_TRUE(QFileInfo::exists(other));
}

// The real program started by an update from its staged name: it confirms
// with the token, and when the previous version closes the connection
// instead of saying that it is installed, it ends by itself (exit code 3)
// and touches nothing beside it.
TEST_F(ProgramSmokeTest, StartedByAnUpdateThatDoesNotInstallItItEnds)
{
    QTemporaryDir folder;
    QTemporaryDir config;
    QTemporaryDir tmp;
    ASSERT_TRUE(folder.isValid() && config.isValid() && tmp.isValid());
    copyWithBackup(folder);
    const QString staged = folder.filePath(QStringLiteral(".Orvilune.update"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVILUNE_PROGRAM), staged));
    const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    QLocalServer previousVersion;
    ASSERT_TRUE(previousVersion.listen(QDir(tmp.path()).filePath(QStringLiteral("orvilune-handover-test"))));
    const QByteArray token = "00112233445566778899aabbccddeeff";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QString::fromLatin1(ProgramHandOver::kServerVariable), previousVersion.fullServerName());
    env.insert(QString::fromLatin1(ProgramHandOver::kTokenVariable), QString::fromLatin1(token));
    env.remove(QString::fromLatin1(PortList::kExtraPortsVariable));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(config.path());
    process.start(staged, QStringList());
    ASSERT_TRUE(process.waitForStarted(kWaitMs));

    QLocalSocket* confirmation = nullptr;
    const bool confirmed = waitUntil([&] {
        if (!confirmation && previousVersion.hasPendingConnections())
            confirmation = previousVersion.nextPendingConnection();
        return confirmation && confirmation->canReadLine();
    });
    EXPECT_TRUE(confirmed);
    if (confirmation) {
        EXPECT_EQ(confirmation->readLine(), token + '\n');
        confirmation->abort();
    }
    const bool ended = process.waitForFinished(2 * kWaitMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
    ASSERT_TRUE(ended) << "it runs on";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
}

// The real program as the new program of an update: it confirms that it runs
// (once its start dialog is up) to the program that started it, and leaves
// the backup beside it alone - the program that started it removes it once
// the confirmation has come.
TEST_F(ProgramSmokeTest, StartedByAnUpdateItConfirmsThatItRunsAndLeavesTheBackup)
{
    QTemporaryDir folder;
    QTemporaryDir config;
    QTemporaryDir tmp;
    ASSERT_TRUE(folder.isValid() && config.isValid() && tmp.isValid());
    const QString program = copyWithBackup(folder);

    const ScopedEnvironment tmpdir("TMPDIR", tmp.path());
    const ScopedEnvironment platform("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    const ScopedEnvironment settings("XDG_CONFIG_HOME", config.path());
    const ScopedEnvironment plugins("QT_PLUGIN_PATH", QStringLiteral(CANCELLER_PLUGIN_PATH));
    const ScopedEnvironment canceller("QT_QPA_GENERIC_PLUGINS", QStringLiteral("orvilune-start-dialog-canceller"));
    ProgramHandOver handOver;
    const ProgramHandOver::Result result = handOver.start(program);
    EXPECT_TRUE(result.confirmed()) << int(result.outcome) << " " << result.code;
    // It heard that it is installed and answered, and it leaves the backup
    // to the program that started it.
    EXPECT_TRUE(handOver.complete().confirmed());
    EXPECT_TRUE(QFileInfo::exists(backupIn(folder)));
}

}  // namespace
