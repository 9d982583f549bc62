// The calibration mode of the main window against the emulated scanner: the
// login, the actions' texts and tool tips in both languages, the rotate
// actions turning the live picture, the base line, saving the offset into the
// device's zero angle (and what the device streams afterwards), the failures
// of that save, and leaving the mode.
#include "CommandFrames.h"
#include "KalmeroDriver.h"
#include "LineData.h"
#include "MainInterfaceThread.h"
#include "LoginForm.h"
#include "Plot.h"
#include "PolarCurve.h"
#include "ScanConversion.h"
#include "ScanDialog.h"
#include "SelectUI.h"
#include "SampleRateDialog.h"
#include "SettingsDialog.h"
#include "UpdateSite.h"
#include "WindowFixture.h"
#include "ZeroAngleCalibration.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStop = 0x00;

const QString kSaved = QString::fromUtf8("保存角度校准成功！！");
const QString kNothingToSave = QString::fromUtf8("当前矫正角度为零， 无需矫正");
const QString kNotTurning = QString::fromUtf8("画面已暂停，无法转动：请先连接雷达");
const QString kTakenBack = QString::fromUtf8("画面已暂停，最后的转动没有显示过，已撤销，未保存：请先连接雷达");

QString toolTipAround(const QString& word)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-size:12pt; color:#00aa00;\">") + word
           + QStringLiteral("</span></p></body></html>");
}

bool sameIcon(const QIcon& icon, const char* resource)
{
    return icon.pixmap(30, 30).toImage() == QIcon(QString::fromLatin1(resource)).pixmap(30, 30).toImage();
}

// Where the room's doorway (no echo) lies in a revolution: the device's angles
// of its first and last point, in degrees.
std::pair<double, double> doorway(const QVector<node_info>& revolution)
{
    double first = 360;
    double last = 0;
    for (const node_info& node : revolution) {
        if (node.distance != 0)
            continue;
        first = std::min(first, ScanConversion::angleDegrees(node));
        last = std::max(last, ScanConversion::angleDegrees(node));
    }
    return {first, last};
}

struct Look {
    QString text;
    QString toolTip;
    bool operator==(const Look& other) const { return text == other.text && toolTip == other.toolTip; }
};

std::ostream& operator<<(std::ostream& os, const Look& look)
{
    return os << look.text.toStdString() << " / " << look.toolTip.toStdString();
}

class CalibrationFixture : public WindowFixture {
protected:
    // The lock action: its object name tells the mode.
    QAction* lockAction() const
    {
        QAction* locked = action("actionlock");
        return locked ? locked : action("actionUnlock");
    }

