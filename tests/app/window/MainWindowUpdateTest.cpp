// The main window's self-update against the update-server stand-in (plain
// http allowed through the settings store), its about box and its skins. The
// buttons are the settings dialog's; "the program" is a copy of a small
// executable in a temporary folder, and the new programs are small ones built
// with the tests (UpdateSite); the hand-over ends with the window asking the
// event loop to quit.
#include "KalmeroDriver.h"
#include "MainWindow.h"
#include "Plot.h"
#include "PreferenceStore.h"
#include "ProgramImage.h"
#include "QtGTestPrinters.h"
#include "RecordingPrompts.h"
#include "ScannerEmulator.h"
#include "ScanDialog.h"
#include "SelectUI.h"
#include "SettingsDialog.h"
#include "UpdateSite.h"

#include "ProcessEventsUntil.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using kalmero::KalmeroDriver;
using State = ProgramUpdate::State;

// Default limit for waitUntil. The one wait that expects nothing to happen passes 2000 instead,
// because it has to sit out its whole time.
constexpr int kWaitMs = 30000;

// A copy of how a message box looked when it was shown, so that a test can check it after the box
// itself is gone. answer() fills it by position, so the order of the fields must match the list
// there.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    Qt::WindowFlags flags;
    QString styleSheet;
    Qt::TextFormat format;
    bool hasParent;
    QMessageBox::StandardButtons buttons;
    // Kept as the enum value, not as the button pointer, which would not outlive the box.
    QMessageBox::StandardButton defaultButton;
};

// Builds a fresh site, driver and window for each test. Window boxes go to answer(), which records
// them in shown and replies at once, so a test drives the buttons and then reads shown, the site's
// request counts and the program file.
class MainWindowUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        site.serve();
        // Must come before storeSettings(): cleared afterwards, the store would lose what that
        // call has just written.
        QSettings(QString::fromLatin1(PreferenceStore::kOrganisation), QString::fromLatin1(PreferenceStore::kApplication))
            .clear();
        site.storeSettings(true);
        site.installProgram("old program");
        // Two versions are on offer; the later one, V02R03, is the one the question names as 2.3.
        site.publishList("V02R01\r\nV02R03\r\n");
        // The returned bytes are kept, so that the installed file can be compared with what was
        // published.
        newProgram = site.publishProgram(QStringLiteral("V02R03"), "new program");

        KalmeroDriver::createInstance();
        window = new MainWindow();
        MainWindow::Prompts prompts;
        // Without this hook a question would wait for a user and the test would hang. The lambda
        // uses the fixture, which outlives the window because TearDown() deletes the window first.
        prompts.showBox = [this](QMessageBox& box) { return answer(box); };
        window->setPrompts(prompts);
        // Aims the update at the copy in the temporary folder, the file whose bytes the tests
        // compare afterwards.
        window->programUpdate().setProgramFile(site.programFile());
        // The dialog belongs to the window, so this pointer and the widget pointers taken from it
        // are dead once TearDown() has deleted the window.
        settings = window->findChild<SettingsDialog*>();
        ASSERT_NE(settings, nullptr);
        checkButton = settings->findChild<QPushButton*>(QStringLiteral("checkForUpdates"));
        cancelButton = settings->findChild<QToolButton*>(QStringLiteral("CanceltoolButton"));
        progressBar = settings->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        // The widgets are found by object name. A renamed one comes back null and stops the test
        // here instead of crashing in a later click.
        ASSERT_TRUE(checkButton && cancelButton && progressBar);
    }

    // Takes things down in the reverse order of use: the window, then the SelectUI objects it was
    // initialised from, then the driver. It also runs after a failed SetUp(), where window may
    // still be null, and deleting null does nothing.
    void TearDown() override
    {
        delete window;
        window = nullptr;
        selects.clear();
        KalmeroDriver::destroyInstance(true);
        UpdateSite::allowHttp(false);
    }

    int answer(QMessageBox& box)
    {
        // Recorded before the reply is returned, so a box already counts in shown while the window
        // is still waiting for its answer.
        shown.push_back({box.windowTitle(), box.text(), box.icon(), box.windowFlags(), box.styleSheet(),
                         box.textFormat(), box.parent() != nullptr, box.standardButtons(),
                         box.standardButton(box.defaultButton())});
        // The update question is recognised by its title and follows answerYes. Other boxes get
        // Ok, whatever buttons they have.
        if (box.windowTitle() != QStringLiteral("有可用更新"))
            return QMessageBox::Ok;
        return answerYes ? QMessageBox::Yes : QMessageBox::No;
    }

    QStringList texts() const
    {
        QStringList list;
        for (const ShownBox& box : shown)
            list << box.text;
        return list;
    }

    // Counts whole texts that are equal, not texts that contain the words, and counts from the
    // last time shown was cleared.
    int questions() const { return texts().count(QStringLiteral("是否要更新 Orvilune 到 2.3")); }

    // Tells whether the condition came true within the limit, so callers assert on the result, or
    // expect false to show that something did not happen.
    bool waitUntil(const std::function<bool()>& done, int ms = kWaitMs)
    {
        return processEventsUntil(done, std::chrono::milliseconds(ms));
    }

    // Gives null for an unknown name, and the callers use the result without checking it.
    QAction* action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }

    SelectUI* startDialogWithSkin(const char* skin)
    {
        // The skin has to be in the store before the SelectUI is made on the next line.
        PreferenceStore::write(0, QString(), false, QStringLiteral("Chinese"), QString::fromLatin1(skin));
        // Each object is held until TearDown(), as the window may still refer to it. When the
        // vector grows only the owning pointers move, so addresses returned earlier stay valid.
        selects.push_back(std::make_unique<SelectUI>());
        return selects.back().get();
    }

    UpdateSite site;
    QByteArray newProgram;
    MainWindow* window = nullptr;
    SettingsDialog* settings = nullptr;
    QPushButton* checkButton = nullptr;
    QToolButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    std::vector<std::unique_ptr<SelectUI>> selects;
    std::vector<ShownBox> shown;
    // No is the default, so a test that wants the update to go ahead must set this first.
    bool answerYes = false;
};

