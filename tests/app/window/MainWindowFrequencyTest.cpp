// The scanner's motor settings from the main window, against the emulated
// scanner: the frequency control stepping the device toward the frequency
// dialog's value (with replies while the stream is paused, inside the stream
// while it runs), cycling the sampling rate, setting the rotation direction,
// the stream pause before each, and devices that do not answer.
#include "KalmeroDriver.h"
#include "MainInterfaceThread.h"
#include "Plot.h"
#include "SampleRateDialog.h"
#include "ScanConversion.h"
#include "SelectUI.h"
#include "../dialogs/SliderInput.h"
#include "WindowFixture.h"
#include "ui_SampleRateDialog.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>
#include <qwt_text_label.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kalmero::KalmeroDriver;
using Commands = std::vector<uint8_t>;

constexpr uint8_t kStop = 0x00;
constexpr uint8_t kRaiseFine = 0x09;
constexpr uint8_t kLowerFine = 0x0A;
constexpr uint8_t kRaise1Hz = 0x0B;
constexpr uint8_t kLower1Hz = 0x0C;
constexpr uint8_t kGetFrequency = 0x0D;
constexpr uint8_t kSetClockwise = 0x06;
constexpr uint8_t kSetCounterClockwise = 0x07;
constexpr uint8_t kStartScan = 0x60;
constexpr uint8_t kCycleRate = 0xD0;
constexpr uint8_t kGetRate = 0xD1;

bool isFrequencyStep(uint8_t command)
{
    return command >= kRaiseFine && command <= kLower1Hz;
}

// Counts the timer events the window receives: its only timer is the
// frequency control's.
class TickCounter : public QObject {
public:
    int ticks = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++ticks;
        return false;
    }
};

class FrequencyFixture : public WindowFixture {
protected:
    void TearDown() override
    {
        if (window)
            window->removeEventFilter(&counter);
        WindowFixture::TearDown();
    }

    // The emulated model at the given frequency, handed over as main() does
    // with the frequency the start dialog read (0: none read).
    void handOverAt(const char* model, uint32_t frequencyX100, bool startDialogKnowsIt = true)
    {
        startEmulator(model);
        emulator::DeviceState state = emu->state();
        state.scanFrequencyX100 = frequencyX100;
        emu->setState(state);
        select->frequency = startDialogKnowsIt ? frequencyX100 / 100.0 : 0.0;
        handOver(QString::fromLatin1(model));
        window->installEventFilter(&counter);
    }

    SampleRateDialog* frequencyDialog() const { return window->findChild<SampleRateDialog*>(); }
    void setTarget(int tenths) { frequencyDialog()->ui->horizontalSlider->setValue(tenths); }

