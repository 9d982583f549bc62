// The start dialog's OK probe against the emulated scanner: the commands sent,
// the probe's results, the power-off protection reconciliation and every
// question on the way.
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"
#include "SelectUI.h"
#include "StartFixture.h"
#include "ui_SelectUI.h"

#include <QAction>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using kalmero::KalmeroDriver;
using start_test::PromptScript;
using Commands = std::vector<uint8_t>;

// In the case tables this marks a row where no box may appear; the test then queues no answer and
// expects the question list to be empty.
constexpr QMessageBox::StandardButton kNoQuestion = QMessageBox::NoButton;
// Upper limit for waiting on the emulator's input. When it runs out nothing fails here;
// commandsSeen returns the shorter list and the caller's comparison fails.
constexpr std::chrono::milliseconds kReceiveTimeout{3000};

// Only the model varies. Firmware 1.5.7, hardware 3 and the serial number are the identity set in
// startEmulator, so the two have to be changed together.
QString standbyLine(const char* model)
{
    return QStringLiteral("     [待机] 型号: %1    固件版本: 1.5.7   硬件版本: 3   序列号: 1234567890123456")
        .arg(QString::fromLatin1(model));
}

// QCoreApplication::quit with no event loop running leaves a request behind
// that makes the next event loop return at once with -1.
bool takeQuitRequest()
{
    // Asking also consumes the request: a second call in a row returns false. A test that wants
    // the answer therefore has to keep the first result.
    QEventLoop probe;
    // With no request waiting, the zero timer ends the loop with 7; any code other than -1 would
    // do. With a request, exec returns before the timer fires, and since the probe is also the
    // timer's context object, the lambda is dropped when the probe is destroyed.
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(7); });
    const bool requested = probe.exec() == -1;
    if (requested) {
        // The application's own loop clears the request when it ends.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    return requested;
}

// Fixture for one click on OK. A test first names a port, by startEmulator or usePort, then calls
// open, queues its answers in the script and clicks. The dialog reads the stored settings when it
// is built, so the port has to be set before open.
class SelectUIProbe : public start_test::CleanStartTest {
protected:
    void SetUp() override
    {
        CleanStartTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        script = PromptScript();
        // Each test starts with a driver of its own, because TearDown removes the previous one and
        // a give-up leaves the instance null.
        KalmeroDriver::createInstance();
    }

    // The order matters: the dialog goes first because its prompt refers to this fixture's script,
    // then the driver, which may still hold the port open, and last the emulator at the other end
    // of that port.
    void TearDown() override
    {
        dialog.reset();
        // The exchange takes the pointer and clears the shared instance in one step. After a test
        // that gave the device up it is already null, and deleting null does nothing.
        delete KalmeroDriver::instance.exchange(nullptr);
        emu.reset();
        // Left-over answers mean that the dialog asked fewer questions than the test planned for,
        // even if its other checks passed.
        EXPECT_TRUE(script.answers.empty()) << script.answers.size() << " answers not used";
        takeQuitRequest();  // left behind by a case that stopped early
        CleanStartTest::TearDown();
    }