TEST_F(MainWindowUpdate, ADoublePressChecksOnceAndNoHandsTheButtonBack)
{
    action("actionSettings")->trigger();
    checkButton->click();
    // QPushButton::click() does nothing on a disabled button, so this press tests the button,
    // while the direct slot call below gets past it and tests the window's own guard.
    checkButton->click();
    window->checkForUpdatesSlot();  // a press that came before the button was off
    EXPECT_FALSE(checkButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return window->programUpdate().state() == State::Idle; }));

    ASSERT_EQ(shown.size(), 1u);
    const ShownBox& question = shown.front();
    EXPECT_EQ(question.title, QStringLiteral("有可用更新"));
    EXPECT_EQ(question.text, QStringLiteral("是否要更新 Orvilune 到 2.3"));
    EXPECT_EQ(question.icon, QMessageBox::Information);
    EXPECT_EQ(question.format, Qt::RichText);
    EXPECT_FALSE(question.hasParent);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(site.requestsFor(UpdateSite::listPath()), 1);

    // No: the button is back, and a new check runs at once.
    EXPECT_TRUE(checkButton->isEnabled());
    checkButton->click();
    // The question is counted before its answer has been handled, so the count alone could end the
    // wait too early; Idle shows that the run is over as well.
    ASSERT_TRUE(waitUntil([&] { return questions() == 2 && window->programUpdate().state() == State::Idle; }));
    EXPECT_EQ(site.requestsFor(UpdateSite::listPath()), 2);
    // Two refusals, and the program itself was not requested once.
    EXPECT_EQ(site.requestsFor(UpdateSite::programPath(QStringLiteral("V02R03"))), 0);
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), UpdateSite::standInBytes("old program"));
}