    // Command bytes the program sent, in order (every command of these tests
    // is a bare frame: 0xA5 and the command byte).
    Commands commandsSent() const
    {
        const std::vector<uint8_t> bytes = emu->received();
        Commands commands;
        for (size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] != 0xA5)
                continue;
            commands.push_back(bytes[i + 1]);
            ++i;
        }
        return commands;
    }

    // The commands after the last scan start.
    Commands sentSinceScanStart() const
    {
        const Commands commands = commandsSent();
        const auto lastStart = std::find(commands.rbegin(), commands.rend(), kStartScan);
        return Commands(lastStart.base(), commands.end());
    }

    Commands stepsSent() const
    {
        Commands steps;
        for (uint8_t command : commandsSent())
            if (isFrequencyStep(command))
                steps.push_back(command);
        return steps;
    }

    // Lets the control run a few more times, so that a step it should not
    // send would have gone out.
    bool waitForTicks(int more)
    {
        const int target = counter.ticks + more;
        return waitUntil([&] { return counter.ticks >= target; });
    }

    bool plotShowsFrequency() const
    {
        auto* label = window->plot()->findChild<QwtTextLabel*>(QStringLiteral("frequencyLabel"));
        return label && !label->isHidden();
    }

    // The scan of the stream that has just been closed went out before any
    // byte of what follows: the last scan start is followed by a stop, and
    // the first command after that stop is `first`. No command was answered
    // inside the stream.
    void expectSentAfterTheStreamClosed(uint8_t first) const
    {
        const Commands commands = commandsSent();
        const auto lastStart = std::find(commands.rbegin(), commands.rend(), kStartScan);
        ASSERT_NE(lastStart, commands.rend());
        const auto fromStart = lastStart.base();
        const auto stop = std::find(fromStart, commands.end(), kStop);
        ASSERT_NE(stop, commands.end()) << "the stream was never closed";
        const auto firstOwn = std::find(fromStart, commands.end(), first);
        ASSERT_NE(firstOwn, commands.end());
        EXPECT_LT(stop - commands.begin(), firstOwn - commands.begin());
        EXPECT_EQ(std::next(stop), firstOwn);
        EXPECT_TRUE(emu->streamStats().insertedReplies.empty());
        EXPECT_EQ(window->worker()->state(), MainInterfaceThread::Stopped);
        EXPECT_FALSE(window->isConnected());
    }

    // Types an entry over the frequency field's text and finishes it with Return.
    void typeFrequency(const char* keys)
    {
        SampleRateDialog* dialog = frequencyDialog();
        QApplication::setActiveWindow(dialog);
        QLineEdit* field = dialog->ui->lineEdit;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromLatin1(keys));
        QTest::keyClick(field, Qt::Key_Return);
    }

    // What the frequency field shows, in hundredths of a hertz as the device
    // counts (-1 when it shows no frequency).
    int fieldX100() const
    {
        const std::optional<int> tenths = SampleRateDialog::parseEntry(frequencyDialog()->ui->lineEdit->text());
        return tenths ? *tenths * 10 : -1;
    }

    // As the start dialog leaves it: the port open, the worker's next connect
    // reads no device information.
    void openPortAsTheStartDialogDoes()
    {
        const QByteArray port = linkPath.toUtf8();
        ASSERT_EQ(KalmeroDriver::instance.load()->connect(port.constData(),
                                                          static_cast<uint32_t>(select->baudRate()), false),
                  0);
    }

    TickCounter counter;
};

// ---------------------------------------------------------------- stepping with replies

struct StepCase {
    const char* model;
    uint32_t fromX100;
    int targetTenths;
    Commands steps;
    uint32_t endX100;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.model << " " << c.fromX100 << " -> " << c.targetTenths;
}

class FrequencyStepsWhilePaused : public FrequencyFixture, public ::testing::WithParamInterface<StepCase> {};