    // The emulated device: M7 family defaults, firmware 1.5.7, hardware 3,
    // 12.34 Hz, rate code 1, counter-clockwise, protection off.
    void startEmulator(const char* model, const emulator::DeviceState& state = defaultState(),
                       int healthStatus = 0)
    {
        emulator::Options options;
        options.model = model;
        // The link has the same name each time within a test's directory, so a second emulator
        // started in the same test appears under the first one's path.
        options.linkPath = dir.filePath(QStringLiteral("scanner0")).toStdString();
        emu = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(emu->start(&error)) << error;
        emulator::Identity identity = emu->identity();
        // High byte 0x01 is major 1 and low byte 0x39 is 57, the minor number the tests expect;
        // the status line shows the two as 1.5.7.
        identity.firmware = 0x0139;
        identity.hardware = 3;
        // One digit per element; joined they give the 1234567890123456 of the status line.
        identity.serialNumber = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6}};
        // With 0 the probe goes on without a question; UnhealthyDevice passes 2 to provoke one.
        identity.healthStatus = static_cast<uint8_t>(healthStatus);
        emu->setIdentity(identity);
        emu->setState(state);
        // Comes after start, once the emulator has a port path to give.
        usePort(QString::fromStdString(emu->portPath()));
    }

    // The values are chosen to differ from what the dialog reports when it does not ask: 1234
    // arrives as 12.34 rather than 0.0, rate code 1 rather than 0, and direction 1 as clockwise
    // false rather than true. Protection state 1 is off, 0 is on.
    static emulator::DeviceState defaultState()
    {
        emulator::DeviceState state;
        state.scanFrequencyX100 = 1234;
        state.samplingRateCode = 1;
        state.direction = 1;
        state.protectionState = 1;
        return state;
    }

    // Adds the path to the ports offered and stores it as the last choice, so that the dialog
    // opened next has it selected.
    void usePort(const QString& path)
    {
        start_test::setExtraPorts({path});
        start_test::setStored("port", path);
    }

    // The index is the position in the dialog's model list; the cases below use 0 for R5, 1 for
    // R5Vex, 3 for J9Vex, 4 for M7 and 6 for K3. The prompt is set before any click, so that boxes
    // are answered from the script instead of waiting for a user.
    void open(int modelIndex)
    {
        start_test::setStored("index", modelIndex);
        dialog = std::make_unique<SelectUI>();
        dialog->setPrompt([this](QMessageBox& box) { return script.answer(box); });
    }

    // Every command the device saw, once at least `count` have arrived.
    Commands commandsSeen(size_t count)
    {
        // Counts two bytes for each command. The wait is needed because the dialog may be done
        // before the emulator has read the last command.
        emu->waitForReceived(2 * count, kReceiveTimeout);
        return start_test::commandsIn(emu->received());
    }

    // A new QDialog has the result Rejected, so this is also false when the dialog was never
    // finished.
    bool accepted() const { return dialog->result() == QDialog::Accepted; }

    QTemporaryDir dir;
    std::unique_ptr<emulator::ScannerEmulator> emu;
    PromptScript script;
    std::unique_ptr<SelectUI> dialog;
};

// ---------------------------------------------------------------- probe