TEST_F(MainWindowUpdate, TheUpdateActionOpensTheUpdatePageInstallsAndHandsOverToTheNewProgram)
{
    answerYes = true;
    action("actionupdate")->trigger();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->findChild<QTabWidget*>(QStringLiteral("SettingsTable_widget"))->currentIndex(), 4);
    // The hand-over is the last step of the run, so the checks below see the finished
    // installation. If it does not come, the boxes shown so far are printed.
    ASSERT_TRUE(waitUntil([&] { return !window->handedOverTo().isEmpty(); })) << texts().join('|').toStdString();

    EXPECT_EQ(window->handedOverTo(), site.programFile());
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("是否要更新 Orvilune 到 2.3"),
                                    QStringLiteral("更新完成... 将重启..... ")}));
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
    // The permission bits of the program it replaced.
    EXPECT_EQ(UpdateSite::modeOf(site.programFile()), 0700);
    // The new program has confirmed that it runs: no backup is needed.
    EXPECT_FALSE(QFileInfo::exists(site.programFolder() + QStringLiteral("/backup_Orvilune")));
    EXPECT_FALSE(window->findChild<ScanDialog*>()->isVisible());
    // The bar counts bytes: its maximum is the size of the program, and an equal value means a
    // full bar.
    EXPECT_EQ(progressBar->maximum(), newProgram.size());
    EXPECT_EQ(progressBar->value(), newProgram.size());
    EXPECT_FALSE(checkButton->isEnabled());

    // While the settings dialog is open the action does nothing.
    action("actionupdate")->trigger();
    // The count is still the 1 from the first trigger, so the second one did not start a check.
    EXPECT_EQ(site.requestsFor(UpdateSite::listPath()), 1);
}