// The frequency dialog opened from the tool bar: 1 Hz steps while the
// shortfall is at least 0.95 Hz, then 0.1 Hz steps in a later tick until it is
// below 0.095 Hz; nothing for models without the control.
TEST_P(FrequencyStepsWhilePaused, TheDeviceEndsAtTheDialogsValue)
{
    const StepCase& c = GetParam();
    handOverAt(c.model, c.fromX100);
    ASSERT_NO_FATAL_FAILURE(openPortAsTheStartDialogDoes());
    action("actionAdd")->trigger();
    ASSERT_TRUE(frequencyDialog()->isVisible());
    EXPECT_TRUE(KalmeroDriver::instance.load()->isConnected);
    setTarget(c.targetTenths);

    ASSERT_TRUE(waitUntil([&] { return emu->state().scanFrequencyX100 == c.endX100 && stepsSent() == c.steps; }))
        << "steps " << ::testing::PrintToString(stepsSent()) << " at " << emu->state().scanFrequencyX100;
    ASSERT_TRUE(waitForTicks(5));
    EXPECT_EQ(stepsSent(), c.steps);
    EXPECT_EQ(emu->state().scanFrequencyX100, c.endX100);
    EXPECT_DOUBLE_EQ(window->deviceFrequency(), c.endX100 / 100.0);
    EXPECT_FALSE(plotShowsFrequency());  // idle again
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Models, FrequencyStepsWhilePaused,
    ::testing::Values(
        StepCase{"M7", 600, 83, {kRaise1Hz, kRaise1Hz, kRaiseFine, kRaiseFine, kRaiseFine}, 830},
        StepCase{"R5Vex", 1000, 72,
                 {kLower1Hz, kLower1Hz, kLowerFine, kLowerFine, kLowerFine, kLowerFine, kLowerFine, kLowerFine,
                  kLowerFine, kLowerFine},
                 720},
        // A shortfall of exactly 0.95 Hz is a 1 Hz step up, as it is down.
        StepCase{"M7L", 805, 90, {kRaise1Hz}, 905},
        StepCase{"M7Vex", 1095, 100, {kLower1Hz}, 995},
        // Within 0.095 Hz of the target nothing is sent.
        StepCase{"M7", 1005, 100, {}, 1005},
        StepCase{"M7", 995, 100, {}, 995},
        // Models without the control.
        StepCase{"R5", 600, 83, {}, 600},
        StepCase{"N6", 600, 83, {}, 600}));

// ---------------------------------------------------------------- stepping inside the stream

TEST_F(FrequencyFixture, WhileStreamingEachStepWaitsForItsReplyInsideTheStream)
{
    handOverAt("M7", 600);
    ASSERT_NO_FATAL_FAILURE(openPortAsTheStartDialogDoes());
    connectAndStream(1);
    setTarget(83);

    ASSERT_TRUE(waitUntil([&] { return window->deviceFrequency() == 8.3; }))
        << ::testing::PrintToString(stepsSent()) << " at " << window->deviceFrequency();
    ASSERT_TRUE(waitForTicks(5));
    // One step more before a reply had come would have overshot the target.
    EXPECT_EQ(stepsSent(), (Commands{kRaise1Hz, kRaise1Hz, kRaiseFine, kRaiseFine, kRaiseFine}));
    EXPECT_EQ(emu->state().scanFrequencyX100, 830u);
    size_t answeredInStream = 0;
    for (const emulator::InsertedReply& reply : emu->streamStats().insertedReplies)
        answeredInStream += isFrequencyStep(reply.command) ? 1 : 0;
    EXPECT_EQ(answeredInStream, 5u);
    // The stream went on throughout, and the window listens once to each signal.
    EXPECT_TRUE(window->isConnected());
    const Commands sinceStart = sentSinceScanStart();
    EXPECT_EQ(std::count(sinceStart.begin(), sinceStart.end(), kStop), 0);
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    EXPECT_EQ(driver->eventSignal.receiverCount(), 1u);
    EXPECT_EQ(driver->progressSignal.receiverCount(), 1u);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// A step whose reply never comes does not stop the control for good: after
// the reply time-out it steps again from what it knows.
TEST_F(FrequencyFixture, AStepWhoseReplyIsLostInTheStreamIsFollowedUp)
{
    handOverAt("M7", 600);
    ASSERT_NO_FATAL_FAILURE(openPortAsTheStartDialogDoes());
    connectAndStream(1);
    emulator::ReplyFault lost;
    lost.command = kRaise1Hz;
    lost.count = 1;
    lost.silent = true;  // the device still takes the step
    emu->addFault(lost);
    setTarget(83);

    ASSERT_TRUE(waitUntil([&] { return window->deviceFrequency() == 8.3; }))
        << ::testing::PrintToString(stepsSent()) << " at " << window->deviceFrequency();
    EXPECT_EQ(emu->state().scanFrequencyX100, 830u);
    EXPECT_TRUE(window->isConnected());
}

// ---------------------------------------------------------------- sampling rate

struct RateCase {
    const char* model;
    uint8_t fromCode;
    uint8_t toCode;
    const char* label;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.model << " code " << int(c.fromCode);
}

class SamplingRateCycle : public FrequencyFixture, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SamplingRateCycle, TheDeviceMovesToItsNextRateAndThePlotShowsItsLabel)
{
    const RateCase& c = GetParam();
    startEmulator(c.model);
    emulator::DeviceState state = emu->state();
    state.samplingRateCode = c.fromCode;
    emu->setState(state);
    select->rateCode = c.fromCode;
    handOver(QString::fromLatin1(c.model));
    connectAndStream(1);