struct ProbeCase {
    const char* name;
    // The model the emulator plays, which may differ from the one selected in the list.
    const char* device;
    uint8_t codeOverride;  // 0xFF: the emulator model's own code
    // Entry selected when OK is clicked. It decides the baud rate: an R5 probed with K3 selected
    // is opened at 128000.
    int listIndex;
    Commands commands;
    // Model the dialog reports from the device's own code, whatever the list says.
    const char* deviceModel;
    // Stays 0 where the expected commands lack 0xD1, although the emulator holds 1. In the same
    // way the frequency stays 0.0 without 0x0D, and clockwise stays true without 0x08.
    int rateCode;
    double frequency;
    bool clockwise;
    // The list moves to the model found if it has an entry for it: M7L answering while R5 is
    // selected leaves M7L selected.
    QString listModelAfter;
    uint32_t baud;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The sequence for the models that support every query. 0xD9 toggles the protection and appears
// twice, so a device whose state agrees with the cleared box ends as it began. This must stay
// above the tables that copy it, since objects in one file are initialized in order of definition.
const Commands kFullProbe{0x92, 0x90, 0xD1, 0x0D, 0xD9, 0xD9, 0x08};

const ProbeCase kProbeCases[] = {
    {"M7", "M7", 0xFF, 4, kFullProbe, "M7", 1, 12.34, false, "M7", 230400},
    // The list has no M7Vex: it stays at M7, the hand-over says M7Vex.
    {"M7VexWhileM7Selected", "M7Vex", 0xFF, 4, kFullProbe, "M7Vex", 1, 12.34, false, "M7", 230400},
    {"R5VexSelected", "R5Vex", 0xFF, 1, kFullProbe, "R5Vex", 1, 12.34, false, "R5Vex", 230400},
    {"M7LWhileR5Selected", "M7L", 0xFF, 0, {0x92, 0x90, 0x0D, 0xD9, 0xD9, 0x08}, "M7L", 0, 12.34, false, "M7L",
     115200},
    {"R5WhileK3Selected", "R5", 0xFF, 6, {0x92, 0x90, 0x08}, "R5", 0, 0.0, false, "R5", 128000},
    {"J9WhileJ9VexSelected", "J9", 0xFF, 3, {0x92, 0x90}, "J9", 0, 0.0, true, "J9", 153600},
    {"UnknownCode", "K3", 0, 2, {0x92, 0x90}, "Unknown", 0, 0.0, true, "J9", 115200},
};

class ProbeTable : public SelectUIProbe, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTable, ProbesTheDeviceAndAccepts)
{
    const ProbeCase& c = GetParam();
    // Without the wrapper a failed emulator start would let the test run on against no device.
    ASSERT_NO_FATAL_FAILURE(startEmulator(c.device));
    // Changed before the click, so the device information reply already carries the new code. Code
    // 0 belongs to no known model and has to come out as "Unknown" with the probe still accepted.
    if (c.codeOverride != 0xFF) {
        emulator::Identity identity = emu->identity();
        identity.modelCode = c.codeOverride;
        emu->setIdentity(identity);
    }
    open(c.listIndex);
    // The checks below rely on the whole probe running inside click, which delivers its signal
    // directly and returns after the handler has ended.
    dialog->ui->okBtn->click();

    EXPECT_TRUE(accepted());
    EXPECT_TRUE(script.boxes.empty());
    // Compares the whole sequence, so a missing, extra or reordered command fails the row.
    EXPECT_EQ(commandsSeen(c.commands.size()), c.commands);
    EXPECT_EQ(emu->lineSettings().baudRate, c.baud);
    EXPECT_EQ(dialog->deviceModel, QString::fromLatin1(c.deviceModel));
    EXPECT_EQ(dialog->infoText, standbyLine(c.deviceModel));
    EXPECT_EQ(dialog->rateCode, c.rateCode);
    EXPECT_DOUBLE_EQ(dialog->frequency, c.frequency);
    EXPECT_EQ(dialog->clockwise, c.clockwise);
    EXPECT_EQ(dialog->firmwareMajor, 1);
    EXPECT_EQ(dialog->firmwareMinor, 57);
    EXPECT_EQ(dialog->hardwareVersion, 3);
    EXPECT_EQ(dialog->modelName(), c.listModelAfter);
    EXPECT_TRUE(dialog->ui->okBtn->isEnabled());
    ASSERT_NE(KalmeroDriver::instance.load(), nullptr);
    EXPECT_TRUE(KalmeroDriver::instance.load()->isConnected);  // the port stays open
    EXPECT_FALSE(KalmeroDriver::instance.load()->isHeartbeatEnabled());
}

// The row's name becomes part of the test name, so it has to be unique within the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Models, ProbeTable, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST_F(SelectUIProbe, EnglishStatusLine)
{
    // Stored before open, because the dialog takes its language from the settings when it is
    // built.
    start_test::setStored("language", QStringLiteral("English"));
    ASSERT_NO_FATAL_FAILURE(startEmulator("R5"));
    open(0);
    dialog->ui->okBtn->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->infoText, QStringLiteral("     [Standby] Model: R5    Firmware version: 1.5.7   "
                                               "Hardware version: 3   Serial Number: 1234567890123456"));
}

// ---------------------------------------------------------------- protection