// A new program that ends at once or crashes: the window says why, that the
// installed program is unchanged, and goes on as before - its next check
// runs. "Update complete" is never said.
TEST_F(MainWindowUpdate, ANewProgramThatDoesNotRunLeavesTheWindowGoingOnWithTheOldOne)
{
    answerYes = true;
    action("actionSettings")->trigger();
    const struct {
        UpdateSite::NewProgram program;
        QString failed;
    } cases[] = {
        {UpdateSite::NewProgram::ExitsAtOnce, QStringLiteral("新程序没有接管：它已退出，退出码 0。\n已安装的程序没有改变。")},
        {UpdateSite::NewProgram::CrashesAtStart,
         QStringLiteral("新程序没有接管：它被信号 11 (SIGSEGV) 终止。\n已安装的程序没有改变。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failed.toStdString());
        const QString& failed = c.failed;
        // Without this the second case would find the first case's two boxes in front of its own
        // and the exact comparison below would fail.
        shown.clear();
        // Published under the same version each time. The installed program is still the old one,
        // so the question comes again with the same text.
        site.publishProgram(QStringLiteral("V02R03"), c.program);
        ASSERT_TRUE(checkButton->isEnabled());
        checkButton->click();
        ASSERT_TRUE(waitUntil([&] { return texts().contains(failed); })) << texts().join('|').toStdString();
        EXPECT_EQ(texts(), (QStringList{QStringLiteral("是否要更新 Orvilune 到 2.3"), failed}));
        EXPECT_EQ(window->programUpdate().state(), State::Idle);
        EXPECT_TRUE(window->handedOverTo().isEmpty());
        EXPECT_TRUE(checkButton->isEnabled());
        EXPECT_TRUE(settings->isVisible());
        EXPECT_FALSE(window->findChild<ScanDialog*>()->isVisible());
        EXPECT_EQ(UpdateSite::readFile(site.programFile()), UpdateSite::standInBytes("old program"));
        // Hidden files are listed too, so a leftover backup or partly written download would show
        // up next to the program.
        EXPECT_EQ(QDir(site.programFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Orvilune")});
    }
}

TEST_F(MainWindowUpdate, CancelEndsTheRunDuringTheWaitAndDuringTheDownload)
{
    const QString programPath = UpdateSite::programPath(QStringLiteral("V02R03"));
    answerYes = true;
    action("actionSettings")->trigger();

    checkButton->click();
    // Waiting is the pause between the Yes and the start of the download.
    ASSERT_TRUE(waitUntil([&] { return window->programUpdate().state() == State::Waiting; }));
    cancelButton->click();
    EXPECT_EQ(window->programUpdate().state(), State::Idle);
    EXPECT_TRUE(checkButton->isEnabled());
    // Well past the one-second delay: no download starts.
    EXPECT_FALSE(waitUntil([&] { return site.requestsFor(programPath) > 0; }, 2000));

    // The server stops half way through the program, so the download cannot finish before the
    // cancel arrives.
    site.server()->stallAfter(programPath, newProgram.size() / 2);
    checkButton->click();
    // Exactly 1 also confirms that the run cancelled above did not request the program later.
    ASSERT_TRUE(waitUntil([&] { return site.requestsFor(programPath) == 1; }));
    cancelButton->click();
    EXPECT_EQ(window->programUpdate().state(), State::Idle);
    EXPECT_EQ(texts().last(), QStringLiteral("Download cancelled\n已安装的程序没有改变。"));
    EXPECT_TRUE(checkButton->isEnabled());
    // QProgressBar::reset() puts the value one below the minimum, so with a minimum of 0 it reads
    // -1.
    EXPECT_EQ(progressBar->value(), progressBar->minimum() - 1);  // reset
    EXPECT_TRUE(window->handedOverTo().isEmpty());
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), UpdateSite::standInBytes("old program"));
}

TEST_F(MainWindowUpdate, PlainHttpIsRefusedWhenTheSettingIsOff)
{
    // SetUp() allowed http and the window already exists, so the setting has to be looked up when
    // the check starts.
    UpdateSite::allowHttp(false);
    action("actionSettings")->trigger();
    checkButton->click();
    // There is no wait here: the refusal must come within the click itself.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().text.contains(site.baseUrl())) << shown.front().text.toStdString();
    EXPECT_TRUE(checkButton->isEnabled());
    // Lets queued work run first, so that a request that was only posted has a chance to reach the
    // log.
    QCoreApplication::processEvents();
    EXPECT_TRUE(site.server()->requestLog().isEmpty());
}

TEST_F(MainWindowUpdate, TheAboutBoxShowsTheVersionsAndTheModel)
{
    // Both texts carry M7, so the about box shows that the model arrived, not which of the two it
    // was taken from.
    window->DeviceStatusInfo(QStringLiteral("M7"), QStringLiteral("     [待机] 型号: M7"), 0, 0);
    action("actionhelp")->trigger();
    ASSERT_EQ(shown.size(), 1u);
    const ShownBox& about = shown.front();
    EXPECT_EQ(about.title, QStringLiteral("about"));
    EXPECT_EQ(about.text, QStringLiteral("Software Version: 2.2<br>SDK Version: 1.3.0<br> Model: M7"));
    EXPECT_EQ(about.icon, QMessageBox::Information);
    EXPECT_TRUE(about.flags & Qt::FramelessWindowHint);
    EXPECT_EQ(about.styleSheet, QStringLiteral("background:white; color:rgb(0,0,0)"));
    EXPECT_EQ(about.format, Qt::RichText);
    EXPECT_FALSE(about.hasParent);
}

TEST_F(MainWindowUpdate, BothSkinsSetTheWindowAndThePlotAndAreStored)
{
    // darkblack comes twice, so that each skin is also set over the other one. The plot colour is
    // the style sheet's in decimal: #0d2261 is 0d = 13, 22 = 34, 61 = 97.
    const struct {
        const char* skin;
        const char* styleSheet;
        QColor background;
        const char* checked;
        const char* unchecked;
    } skins[] = {
        {"darkblack", "background:black", QColor(Qt::black), "action_black", "action_blue"},
        {"lightblue", "background:#0d2261", QColor(13, 34, 97), "action_blue", "action_black"},
        {"darkblack", "background:black", QColor(Qt::black), "action_black", "action_blue"},
    };
    for (const auto& s : skins) {
        SCOPED_TRACE(s.skin);
        window->initFromSelect(startDialogWithSkin(s.skin));
        EXPECT_EQ(window->styleSheet(), QString::fromLatin1(s.styleSheet));
        EXPECT_EQ(window->plot()->plotBackground().color(), s.background);
        // A brush can hold the right colour and still paint nothing if its style is NoBrush, so
        // the style is checked as well.
        EXPECT_EQ(window->plot()->plotBackground().style(), Qt::SolidPattern);
        EXPECT_TRUE(action(s.checked)->isChecked());
        EXPECT_FALSE(action(s.unchecked)->isChecked());
        // startDialogWithSkin() stored this value itself; the check shows that initFromSelect()
        // left it alone.
        EXPECT_EQ(PreferenceStore::read().skin, QString::fromLatin1(s.skin));
    }

    // Changed in the window, stored when it closes.
    action("action_blue")->trigger();
    EXPECT_EQ(window->styleSheet(), QStringLiteral("background:#0d2261"));
    EXPECT_EQ(window->plot()->plotBackground().color(), QColor(13, 34, 97));
    window->close();
    // The loop ended with darkblack in the store, so lightblue can only come from the change made
    // in the window.
    EXPECT_EQ(PreferenceStore::read().skin, QStringLiteral("lightblue"));
}

// The firmware upgrade and the program update meet: an update whose
// download completes inside an upgrade waits for it to end (its later boxes
// still come, nothing quits half way), then installs and restarts; an
// upgrade is refused while the program is being replaced.
class UpdateDuringUpgrade : public MainWindowUpdate {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        emulator::Options options;
        options.model = "K3";
        options.linkPath = folder.filePath(QStringLiteral("scanner")).toStdString();
        emu = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        ASSERT_TRUE(emu->start(&error)) << error;
        // Fills the flash with other bytes first, so that a later match with the image shows that
        // the upgrade wrote it.
        ASSERT_TRUE(emu->setFlash(emulator::Processor::Module, pseudoRandom(4096, 1)));
        // A failed ASSERT leaves only the function it stands in. Without this wrapper the lines
        // below would go on with a null settings pointer.
        ASSERT_NO_FATAL_FAILURE(MainWindowUpdate::SetUp());
        // The dialog's messages go to dialogPrompts and the window's boxes to shown, so the tests
        // check the two lists separately.
        settings->setPrompts(dialogPrompts);
        // A pause that returns at once, so the operations do not spend real time waiting.
        settings->setRunnerPause([](int) {});
        Settings device;
        device.model = QStringLiteral("K3");
        device.portName = QString::fromStdString(emu->portPath());
        device.baudRate = 230400;
        settings->globalSettingsChangedSlot(device);
        // A local image, chosen with the firmware page's button.
        const QString image = folder.filePath(QStringLiteral("K3-M-H01V02R14.bin"));
        ASSERT_TRUE(UpdateSite::writeFile(image, QByteArray(reinterpret_cast<const char*>(imageBytes.data()),
                                                            static_cast<int>(imageBytes.size()))));
        // Must be set before the click, which asks for the file name right away.
        dialogPrompts->openFile = image;
        settings->findChild<QToolButton*>(QStringLiteral("openFirmwaretoolButton"))->click();
        // Picking a file has to switch the page to the local image; otherwise the upgrade would
        // not use the file written above.
        ASSERT_TRUE(settings->findChild<QRadioButton*>(QStringLiteral("offlineradioButton"))->isChecked());
        answerYes = true;
        action("actionSettings")->trigger();
    }

    void TearDown() override
    {
        // The window goes first, while the emulator's port still exists, and the emulator after
        // it.
        MainWindowUpdate::TearDown();
        emu.reset();
    }

    QToolButton* okButton() const { return settings->findChild<QToolButton*>(QStringLiteral("oktoolButton")); }
    // The start of the flash, as long as the image, for comparing the two. The flash must be at
    // least that long, or the end iterator would run past it.
    std::vector<uint8_t> moduleStart() const
    {
        const std::vector<uint8_t> flash = emu->flash(emulator::Processor::Module);
        return std::vector<uint8_t>(flash.begin(), flash.begin() + static_cast<long>(imageBytes.size()));
    }

    QTemporaryDir folder;
    std::unique_ptr<emulator::ScannerEmulator> emu;
    std::shared_ptr<RecordingPrompts> dialogPrompts = std::make_shared<RecordingPrompts>();
    const std::vector<uint8_t> imageBytes = programImage(3000, 5);
};

// These are compared as whole texts, so they must match the program's wording to the character,
// spaces included.
const QString kUpgradeWarning = QStringLiteral("升级过程中， 如果没有提示断电， 请勿断电");
const QString kUpgraded = QStringLiteral("升级雷达成功");
const QString kHeldNote = QStringLiteral("新程序已下载，将在当前的雷达操作结束后安装并重启。");

TEST_F(UpdateDuringUpgrade, AnUpdateDownloadedDuringTheUpgradeWaitsForItsEnd)
{
    bool heldAtTheEnd = false;
    // Not empty on purpose: if the final message never came, the isEmpty() check below would fail
    // instead of passing unnoticed.
    QString restartBeforeTheEnd = QStringLiteral("not looked");
    // Called from within the upgrade, while the click on OK has not yet returned, so what it
    // starts really overlaps with the upgrade.
    dialogPrompts->onMessage = [&](const QString& text) {
        // The check starts once the upgrade runs; its download completes
        // inside the upgrade's event processing.
        if (text == kUpgradeWarning)
            window->checkForUpdatesSlot();
        if (text == kUpgraded) {
            // Events are processed inside the callback, which keeps the upgrade from ending until
            // the update is held or the time is up.
            heldAtTheEnd = waitUntil([&] { return window->programUpdate().state() == State::Held; });
            restartBeforeTheEnd = window->handedOverTo();
        }
    };

    // Returns when the upgrade is over, so the results can be checked without waiting.
    okButton()->click();

    EXPECT_EQ(dialogPrompts->messages, (QStringList{kUpgradeWarning, kUpgraded}));
    EXPECT_EQ(moduleStart(), imageBytes);
    EXPECT_TRUE(heldAtTheEnd);
    EXPECT_TRUE(restartBeforeTheEnd.isEmpty()) << "the program quit in the middle of the upgrade";
    EXPECT_TRUE(settings->findChild<QPlainTextEdit*>(QStringLiteral("updatelog"))->toPlainText().contains(kHeldNote));
    // The upgrade over, the update goes on by itself.
    ASSERT_TRUE(waitUntil([&] { return !window->handedOverTo().isEmpty(); }));
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
    EXPECT_EQ(texts().last(), QStringLiteral("更新完成... 将重启..... "));
}

// A calibration from the main window runs with the settings dialog closed,
// so the upgrade log is out of sight: the held update says so in a box that
// waits for nothing, and installs once the calibration has ended.
TEST_F(UpdateDuringUpgrade, AnUpdateHeldByACalibrationSaysSoWithTheDialogClosed)
{
    // SetUp() opened the dialog, and this test needs it closed.
    settings->hide();
    bool held = false;
    QStringList notes;
    // Once the calibration steps, the check runs and its download completes
    // inside the calibration's event processing (bounded).
    QObject::connect(settings, &SettingsDialog::calibrationStart, window, [&](int, int) {
        // Signals from outside a running operation are passed over, and so are those after the
        // update has been held once.
        if (held || !settings->operationRunning())
            return;
        window->checkForUpdatesSlot();
        held = waitUntil([&] { return window->programUpdate().state() == State::Held; });
        // The note is looked up among the window's children by object name. It must be visible and
        // non-modal, since a modal box would hold up the calibration.
        for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("updateNote"))) {
            if (box->isVisible() && box->windowModality() == Qt::NonModal)
                notes << box->text();
        }
    });
    double offset = 1.0;
    QString message;

    // Runs the whole calibration before it returns; the handler above is called on the way.
    const bool calibrated = settings->calibrateAngle(&offset, &message, true);

    EXPECT_TRUE(calibrated) << message.toStdString();
    EXPECT_TRUE(held);
    EXPECT_EQ(notes, QStringList{kHeldNote});
    // The calibration over, the update goes on by itself.
    ASSERT_TRUE(waitUntil([&] { return !window->handedOverTo().isEmpty(); }));
    EXPECT_EQ(UpdateSite::readFile(site.programFile()), newProgram);
}