    // Triggers the lock action with the login dialog answered by password;
    // the dialog is given up after a while should the attempt not close it.
    void login(const QString& password)
    {
        auto* form = window->findChild<LoginForm*>();
        ASSERT_NE(form, nullptr);
        bool answered = false;
        QTimer::singleShot(0, form, [form, password, &answered] {
            answered = form->isVisible();
            form->findChild<QLineEdit*>(QStringLiteral("Password"))->setText(password);
            form->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, form, [form] { form->done(QDialog::Rejected); });
        guard.start(kWaitMs);
        lockAction()->trigger();
        EXPECT_TRUE(answered) << "the login dialog was not shown";
        EXPECT_TRUE(guard.isActive()) << "the login dialog was closed by the guard";
    }

    void enterMode()
    {
        ASSERT_NO_FATAL_FAILURE(login(QStringLiteral("wrenaq")));
        ASSERT_NE(action("actionlock"), nullptr) << boxes.join('|').toStdString();
    }

    void leaveMode() { action("actionlock")->trigger(); }

    // The form's action whatever its object name is now.
    QAction* ui(const char* formName) const
    {
        if (QLatin1String(formName) == QLatin1String("actionUnlock"))
            return lockAction();
        return action(formName);
    }

    Look look(const char* formName) const { return {ui(formName)->text(), ui(formName)->toolTip()}; }

    double baseLineHeight() const
    {
        for (PolarItem* item : window->plot()->items()) {
            auto* curve = dynamic_cast<PolarCurve*>(item);
            if (!curve)
                continue;
            if (auto* line = dynamic_cast<LineData*>(curve->data()))
                return line->height;
        }
        ADD_FAILURE() << "the plot has no base line";
        return 0;
    }

    // What the plot shows of the last revolution with this offset.
    QVector<QPointF> drawnWith(double offset, bool clockwise) const
    {
        return ScanConversion::convert(spy.revolutions.back(), offset, clockwise, window->plot()->getAngle()).points;
    }

    void useDirection(bool clockwise)
    {
        emulator::DeviceState state = emu->state();
        state.direction = clockwise ? 0 : 1;
        emu->setState(state);
        select->clockwise = clockwise;
    }

    // The session of the last calibration: what the program sent after the
    // stream's stop, if it streamed.
    void expectSessionAfterTheStop(const Bytes& session)
    {
        ASSERT_TRUE(emu->waitForReceived(session.size(), std::chrono::milliseconds(kWaitMs)));
        // The session's end may still be on its way when the message shows.
        ASSERT_TRUE(waitUntil([&] {
            const Bytes sent = emu->received();
            return sent.size() >= session.size() && Bytes(sent.end() - session.size(), sent.end()) == session;
        }, 5000)) << "sent: " << ::testing::PrintToString(emu->received());
        const Bytes sent = emu->received();
        ASSERT_GE(sent.size(), session.size() + 2);
        EXPECT_EQ(Bytes(sent.end() - session.size() - 2, sent.end() - session.size()), frames({{kStop, 1}}));
    }

    // Processes events until no revolution has come for quietMs.
    bool waitForQuiet(int quietMs)
    {
        QElapsedTimer quiet;
        quiet.start();
        size_t seen = spy.revolutions.size();
        return waitUntil([&] {
            if (spy.revolutions.size() != seen) {
                seen = spy.revolutions.size();
                quiet.restart();
            }
            return quiet.hasExpired(quietMs);
        });
    }

    SettingsDialog* settingsDialog() const { return window->findChild<SettingsDialog*>(); }
    ScanDialog* busyDialog() const { return window->findChild<ScanDialog*>(); }
};

// ---------------------------------------------------------------- login and texts

TEST_F(CalibrationFixture, WrongPasswordChangesNothing)
{
    handOver();
    const Look before = look("actionUnlock");
    ASSERT_NO_FATAL_FAILURE(login(QStringLiteral("wrong")));
    EXPECT_EQ(boxes, QStringList{QString::fromUtf8("登录密码错误!!!")});
    EXPECT_FALSE(lockAction()->isChecked());
    EXPECT_EQ(lockAction()->objectName(), QStringLiteral("actionUnlock"));
    EXPECT_EQ(look("actionUnlock"), before);
    EXPECT_EQ(action("actionSave")->text(), QStringLiteral("保存数据"));
    EXPECT_FALSE(action("actionSave")->isEnabled());
}

struct TextCase {
    const char* action;
    const char* chinese;  // in the mode
    const char* english;
};

const TextCase kModeTexts[] = {
    {"actionUnlock", "加锁校准", "Lock"},
    {"actionAdd", "增加基线", "Increase the baseline"},
    {"actionDis", "减小基线", "Reduce the baseline"},
    {"actionSave", "保存校准", "Save calibration"},
};

// Each text and tool tip in the mode, and back afterwards, in both
// languages; a language change inside the mode keeps the mode's texts.
TEST_F(CalibrationFixture, TheModeChangesTextsAndToolTipsAndLeavingRestoresThemInBothLanguages)
{
    handOver();
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        if (english) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            ASSERT_TRUE(translator->load(QStringLiteral(":/english.qm")));
            QCoreApplication::installTranslator(translator);
            ASSERT_TRUE(waitUntil([&] { return action("actionSave")->text() == QLatin1String("Save data"); }));
        }
        std::vector<Look> normal;
        for (const TextCase& c : kModeTexts)
            normal.push_back(look(c.action));