    action("actionExchange")->trigger();
    expectSentAfterTheStreamClosed(kGetRate);
    EXPECT_EQ(sentSinceScanStart(), (Commands{kStop, kGetRate, kCycleRate}));
    EXPECT_EQ(emu->state().samplingRateCode, c.toCode);
    EXPECT_EQ(window->rateText(), QString::fromLatin1(c.label));
    EXPECT_EQ(plotRateLabel(), QString::fromLatin1(c.label));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, SamplingRateCycle,
                         ::testing::Values(RateCase{"M7", 0, 1, "8K"}, RateCase{"M7", 1, 2, "9K"},
                                           RateCase{"M7", 2, 0, "4K"}, RateCase{"M7L", 1, 2, "9K"},
                                           RateCase{"R5Vex", 0, 1, "6K"}, RateCase{"R5", 1, 0, "4K"},
                                           RateCase{"N6", 0, 0, "4K"}));

TEST_F(FrequencyFixture, ModelsWithOneRateOfferNoCycle)
{
    startEmulator("K3");
    handOver(QStringLiteral("K3"));
    EXPECT_FALSE(action("actionExchange")->isEnabled());
    EXPECT_EQ(plotRateLabel(), QStringLiteral("5K"));
}

// ---------------------------------------------------------------- rotation

TEST_F(FrequencyFixture, RotationTurnsTheMotorAndMirrorsTheNextRevolutions)
{
    handOverAt("M7", 1000);
    ASSERT_TRUE(action("actionrotate_left")->isEnabled());
    connectAndStream(1);

    action("actionrotate_left")->trigger();
    expectSentAfterTheStreamClosed(kSetCounterClockwise);
    EXPECT_EQ(emu->state().direction, 1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("设置逆时针方向成功"));
    EXPECT_FALSE(action("actionrotate_left")->isEnabled());
    EXPECT_TRUE(action("actionrotate_right")->isEnabled());

    // Drawn mirrored once streaming again.
    connectAndStream(2);
    const QVector<QPointF> mirrored =
        ScanConversion::convert(spy.revolutions.back(), 0, false, window->plot()->getAngle()).points;
    EXPECT_EQ(plotPoints(), mirrored);
    EXPECT_NE(mirrored, ScanConversion::convert(spy.revolutions.back(), 0, true, 0).points);

    // The direction it already has: not even the stream is touched.
    const Commands before = commandsSent();
    window->on_actionrotate_left_triggered();
    EXPECT_TRUE(window->isConnected());
    EXPECT_EQ(commandsSent(), before);
    EXPECT_EQ(boxes.size(), 1);

    action("actionrotate_right")->trigger();
    expectSentAfterTheStreamClosed(kSetClockwise);
    EXPECT_EQ(emu->state().direction, 0);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], QStringLiteral("设置顺时针方向成功"));
    EXPECT_TRUE(action("actionrotate_left")->isEnabled());
    EXPECT_FALSE(action("actionrotate_right")->isEnabled());
    connectAndStream(2);
    EXPECT_EQ(plotPoints(),
              ScanConversion::convert(spy.revolutions.back(), 0, true, window->plot()->getAngle()).points);
}

// ---------------------------------------------------------------- the frequency dialog and the stream