struct ProtectionCase {
    const char* name;
    // State of the dialog's protection box at the click; deviceOn is the state the device is in at
    // that moment.
    bool box;
    bool deviceOn;
    bool locked;  // the device refuses every change
    QMessageBox::StandardButton answer;
    QString question;
    // Number of 0xD9 commands. Each flips an unlocked device, so an even count leaves it as found
    // and an odd one changes it: off, on, off, on for BoxOnDeviceOffYes with 3.
    int toggles;
    // In each row this, boxAfter and heartbeatFlag are equal: whatever was answered or refused,
    // device, box and driver have to agree at the end.
    bool deviceOnAfter;
    bool boxAfter;
    bool heartbeatFlag;
    QString notice;  // informative text of the failure notice; empty: none
};

void PrintTo(const ProtectionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Asked when the box is checked and the device is off; kAskOff is for the opposite case. Both are
// defined above the table because its rows copy them during static initialization.
const QString kAskOn = QStringLiteral("当前雷达默认掉电保护功能是关闭.是否确定开启?");
const QString kAskOff = QStringLiteral("当前雷达默认掉电保护功能是开启.是否确定关闭?");

const ProtectionCase kProtectionCases[] = {
    {"BoxOffDeviceOff", false, false, false, kNoQuestion, {}, 2, false, false, false, {}},
    {"BoxOnDeviceOn", true, true, false, kNoQuestion, {}, 4, true, true, true, {}},
    {"BoxOnDeviceOffYes", true, false, false, QMessageBox::Yes, kAskOn, 3, true, true, true, {}},
    {"BoxOnDeviceOffNo", true, false, false, QMessageBox::No, kAskOn, 2, false, false, false, {}},
    {"BoxOffDeviceOnYes", false, true, false, QMessageBox::Yes, kAskOff, 3, false, false, false, {}},
    {"BoxOffDeviceOnNo", false, true, false, QMessageBox::No, kAskOff, 4, true, true, true, {}},
    // A refused change is reported and the box shows what the device does.
    {"RefusedSwitchOn", true, false, true, QMessageBox::Yes, kAskOn, 6, false, false, false,
     QStringLiteral("当前雷达掉电保护功能是关闭.")},
    {"RefusedSwitchOff", false, true, true, QMessageBox::Yes, kAskOff, 6, true, true, true,
     QStringLiteral("当前雷达掉电保护功能是开启.")},
};

class ProtectionTable : public SelectUIProbe, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(ProtectionTable, FollowsTheBoxOrTheDevice)
{
    const ProtectionCase& c = GetParam();
    emulator::DeviceState state = defaultState();
    // The device's coding is inverted: 0 means on and 1 means off.
    state.protectionState = c.deviceOn ? 0 : 1;
    state.protectionLocked = c.locked;
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7", state));
    open(4);
    // Set after open and before the click, so the row's value replaces whatever the dialog started
    // with.
    dialog->setHeartbeatChecked(c.box);
    if (c.answer != kNoQuestion)
        script.answers.push_back(c.answer);
    dialog->ui->okBtn->click();

    EXPECT_TRUE(accepted());
    // Four commands come before the toggles (0x92, 0x90, 0xD1, 0x0D) and one, 0x08, after them.
    // With 2 toggles that makes 7, the length of kFullProbe.
    const Commands seen = commandsSeen(4 + c.toggles + 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0xD9), c.toggles);
    EXPECT_EQ(emu->state().protectionState == 0, c.deviceOnAfter);
    EXPECT_EQ(dialog->heartbeatChecked(), c.boxAfter);
    EXPECT_EQ(KalmeroDriver::instance.load()->isHeartbeatEnabled(), c.heartbeatFlag);

    // The script keeps questions apart from plain notices, so a refused change shows up as one of
    // each.
    const auto questions = script.questions();
    if (c.answer == kNoQuestion) {
        EXPECT_TRUE(questions.empty());
    } else {
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text, c.question);
        EXPECT_EQ(questions[0].informativeText, QString());
        // Changing the protection needs a deliberate Yes: pressing Enter leaves the device as it
        // is.
        EXPECT_EQ(questions[0].defaultButton, QMessageBox::No);
    }
    const auto notices = script.notices();
    if (c.notice.isEmpty()) {
        EXPECT_TRUE(notices.empty());
    } else {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, QStringLiteral("设置雷达掉电保护功能失败."));
        EXPECT_EQ(notices[0].informativeText, c.notice);
    }
}