TEST_F(UpdateDuringUpgrade, NoUpgradeStartsWhileTheProgramIsReplaced)
{
    const QString programPath = UpdateSite::programPath(QStringLiteral("V02R03"));
    // Keeps the update in the middle of its download for as long as the test needs to press OK.
    site.server()->stallAfter(programPath, newProgram.size() / 2);
    checkButton->click();
    ASSERT_TRUE(waitUntil([&] { return site.requestsFor(programPath) == 1; }));
    ASSERT_EQ(window->programUpdate().state(), State::Downloading);
    // Drops what the scanner received earlier, so that an empty record below means the refused
    // upgrade sent nothing.
    emu->clearReceived();

    okButton()->click();

    EXPECT_EQ(dialogPrompts->messages, QStringList{QStringLiteral("程序正在更新，更新结束前不能升级固件")});
    EXPECT_TRUE(emu->received().empty());
    // The refusal must leave the button usable, as the same button starts the upgrade further
    // down.
    EXPECT_TRUE(okButton()->isEnabled());
    // Once the update is cancelled the upgrade runs.
    cancelButton->click();
    // Removes the refusal, so that the comparison covers the second press alone.
    dialogPrompts->messages.clear();
    okButton()->click();
    EXPECT_EQ(dialogPrompts->messages, (QStringList{kUpgradeWarning, kUpgraded}));
    EXPECT_EQ(moduleStart(), imageBytes);
}

}  // namespace