TEST_F(FrequencyFixture, TheFrequencyDialogOpensOnAPausedStreamWithTheDevicesFrequency)
{
    // The start dialog could not read the frequency: the action asks the
    // device, so that the dialog starts from where the device is.
    handOverAt("M7", 930, false);
    connectAndStream(1);
    action("actionDis")->trigger();
    expectSentAfterTheStreamClosed(kGetFrequency);
    ASSERT_TRUE(frequencyDialog()->isVisible());
    EXPECT_DOUBLE_EQ(window->deviceFrequency(), 9.3);
    EXPECT_EQ(frequencyDialog()->ui->horizontalSlider->value(), 93);
    EXPECT_EQ(window->frequencyText(), QStringLiteral("9.3Hz"));

    ASSERT_TRUE(waitForTicks(5));
    EXPECT_TRUE(stepsSent().empty());
    setTarget(95);
    ASSERT_TRUE(waitUntil([&] { return emu->state().scanFrequencyX100 == 950; }));
    EXPECT_FALSE(window->isConnected());  // not resumed: the user connects again
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// ---------------------------------------------------------------- the field and the device

class SliderWay : public FrequencyFixture, public ::testing::WithParamInterface<SliderInput> {};

// However the user moves the slider (keys, wheel, a click on the groove, a
// drag), the field shows the frequency the device is driven to.
TEST_P(SliderWay, TheFieldShowsTheFrequencyTheDeviceGets)
{
    handOverAt("M7", 700);
    action("actionAdd")->trigger();
    SampleRateDialog* dialog = frequencyDialog();
    ASSERT_TRUE(dialog->isVisible());
    QSlider* slider = dialog->ui->horizontalSlider;
    ASSERT_EQ(slider->value(), 70);

    moveSlider(slider, GetParam());
    ASSERT_NE(slider->value(), 70) << "the slider did not move";
    ASSERT_TRUE(waitUntil([&] { return emu->state().scanFrequencyX100 == static_cast<uint32_t>(slider->value() * 10); }))
        << "at " << emu->state().scanFrequencyX100;
    ASSERT_TRUE(waitForTicks(5));
    EXPECT_EQ(static_cast<int>(emu->state().scanFrequencyX100), fieldX100())
        << "the field shows " << dialog->ui->lineEdit->text().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, SliderWay, everySliderInput(), sliderInputName);

// The cable pulled and another scanner plugged in, at 10 Hz where the first
// ran at 6: after the reconnect the dialog opens on 10 Hz, and entering 6
// drives the new scanner there.
TEST_F(FrequencyFixture, AReplacedScannerIsDrivenFromItsOwnFrequency)
{
    handOverAt("M7", 600);
    action("actionAdd")->trigger();
    ASSERT_TRUE(frequencyDialog()->isVisible());
    ASSERT_EQ(fieldX100(), 600);
    frequencyDialog()->hide();
    connectAndStream(1);

    emulator::StreamFaults faults;
    faults.hangUpAfterPackets = static_cast<int>(emu->streamStats().packets) + 20;
    emu->setStreamFaults(faults);
    ASSERT_TRUE(waitUntil([&] { return window->driverReplacements() == 1 && !window->isConnected(); }));
    startEmulator("M7");
    emulator::DeviceState state = emu->state();
    state.scanFrequencyX100 = 1000;
    emu->setState(state);
    connectAndStream(1);

    action("actionAdd")->trigger();
    ASSERT_TRUE(frequencyDialog()->isVisible());
    EXPECT_EQ(fieldX100(), 1000);
    EXPECT_EQ(frequencyDialog()->ui->horizontalSlider->value(), 100);
    typeFrequency("6");
    ASSERT_TRUE(waitUntil([&] { return emu->state().scanFrequencyX100 == 600; }))
        << ::testing::PrintToString(stepsSent()) << " at " << emu->state().scanFrequencyX100;
    EXPECT_EQ(fieldX100(), 600);
}

// What the window knew of the frequency (the start dialog's reading here,
// over the port it left open) is checked against the device each time the
// dialog opens: a device that has moved since (or another one on the same
// line) is shown as it is, and nothing is sent until the user chooses.
TEST_F(FrequencyFixture, TheDialogOpensOnTheFrequencyTheDeviceHasNow)
{
    handOverAt("M7", 600);
    ASSERT_NO_FATAL_FAILURE(openPortAsTheStartDialogDoes());
    emulator::DeviceState state = emu->state();
    state.scanFrequencyX100 = 1000;
    emu->setState(state);

    action("actionAdd")->trigger();
    ASSERT_TRUE(frequencyDialog()->isVisible());
    EXPECT_EQ(fieldX100(), 1000);
    EXPECT_DOUBLE_EQ(window->deviceFrequency(), 10.0);
    ASSERT_TRUE(waitForTicks(5));
    EXPECT_TRUE(stepsSent().empty()) << ::testing::PrintToString(stepsSent());
    EXPECT_EQ(emu->state().scanFrequencyX100, 1000u);
}

// A link the worker opens afresh may lead to another scanner: the frequency
// the window knew no longer counts, so a target left from before drives
// nothing inside the new stream; the dialog reads the device when it opens.
TEST_F(FrequencyFixture, AFreshLinkDrivesNothingFromWhatTheWindowKnew)
{
    handOverAt("M7", 600);
    setTarget(75);  // left from before, not reached: the port was closed
    ASSERT_TRUE(waitForTicks(3));
    emulator::DeviceState state = emu->state();
    state.scanFrequencyX100 = 1000;
    emu->setState(state);
    connectAndStream(1);

    ASSERT_TRUE(waitForTicks(10));
    EXPECT_TRUE(stepsSent().empty()) << ::testing::PrintToString(stepsSent());
    EXPECT_EQ(emu->state().scanFrequencyX100, 1000u);
    EXPECT_DOUBLE_EQ(window->deviceFrequency(), 0.0);
}

// ---------------------------------------------------------------- typing a frequency

enum class Finish { Enter, FocusLeaves, Escape, None };

struct TypingCase {
    const char* name;
    const char* keys;  // typed one by one over the selected field, slowly
    Finish finish;
    Commands steps;    // every frequency step the device saw
    uint32_t endX100;
    bool refused;      // the dialog shows the range
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedFrequency : public FrequencyFixture, public ::testing::WithParamInterface<TypingCase> {};

// The device at 11.5 Hz and the frequency dialog open: what the user types
// reaches the device only once it is finished and a frequency of the range;
// nothing half typed is ever driven to, also while the control keeps ticking
// between the keys.
TEST_P(TypedFrequency, TheDeviceMovesOnlyToAFinishedValidEntry)
{
    const TypingCase& c = GetParam();
    handOverAt("M7", 1150);
    action("actionAdd")->trigger();
    SampleRateDialog* dialog = frequencyDialog();
    ASSERT_TRUE(dialog->isVisible());
    QApplication::setActiveWindow(dialog);
    QLineEdit* field = dialog->ui->lineEdit;
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    ASSERT_EQ(field->text(), QStringLiteral("11.5"));

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(waitForTicks(3));
    for (const char* key = c.keys; *key; ++key) {
        QTest::keyClicks(field, QString(QLatin1Char(*key)));
        ASSERT_TRUE(waitForTicks(3));
    }
    EXPECT_TRUE(stepsSent().empty()) << "before the entry was finished: "
                                     << ::testing::PrintToString(stepsSent());
    switch (c.finish) {
    case Finish::Enter:
        QTest::keyClick(field, Qt::Key_Return);
        break;
    case Finish::FocusLeaves:
        dialog->ui->horizontalSlider->setFocus();
        break;
    case Finish::Escape:
        QTest::keyClick(field, Qt::Key_Escape);
        break;
    case Finish::None:
        break;
    }

    ASSERT_TRUE(waitUntil([&] { return emu->state().scanFrequencyX100 == c.endX100 && stepsSent() == c.steps; }))
        << "steps " << ::testing::PrintToString(stepsSent()) << " at " << emu->state().scanFrequencyX100;
    ASSERT_TRUE(waitForTicks(5));
    EXPECT_EQ(stepsSent(), c.steps);
    EXPECT_EQ(emu->state().scanFrequencyX100, c.endX100);
    EXPECT_EQ(dialog->ui->rangeNote->isVisible(), c.refused);
    EXPECT_EQ(dialog->ui->horizontalSlider->value() * 10, static_cast<int>(c.endX100));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TypedFrequency,
    ::testing::Values(
        TypingCase{"ElevenTypedSlowly", "11", Finish::Enter, Commands(5, kLowerFine), 1100, false},
        TypingCase{"TenWhenTheFieldLosesFocus", "10", Finish::FocusLeaves,
                   {kLower1Hz, kLowerFine, kLowerFine, kLowerFine, kLowerFine, kLowerFine}, 1000, false},
        TypingCase{"ClearedWithoutEnter", "", Finish::None, {}, 1150, false},
        TypingCase{"ClearedWithEnter", "", Finish::Enter, {}, 1150, true},
        TypingCase{"BelowTheRange", "4.9", Finish::Enter, {}, 1150, true},
        TypingCase{"AboveTheRange", "12.1", Finish::Enter, {}, 1150, true},
        TypingCase{"Hundredths", "11.55", Finish::Enter, {}, 1150, true},
        TypingCase{"TakenBackWithEscape", "8", Finish::Escape, {}, 1150, false}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

// While the frequency action waits for the worker to close the stream (up to
// a revolution wait, a scan batch and the motor's half second on a silent
// stream), the connect button already shows "连接". A click on it then is a
// connect: the stream comes back, and the action that waited for the link
// gives it up instead of driving the device under the new stream.
TEST_F(FrequencyFixture, AConnectClickWhileTheStreamPauseWaitsConnects)
{
    handOverAt("M7", 1000);
    connectAndStream(1);
    // Delivered by the pause's first event processing: the worker's closing
    // status cannot be there yet, as stopping the motor alone takes 500 ms.
    bool clickedWhileClosing = false;
    QMetaObject::invokeMethod(
        window,
        [&] {
            clickedWhileClosing = window->isConnected()
                                  && action("actionconnnect")->text() == QStringLiteral("连接");
            action("actionconnnect")->trigger();
        },
        Qt::QueuedConnection);
    action("actionAdd")->trigger();
    ASSERT_TRUE(clickedWhileClosing);

    ASSERT_TRUE(waitUntil([&] { return window->isConnected(); })) << boxes.join('|').toStdString();
    ASSERT_TRUE(waitForMoreRevolutions(2));
    EXPECT_FALSE(frequencyDialog()->isVisible());
    EXPECT_TRUE(action("actionconnnect")->isChecked());
    EXPECT_EQ(action("actionconnnect")->text(), QStringLiteral("断开"));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[工作]")));
    // After the first stream: closed and started again, nothing else.
    const Commands commands = commandsSent();
    const auto first = std::find(commands.begin(), commands.end(), kStartScan);
    ASSERT_NE(first, commands.end());
    const Commands after(std::next(first), commands.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), kStartScan), 1) << ::testing::PrintToString(after);
    EXPECT_EQ(after.size(), static_cast<size_t>(std::count(after.begin(), after.end(), kStop)) + 1)
        << ::testing::PrintToString(after);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    // The next click disconnects as usual.
    action("actionconnnect")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !window->isConnected(); }));
    EXPECT_FALSE(action("actionconnnect")->isChecked());
}