INSTANTIATE_TEST_SUITE_P(PowerOffProtection, ProtectionTable, ::testing::ValuesIn(kProtectionCases),
                         [](const ::testing::TestParamInfo<ProtectionCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- failures

TEST_F(SelectUIProbe, FailedConnectAskedAgainThenGivenUp)
{
    // A file that is no terminal: the port opens but is no serial line.
    const QString notAPort = dir.filePath(QStringLiteral("plain-file"));
    QFile file(notAPort);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    usePort(notAPort);
    open(0);
    // Yes leads to another attempt on the same file, which fails in the same way, and No ends it;
    // hence two questions with equal text.
    script.answers = {QMessageBox::Yes, QMessageBox::No};
    dialog->ui->okBtn->click();

    ASSERT_EQ(script.questions().size(), 2u);
    for (const auto& question : script.questions()) {
        EXPECT_EQ(question.text, QStringLiteral("连接雷达失败：%1 不是串口").arg(notAPort));
        EXPECT_EQ(question.informativeText, QStringLiteral("是否继续?"));
        EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
    }
    // Giving up deletes the driver and clears the shared instance, so nothing may use it without a
    // null check afterwards.
    EXPECT_EQ(KalmeroDriver::instance.load(), nullptr);
    EXPECT_FALSE(accepted());
    EXPECT_TRUE(takeQuitRequest());
}

// Each port that cannot be connected is named with its reason, in the
// language chosen; the language and skin chosen are kept for the next start
// although the main window, which stores them, is never reached.
struct UnusablePort {
    // Used three times: as the test's name, as the file name of the port, and to choose how that
    // port is set up.
    const char* name;
    const char* language;
    const char* skin;
    const char* question;  // %1: the port
};

void PrintTo(const UnusablePort& c, std::ostream* os)
{
    *os << c.name;
}

class UnusablePortTable : public SelectUIProbe, public ::testing::WithParamInterface<UnusablePort> {};

TEST_P(UnusablePortTable, TheQuestionNamesThePortAndWhy)
{
    const UnusablePort& c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    const QString port = dir.filePath(name);
    // The two that vanish are listed when the dialog opens and gone at OK:
    // a port that was unplugged, and a link whose device went away.
    const QString device = dir.filePath(QStringLiteral("device"));
    // A folder and a pipe exist but are no terminals, while the other two start as plain files so
    // that the dialog can list them.
    if (name == QLatin1String("folder")) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
    } else if (name == QLatin1String("pipe")) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(port).constData(), 0600), 0);
    } else {
        // For "unplugged" the port itself is the file. For "gone" the file is the target, and the
        // port is a symbolic link to it.
        QFile file(name == QLatin1String("unplugged") ? port : device);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (name == QLatin1String("gone"))
            ASSERT_TRUE(QFile::link(device, port));
    }
    usePort(port);
    open(0);
    // Makes sure the port was really taken up before it is removed; otherwise the question could
    // be about some other port.
    ASSERT_EQ(dialog->portName(), port);
    if (name == QLatin1String("unplugged"))
        ASSERT_TRUE(QFile::remove(port));
    // Removes only the target, so the link remains but leads nowhere.
    if (name == QLatin1String("gone"))
        ASSERT_TRUE(QFile::remove(device));
    // Actions are found by their untranslated source text, which stays the same when the menu is
    // shown in English.
    for (QAction* action : dialog->ui->LanguagetoolButton->actions()) {
        if (action->property("sourceText").toString() ==
            (QLatin1String(c.language) == QLatin1String("English") ? QStringLiteral("英文") : QStringLiteral("中文")))
            action->trigger();
    }
    for (QAction* action : dialog->ui->btnMenu->actions()) {
        if (action->property("sourceText").toString() ==
            (QLatin1String(c.skin) == QLatin1String("darkblack") ? QStringLiteral("深黑") : QStringLiteral("浅蓝色")))
            action->trigger();
    }
    // Confirms that the menu choice took effect, so the stored values checked later are known to
    // come from it.
    ASSERT_EQ(dialog->language(), QLatin1String(c.language));
    ASSERT_EQ(dialog->skin(), QLatin1String(c.skin));
    script.answers = {QMessageBox::No};
    dialog->ui->okBtn->click();

    ASSERT_EQ(script.questions().size(), 1u);
    // Decoded as UTF-8 because two of the questions are Chinese; the other strings of the row are
    // plain ASCII.
    EXPECT_EQ(script.questions()[0].text, QString::fromUtf8(c.question).arg(port));
    EXPECT_FALSE(accepted());
    EXPECT_TRUE(takeQuitRequest());

    const PreferenceStore::Choices stored = PreferenceStore::read();
    EXPECT_EQ(stored.language, QLatin1String(c.language));
    EXPECT_EQ(stored.skin, QLatin1String(c.skin));
    // A second dialog stands for the next start: it has to come up with the choices read back from
    // the store.
    dialog = std::make_unique<SelectUI>();
    EXPECT_EQ(dialog->language(), QLatin1String(c.language));
    EXPECT_EQ(dialog->skin(), QLatin1String(c.skin));
}