        ASSERT_NO_FATAL_FAILURE(enterMode());
        EXPECT_TRUE(lockAction()->isChecked());
        EXPECT_TRUE(sameIcon(lockAction()->icon(), ":/images/lock_unlock.png"));
        for (const TextCase& c : kModeTexts) {
            const QString text = english ? QLatin1String(c.english) : QString::fromUtf8(c.chinese);
            EXPECT_EQ(look(c.action), (Look{text, toolTipAround(text)})) << c.action;
        }
        // The rotate actions keep their texts.
        EXPECT_EQ(action("actionrotate_left")->text(), english ? QStringLiteral("Counterclockwise")
                                                               : QString::fromUtf8("逆时针旋转"));
        if (english) {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(window, &change);
            EXPECT_EQ(look("actionSave"), (Look{QStringLiteral("Save calibration"),
                                                toolTipAround(QStringLiteral("Save calibration"))}));
        }

        leaveMode();
        EXPECT_EQ(lockAction()->objectName(), QStringLiteral("actionUnlock"));
        EXPECT_FALSE(lockAction()->isChecked());
        EXPECT_TRUE(sameIcon(lockAction()->icon(), ":/images/lock.png"));
        for (size_t i = 0; i < std::size(kModeTexts); ++i)
            EXPECT_EQ(look(kModeTexts[i].action), normal[i]) << kModeTexts[i].action;
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// ---------------------------------------------------------------- actions in the mode

struct ActionsCase {
    const char* model;
    bool clockwise;
    // rotate left, rotate right, add, remove, exchange: before, in the mode, after
    std::vector<bool> before;
    std::vector<bool> inMode;
    std::vector<bool> after;
};

void PrintTo(const ActionsCase& c, std::ostream* os)
{
    *os << c.model << (c.clockwise ? " clockwise" : " counter-clockwise");
}

class CalibrationActions : public CalibrationFixture, public ::testing::WithParamInterface<ActionsCase> {};

// Entering offers the rotate, add and remove actions (and save, here while
// disconnected) to every model; leaving gives a model without rotation or
// frequency control its disabled actions back, the exchange among them.
TEST_P(CalibrationActions, AreOfferedInTheModeAndGiveBackAfterwards)
{
    const ActionsCase& c = GetParam();
    startEmulator(c.model);
    select->clockwise = c.clockwise;
    handOver(QString::fromLatin1(c.model));
    const char* const names[] = {"actionrotate_left", "actionrotate_right", "actionAdd", "actionDis",
                                 "actionExchange"};
    auto states = [&] {
        std::vector<bool> enabled;
        for (const char* name : names)
            enabled.push_back(action(name)->isEnabled());
        return enabled;
    };
    EXPECT_EQ(states(), c.before);
    ASSERT_FALSE(action("actionSave")->isEnabled());

    ASSERT_NO_FATAL_FAILURE(enterMode());
    EXPECT_EQ(states(), c.inMode);
    EXPECT_TRUE(action("actionSave")->isEnabled());

    leaveMode();
    EXPECT_EQ(states(), c.after);
    EXPECT_FALSE(action("actionSave")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Models, CalibrationActions,
    ::testing::Values(ActionsCase{"K3", true, {false, false, false, false, false}, {true, true, true, true, false},
                                  {false, false, false, false, false}},
                      ActionsCase{"M7", true, {true, false, true, true, true}, {true, true, true, true, true},
                                  {true, false, true, true, true}},
                      ActionsCase{"R5", false, {false, true, true, true, true}, {true, true, true, true, true},
                                  {false, true, true, true, true}}));

TEST_F(CalibrationFixture, BaseLineMovesByAHundredAndLeavingPutsItBack)
{
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    action("actionAdd")->trigger();
    action("actionAdd")->trigger();
    EXPECT_EQ(baseLineHeight(), 200.0);
    for (int i = 0; i < 3; ++i)
        action("actionDis")->trigger();
    EXPECT_EQ(baseLineHeight(), -100.0);  // below zero it is drawn behind the pole
    EXPECT_FALSE(window->findChild<SampleRateDialog*>()->isVisible());
    leaveMode();
    EXPECT_EQ(baseLineHeight(), 0.0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// Inside the mode the status reports leave the save action alone, and the
// motor direction the worker reads on connecting leaves both rotate actions
// to the picture; leaving puts back what the save action was before, until
// the next report, and offers the other direction again.
TEST_F(CalibrationFixture, ActionsAreTheCalibrationsInsideTheMode)
{
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    EXPECT_TRUE(action("actionSave")->isEnabled());
    EXPECT_TRUE(action("actionrotate_left")->isEnabled());
    EXPECT_TRUE(action("actionrotate_right")->isEnabled());
    window->dataConnectionStatusSlot(false, QString(), true);
    EXPECT_TRUE(action("actionSave")->isEnabled());
    window->dataConnectionStatusSlot(true, QString(), false);
    leaveMode();
    EXPECT_FALSE(action("actionSave")->isEnabled());
    EXPECT_TRUE(action("actionrotate_left")->isEnabled());
    EXPECT_FALSE(action("actionrotate_right")->isEnabled());
    EXPECT_EQ(saveQuestions, 0);
}

TEST_F(CalibrationFixture, SaveWithoutAnOffsetSendsNothing)
{
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    const size_t before = emu->received().size();
    action("actionSave")->trigger();
    EXPECT_EQ(boxes, QStringList{kNothingToSave});
    EXPECT_TRUE(window->isConnected());  // the stream was not even paused
    const Bytes sent = emu->received();
    const Bytes since(sent.begin() + before, sent.end());
    for (uint8_t command : {kStop, kSwitch, kComplete, kSave}) {
        const Bytes frame = frames({{command, 1}});
        EXPECT_EQ(std::search(since.begin(), since.end(), frame.begin(), frame.end()), since.end()) << int(command);
    }
    EXPECT_EQ(saveQuestions, 0);
}

// A step clicked while no revolutions come (never connected, or the stream
// paused) is not counted unseen: each click is refused with a word, so that
// nobody saves eight silent clicks as nothing.
TEST_F(CalibrationFixture, StepsWhileThePictureStandsStillAreRefusedWithAWord)
{
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    action("actionrotate_left")->trigger();
    EXPECT_EQ(boxes, QStringList{kNotTurning});

    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    action("actionconnnect")->trigger();  // the stream pauses
    ASSERT_TRUE(waitUntil([&] { return !window->isConnected(); }));
    for (const char* name : {"actionrotate_right", "actionrotate_left"})
        action(name)->trigger();
    EXPECT_EQ(boxes, (QStringList{kNotTurning, kNotTurning, kNotTurning}));
    EXPECT_TRUE(lockAction()->isChecked());  // still in the mode

    boxes.clear();
    action("actionSave")->trigger();
    EXPECT_EQ(boxes, QStringList{kNothingToSave});
}

// A stream that stops delivering while the driver still waits for it (the
// scanner falls silent for 7 s; the driver gives up only after 4 x 2 s): as
// soon as the picture has stood for a few turns a step is refused with the
// word, and a save afterwards stores nothing.
TEST_F(CalibrationFixture, AStepWhileTheStreamHasStoppedIsRefusedAndASaveStoresNothing)
{
    handOver();
    constexpr int kPacketsBeforePause = 120;
    emulator::StreamFaults faults;
    faults.pauseAfterPackets = kPacketsBeforePause;
    faults.pauseMs = 7000;
    emu->setStreamFaults(faults);
    ASSERT_NO_FATAL_FAILURE(enterMode());
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    ASSERT_TRUE(waitUntil([&] { return emu->streamStats().packets >= kPacketsBeforePause; }));
    // Three turns at the slowest frequency are 600 ms: a second without a
    // revolution is more.
    ASSERT_TRUE(waitForQuiet(1000));
    ASSERT_TRUE(window->isConnected());
    ASSERT_TRUE(kalmero::KalmeroDriver::instance.load()->isScanning()) << "the driver no longer waits for the stream";

    action("actionrotate_left")->trigger();
    EXPECT_EQ(boxes, QStringList{kNotTurning});
    action("actionSave")->trigger();
    EXPECT_EQ(boxes, (QStringList{kNotTurning, kNothingToSave}));
    EXPECT_EQ(emu->configState().saves, 0);
    EXPECT_EQ(emu->configState().zeroAngleSteps, 0);
    EXPECT_TRUE(window->isConnected());  // nothing took the link
}

// A step taken when the picture was last drawn, with no revolution drawn
// after it (here the worker's revolutions are kept from the window while the
// stream goes on), was never seen: the save waits for the picture to show
// it, then takes it back and says so, storing nothing. The step before it,
// which the picture showed, stays and is stored by the next save.
TEST_F(CalibrationFixture, AStepThePictureNeverShowedIsTakenBackNotStored)
{
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    action("actionrotate_left")->trigger();
    ASSERT_TRUE(waitForMoreRevolutions(1));
    ASSERT_EQ(plotPoints(), drawnWith(-0.25, true));

    bool stepped = false;
    spy.afterEach = [&] {
        if (std::exchange(stepped, true))
            return;
        QObject::disconnect(window->worker(), &MainInterfaceThread::sendingScanInfo, window, nullptr);
        QCoreApplication::removePostedEvents(window, QEvent::MetaCall);
        action("actionrotate_left")->trigger();
    };
    ASSERT_TRUE(waitForMoreRevolutions(2));
    spy.afterEach = nullptr;
    ASSERT_TRUE(stepped);
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();  // the step was taken
    const QVector<QPointF> shown = plotPoints();

    action("actionSave")->trigger();
    EXPECT_EQ(boxes, QStringList{kTakenBack});
    EXPECT_EQ(emu->configState().saves, 0);
    EXPECT_TRUE(window->isConnected());
    EXPECT_EQ(plotPoints(), shown);

    action("actionSave")->trigger();
    EXPECT_EQ(boxes, (QStringList{kTakenBack, kSaved}));
    EXPECT_EQ(emu->configState().storedZeroAngleSteps, -1);
}

// ---------------------------------------------------------------- turning and saving

class CalibrationDirection : public CalibrationFixture, public ::testing::WithParamInterface<bool> {};

// Four rotate-left steps turn the picture a degree, the same way on the
// screen for both motor directions; save steps the device's zero angle by
// that much, and the revolutions after it show the scene turned so, without
// any offset of the window's own.
TEST_P(CalibrationDirection, RotateStepsTurnThePictureAndSaveMovesTheDevicesZeroAngle)
{
    const bool clockwise = GetParam();
    useDirection(clockwise);
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    // Not scanning: the picture does not turn, and the user is told.
    action("actionrotate_left")->trigger();
    EXPECT_EQ(boxes, QStringList{kNotTurning});
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    for (int i = 0; i < 4; ++i)
        action("actionrotate_left")->trigger();
    const double offset = clockwise ? -1.0 : 1.0;
    ASSERT_TRUE(waitForMoreRevolutions(1));
    EXPECT_EQ(plotPoints(), drawnWith(offset, clockwise));
    EXPECT_NE(plotPoints(), drawnWith(0, clockwise));
    action("actionrotate_right")->trigger();
    ASSERT_TRUE(waitForMoreRevolutions(1));
    EXPECT_EQ(plotPoints(), drawnWith(offset * 0.75, clockwise));
    action("actionrotate_left")->trigger();
    EXPECT_EQ(emu->state().direction, clockwise ? 0 : 1);
    const std::pair<double, double> doorwayBefore = doorway(spy.revolutions.back());

    // The progress, as the busy dialog shows it while the calibration runs.
    std::vector<std::pair<int, int>> progress;
    QStringList busyTexts;
    QObject::connect(settingsDialog(), &SettingsDialog::calibrationStart, window, [&](int total, int value) {
        progress.emplace_back(total, value);
        if (busyDialog()->isVisible())
            busyTexts << busyDialog()->findChild<QLabel*>(QStringLiteral("label"))->text();
    });
    action("actionSave")->trigger();

    EXPECT_EQ(boxes, QStringList{kSaved});
    const uint8_t step = clockwise ? kCwNegative : kCcwPositive;
    ASSERT_NO_FATAL_FAILURE(expectSessionAfterTheStop(
        frames({{kSwitch, 1}, {kComplete, 3}, {step, 4}, {kSave, 2}, {kEndSession, 1}, {kSwitch, 1}, {kHealth, 1}})));
    const emulator::ConfigState device = emu->configState();
    EXPECT_EQ(device.zeroAngleSteps, clockwise ? -4 : 4);
    EXPECT_EQ(device.storedZeroAngleSteps, device.zeroAngleSteps);
    EXPECT_EQ(device.saves, 2);
    EXPECT_FALSE(device.active);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(3, 0));
    EXPECT_EQ(progress.back(), std::make_pair(100, 100));
    EXPECT_EQ(busyTexts.size(), static_cast<int>(progress.size()));
    EXPECT_EQ(busyTexts.filter(QString::fromUtf8("正在校准零位, 请稍等 ......")).size(), busyTexts.size());
    EXPECT_FALSE(busyDialog()->isVisible());
    EXPECT_FALSE(window->isConnected());  // the user connects again

    // The offset went into the device: the doorway lies a degree over, give
    // or take the spacing of the points, and the window adds nothing.
    ASSERT_NO_FATAL_FAILURE(connectAndStream(2));
    EXPECT_EQ(plotPoints(), drawnWith(0, clockwise));
    const std::pair<double, double> doorwayAfter = doorway(spy.revolutions.back());
    const double spacing = 360.0 / 400;  // M7 at 10 Hz
    EXPECT_NEAR(doorwayAfter.first - doorwayBefore.first, offset, spacing);
    EXPECT_NEAR(doorwayAfter.second - doorwayBefore.second, offset, spacing);
    // Saving again has nothing to do.
    action("actionSave")->trigger();
    EXPECT_EQ(boxes.last(), kNothingToSave);
}

INSTANTIATE_TEST_SUITE_P(Motor, CalibrationDirection, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Clockwise" : "CounterClockwise";
                         });

TEST_F(CalibrationFixture, LeavingDropsAnOffsetThatWasNotSaved)
{
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    action("actionrotate_left")->trigger();
    action("actionrotate_left")->trigger();
    ASSERT_TRUE(waitForMoreRevolutions(1));
    ASSERT_EQ(plotPoints(), drawnWith(-0.5, true));

    leaveMode();
    ASSERT_TRUE(waitForMoreRevolutions(1));
    EXPECT_EQ(plotPoints(), drawnWith(0, true));
    EXPECT_EQ(emu->configState().saves, 0);

    // The next entry asks for the password again.
    ASSERT_NO_FATAL_FAILURE(login(QStringLiteral("nope")));
    EXPECT_EQ(lockAction()->objectName(), QStringLiteral("actionUnlock"));
    ASSERT_NO_FATAL_FAILURE(enterMode());
    action("actionSave")->trigger();
    EXPECT_EQ(boxes.last(), kNothingToSave);
}

// ---------------------------------------------------------------- failures

struct SaveFailureCase {
    const char* name;
    uint8_t command;  // the one whose replies stop, or that the device refuses, ...
    int after;        // ... after this many
    const char* message;
    size_t steps;  // step commands sent
    bool refused = false;  // refused with the device's error text
    size_t saves = 2;      // store commands sent
};

void PrintTo(const SaveFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibrationFailure : public CalibrationFixture, public ::testing::WithParamInterface<SaveFailureCase> {};

// The device is out of configuration mode afterwards, the offset is gone
// and the message says what happened.
TEST_P(CalibrationFailure, IsReportedAndLeavesTheMode)
{
    const SaveFailureCase& c = GetParam();
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    for (int i = 0; i < 4; ++i)
        action("actionrotate_left")->trigger();
    emulator::ReplyFault fault;
    fault.command = c.command;
    fault.after = c.after;
    fault.silent = !c.refused;
    fault.refuse = c.refused;
    emu->addFault(fault);

    action("actionSave")->trigger();

    EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.message)});
    ASSERT_NO_FATAL_FAILURE(expectSessionAfterTheStop(
        frames({{kSwitch, 1}, {kComplete, 3}, {kCwNegative, c.steps}, {kSave, c.saves}, {kEndSession, 1}, {kSwitch, 1},
                {kHealth, 1}})));
    EXPECT_FALSE(emu->configState().active);
    // A refused store keeps the zero angle the device had.
    if ((c.command == kSave && c.refused) || c.saves == 0)
        EXPECT_EQ(emu->configState().storedZeroAngleSteps, 0);
    EXPECT_FALSE(busyDialog()->isVisible());
    action("actionSave")->trigger();
    EXPECT_EQ(boxes.last(), kNothingToSave);
}