// Until a frequency is known the control leaves the device alone, whatever
// the dialog holds.
TEST_F(FrequencyFixture, NoFrequencyKnownNoStep)
{
    handOverAt("M7", 600, false);
    const QByteArray port = linkPath.toUtf8();
    ASSERT_EQ(KalmeroDriver::instance.load()->connect(port.constData(), static_cast<uint32_t>(select->baudRate()),
                                                      false),
              0);
    const Commands before = commandsSent();
    setTarget(83);
    ASSERT_TRUE(waitForTicks(5));
    EXPECT_EQ(commandsSent(), before);
    EXPECT_EQ(emu->state().scanFrequencyX100, 600u);
}

// ---------------------------------------------------------------- devices that do not answer

TEST_F(FrequencyFixture, APortThatCannotBeOpenedEndsTheAction)
{
    handOverAt("M7", 600);
    emu.reset();  // the scanner is gone, and its port with it
    action("actionAdd")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("连接雷达失败：端口 %1 不存在").arg(linkPath));
    EXPECT_FALSE(frequencyDialog()->isVisible());
}

struct SilentCase {
    const char* action;
    uint8_t command;
    int attempts;
    const char* message;
};

void PrintTo(const SilentCase& c, std::ostream* os)
{
    *os << c.action;
}