const UnusablePort kUnusablePorts[] = {
    {"unplugged", "Chinese", "darkblack", "连接雷达失败：端口 %1 不存在"},
    {"gone", "English", "darkblack", "Failed to connect lidar: the port %1 does not exist"},
    {"folder", "English", "lightblue", "Failed to connect lidar: %1 is not a serial port"},
    {"pipe", "Chinese", "lightblue", "连接雷达失败：%1 不是串口"},
};

INSTANTIATE_TEST_SUITE_P(Ports, UnusablePortTable, ::testing::ValuesIn(kUnusablePorts),
                         [](const ::testing::TestParamInfo<UnusablePort>& info) { return info.param.name; });

// Another copy of the program has the port: the question names the port and
// why; Yes tries again, and once the other copy has let the port go the
// probe goes on.
TEST_F(SelectUIProbe, PortHeldByAnotherProgramIsNamedAndTriedAgain)
{
    startEmulator("M7");
    // A separate driver object, not the shared instance, plays the other program and keeps the
    // port open at M7's baud rate.
    auto holder = std::make_unique<KalmeroDriver>();
    ASSERT_EQ(holder->connect(emu->portPath().c_str(), 230400, false), 0);
    open(4);
    script.answers = {QMessageBox::Yes, QMessageBox::Yes};
    // Replaces the prompt set by open. The box is counted by script.answer, so at the second
    // question the size is 2 and the holder is released before Yes is returned. The third connect
    // then finds the port free, which gives two questions and an accepted probe.
    dialog->setPrompt([this, &holder](QMessageBox& box) {
        const int answer = script.answer(box);
        if (script.boxes.size() == 2)
            holder.reset();  // the other copy ends
        return answer;
    });
    dialog->ui->okBtn->click();

    ASSERT_EQ(script.questions().size(), 2u);
    for (const auto& question : script.questions()) {
        EXPECT_EQ(question.text,
                  QStringLiteral("连接雷达失败：端口 %1 被其他程序占用").arg(QString::fromStdString(emu->portPath())));
        EXPECT_EQ(question.informativeText, QStringLiteral("是否继续?"));
    }
    EXPECT_TRUE(accepted());
    EXPECT_EQ(dialog->deviceModel, QStringLiteral("M7"));
}