INSTANTIATE_TEST_SUITE_P(
    Calibration, CalibrationFailure,
    ::testing::Values(
        // A store or step taken whose answer is lost: nothing more is sent as
        // if it had not been, and the message says to switch the scanner off
        // and on.
        SaveFailureCase{"StoreAnswerLost", kSave, 0,
                        "无法确认角度是否已保存 (0xD5 未应答)。请关闭雷达电源后重新上电，再检查零位", 4, false, 1},
        SaveFailureCase{"StoreRefused", kSave, 0, "保存角度校准失败！！\n失败的命令: 0xD5", 4, true},
        SaveFailureCase{"StepAnswerLost", kCwNegative, 2,
                        "角度校准中断：雷达未确认 0xC9，角度未保存。请关闭雷达电源后重新上电，雷达将恢复之前保存的零位", 3,
                        false, 0},
        SaveFailureCase{"StepsRefused", kCwNegative, 2,
                        "角度校准未完成：已调整 -0.5 度，共 -1 度\n已调整的角度已保存\n失败的命令: 0xC9",
                        2 + ZeroAngleCalibration::kStepAttempts, true}),
    [](const ::testing::TestParamInfo<SaveFailureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a held program update

// An update whose download completes while the calibration runs waits for
// the calibration, its result box included: the update's own box opens after
// the user has closed that one, never on top of it.
TEST_F(CalibrationFixture, AnUpdateHeldByTheCalibrationOpensItsBoxAfterTheResultBox)
{
    UpdateSite site;
    ASSERT_TRUE(site.ok());
    site.storeSettings(true);
    makeWindow();  // it takes the server's address when it is built
    site.serve(window);
    site.installProgram("old program");
    site.publishList("V02R03\r\n");
    site.publishProgram(QStringLiteral("V02R03"), "new program");
    window->programUpdate().setProgramFile(site.programFile());
    handOver();
    ASSERT_NO_FATAL_FAILURE(enterMode());
    ASSERT_NO_FATAL_FAILURE(connectAndStream(1));
    for (int i = 0; i < 4; ++i)
        action("actionrotate_left")->trigger();

    QStringList opened;
    QStringList onTop;
    int open = 0;
    MainWindow::Prompts prompts;
    prompts.showBox = [&](QMessageBox& box) {
        if (open > 0)
            onTop << box.text();
        opened << box.text();
        ++open;
        // The held update looks again while the user reads the result.
        if (box.text() == kSaved)
            window->programUpdate().delayElapsed();
        --open;
        return int(box.windowTitle() == QStringLiteral("有可用更新") ? QMessageBox::Yes : QMessageBox::Ok);
    };
    window->setPrompts(prompts);
    bool held = false;
    QObject::connect(settingsDialog(), &SettingsDialog::calibrationStart, window, [&](int, int) {
        if (held || !settingsDialog()->operationRunning())
            return;
        window->checkForUpdatesSlot();
        held = waitUntil([&] { return window->programUpdate().state() == ProgramUpdate::State::Held; });
    });

    action("actionSave")->trigger();

    EXPECT_TRUE(held);
    ASSERT_TRUE(waitUntil([&] { return !window->handedOverTo().isEmpty(); })) << opened.join('|').toStdString();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("是否要更新 Orvilune 到 2.3"), kSaved,
                                   QStringLiteral("更新完成... 将重启..... ")}));
    EXPECT_TRUE(onTop.isEmpty()) << "on top of another box: " << onTop.join('|').toStdString();
}

}  // namespace