class SilentDevice : public FrequencyFixture, public ::testing::WithParamInterface<SilentCase> {};

// What the device would have changed stays as it was, and the user is told.
TEST_P(SilentDevice, TheActionSaysSoAndChangesNothing)
{
    const SilentCase& c = GetParam();
    handOverAt("M7", 1000);
    connectAndStream(1);
    emulator::ReplyFault silent;
    silent.command = c.command;
    silent.silent = true;
    emu->addFault(silent);
    emulator::DeviceState state = emu->state();

    action(c.action)->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QString::fromUtf8(c.message));
    const Commands sinceStart = sentSinceScanStart();
    EXPECT_EQ(std::count(sinceStart.begin(), sinceStart.end(), c.command), c.attempts);
    EXPECT_EQ(window->rateText(), QStringLiteral("4K"));
    EXPECT_TRUE(action("actionrotate_left")->isEnabled());
    EXPECT_FALSE(action("actionrotate_right")->isEnabled());
    EXPECT_EQ(emu->state().samplingRateCode, state.samplingRateCode);
}

INSTANTIATE_TEST_SUITE_P(Actions, SilentDevice,
                         ::testing::Values(SilentCase{"actionExchange", kGetRate, 1, "切换采样频率失败"},
                                           SilentCase{"actionrotate_left", kSetCounterClockwise, 2,
                                                      "设置旋转方向失败"}));