// A question answered Yes goes on; No gives the device up: disconnected
// (the stop command), driver deleted, the program asked to quit.
struct FailureCase {
    const char* name;
    QMessageBox::StandardButton answer;
    // All the device may see, up to the end of the probe or the stop command 0x00.
    Commands commands;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string failureName(const ::testing::TestParamInfo<FailureCase>& info)
{
    return info.param.name;
}

class UnhealthyDevice : public SelectUIProbe, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UnhealthyDevice, AsksWhetherToGoOn)
{
    const FailureCase& c = GetParam();
    // Acceptance, a driver that still exists and the absence of a quit request all follow from
    // this one answer.
    const bool goOn = c.answer == QMessageBox::Yes;
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7", defaultState(), 2));
    open(4);
    script.answers = {c.answer};
    dialog->ui->okBtn->click();

    ASSERT_EQ(script.questions().size(), 1u);
    EXPECT_EQ(script.questions()[0].text, QStringLiteral("雷达设备连接出现意外错误."));
    EXPECT_EQ(script.questions()[0].informativeText, QStringLiteral("是否继续?"));
    EXPECT_EQ(script.questions()[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(accepted(), goOn);
    EXPECT_EQ(commandsSeen(c.commands.size()), c.commands);
    EXPECT_EQ(KalmeroDriver::instance.load() != nullptr, goOn);
    EXPECT_EQ(takeQuitRequest(), !goOn);
}

INSTANTIATE_TEST_SUITE_P(Answers, UnhealthyDevice,
                         ::testing::Values(FailureCase{"Yes", QMessageBox::Yes, kFullProbe},
                                           FailureCase{"No", QMessageBox::No, {0x92, 0x00}}),
                         failureName);

// A device that does not answer at all (the wrong port, or the wrong model's
// baud rate): the question names the port.
TEST_F(SelectUIProbe, ASilentDeviceIsNamedWithItsPort)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    // The fault swallows the reply to the health query 0x92, the first command of the probe, so
    // the port opens but nothing comes back.
    emulator::ReplyFault silent;
    silent.command = 0x92;
    silent.silent = true;
    emu->addFault(silent);
    open(4);
    script.answers = {QMessageBox::No};
    dialog->ui->okBtn->click();

    ASSERT_EQ(script.questions().size(), 1u);
    EXPECT_EQ(script.questions()[0].text,
              QStringLiteral("连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线")
                  .arg(QString::fromStdString(emu->portPath())));
    EXPECT_EQ(script.questions()[0].informativeText, QStringLiteral("是否继续?"));
    EXPECT_FALSE(accepted());
    EXPECT_TRUE(takeQuitRequest());
}

// A line that hangs up at the health query is no silent scanner: the
// question says what became of the port.
TEST_F(SelectUIProbe, ALineLostAtTheFirstQueryIsNamedAsSuch)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("M7"));
    emulator::ReplyFault hangUp;
    hangUp.command = 0x92;
    hangUp.hangUp = true;
    emu->addFault(hangUp);
    open(4);
    script.answers = {QMessageBox::No};
    dialog->ui->okBtn->click();

    ASSERT_EQ(script.questions().size(), 1u);
    // The same text as for a port that vanished before OK, not the "no answer" text of the silent
    // device.
    EXPECT_EQ(script.questions()[0].text,
              QStringLiteral("连接雷达失败：端口 %1 不存在").arg(QString::fromStdString(emu->portPath())));
    EXPECT_FALSE(accepted());
    EXPECT_TRUE(takeQuitRequest());
}