// A device that stops answering the steps does not keep the control trying:
// after a few attempts it says so and the dialog follows the device.
TEST_F(FrequencyFixture, StepsThatAreNeverAnsweredEndTheLoop)
{
    handOverAt("M7", 600);
    action("actionAdd")->trigger();
    ASSERT_TRUE(frequencyDialog()->isVisible());
    emulator::ReplyFault silent;
    silent.command = kRaise1Hz;
    silent.silent = true;
    emu->addFault(silent);
    emulator::ReplyFault noRaise = silent;
    noRaise.command = kRaiseFine;
    emu->addFault(noRaise);
    setTarget(83);

    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes[0], QStringLiteral("设置扫描频率失败"));
    EXPECT_EQ(stepsSent(), (Commands{kRaise1Hz, kRaise1Hz, kRaise1Hz}));
    EXPECT_DOUBLE_EQ(window->deviceFrequency(), 6.0);
    EXPECT_EQ(frequencyDialog()->ui->horizontalSlider->value(), 60);
    EXPECT_EQ(frequencyDialog()->ui->lineEdit->text(), QStringLiteral("6"));
    ASSERT_TRUE(waitForTicks(5));
    EXPECT_EQ(stepsSent().size(), 3u);
    EXPECT_EQ(boxes.size(), 1);
}

}  // namespace