class DeviceInformationFailure : public SelectUIProbe, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceInformationFailure, AsksWhetherToRetry)
{
    const FailureCase& c = GetParam();
    const bool retry = c.answer == QMessageBox::Yes;
    ASSERT_NO_FATAL_FAILURE(startEmulator("R5"));
    // The device information command 0x90 gets an empty reply once. The health query before it is
    // answered, so one question appears, and a retry meets a device that works again.
    emulator::ReplyFault tooShort;
    tooShort.command = 0x90;
    tooShort.count = 1;
    tooShort.replySize = 0;
    emu->addFault(tooShort);
    open(0);
    script.answers = {c.answer};
    dialog->ui->okBtn->click();

    ASSERT_EQ(script.questions().size(), 1u);
    EXPECT_EQ(script.questions()[0].text,
              QStringLiteral("连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线").arg(dialog->portName()));
    EXPECT_EQ(script.questions()[0].informativeText, QStringLiteral("是否重试"));
    // Here Enter means No, unlike the connect and health questions, whose default is Yes.
    EXPECT_EQ(script.questions()[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(accepted(), retry);
    EXPECT_EQ(commandsSeen(c.commands.size()), c.commands);
    EXPECT_EQ(KalmeroDriver::instance.load() != nullptr, retry);
    EXPECT_EQ(takeQuitRequest(), !retry);
    // The question box keeps No as its default from now on.
    EXPECT_EQ(dialog->messageBox.defaultButton(), dialog->messageBox.button(QMessageBox::No));
}

// The port is let go (the scanner stopped) before the question; a retry
// starts again at the connect, which opens it again.
INSTANTIATE_TEST_SUITE_P(Answers, DeviceInformationFailure,
                         ::testing::Values(FailureCase{"Yes", QMessageBox::Yes, {0x92, 0x90, 0x00, 0x92, 0x90, 0x08}},
                                           FailureCase{"No", QMessageBox::No, {0x92, 0x90, 0x00}}),
                         failureName);

// While the user is asked whether to retry, the program does not hold the
// port: another scanner can be plugged in under its name meanwhile, and the
// retry reads that one.
TEST_F(SelectUIProbe, AScannerPluggedInWhileTheRetryQuestionIsUpIsTheOneProbed)
{
    ASSERT_NO_FATAL_FAILURE(startEmulator("R5"));
    emulator::ReplyFault silent;
    // No command is named, so the fault reaches the health query as well as the device information
    // query; that is why two answers are queued.
    silent.silent = true;
    emu->addFault(silent);
    open(0);
    // Keeps the unplugged emulator alive to the end of the test, and being set also stops the swap
    // from happening twice.
    std::unique_ptr<emulator::ScannerEmulator> pulled;
    // Stays -1 if the retry question never came; 0 means the port was still held, 1 that another
    // driver could connect.
    int portFreeWhileAsked = -1;
    dialog->setPrompt([&](QMessageBox& box) {
        // The informative text tells the retry question from the earlier health question, which
        // asks whether to go on.
        if (box.informativeText() == QStringLiteral("是否重试") && !pulled) {
            KalmeroDriver other;
            portFreeWhileAsked = other.connect(emu->portPath().c_str(), 115200, false) == 0 ? 1 : 0;
            // The port has to be let go again, or this helper driver would itself block the retry.
            other.disconnect();
            EXPECT_TRUE(emu->unplug());
            pulled = std::move(emu);
            // The new scanner takes over the same link path and has no fault, so the retry
            // finishes without a third question.
            startEmulator("R5");
        }
        return script.answer(box);
    });
    // The silent scanner's health and device information questions.
    script.answers = {QMessageBox::Yes, QMessageBox::Yes};
    dialog->ui->okBtn->click();

    EXPECT_EQ(portFreeWhileAsked, 1);
    ASSERT_EQ(script.questions().size(), 2u);
    EXPECT_EQ(script.questions()[1].text,
              QStringLiteral("连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线").arg(dialog->portName()));
    EXPECT_TRUE(accepted());
    EXPECT_EQ(dialog->infoText, standbyLine("R5"));
}

}  // namespace
