#include "VoltageCheck.h"

#include "ConfigModeExit.h"
#include "ConfigExchange.h"
#include "DeviceAnswer.h"
#include "KalmeroDriver.h"
#include "VoltageCheckHost.h"
#include "VoltageReply.h"

#include <QElapsedTimer>
#include <QStringList>


namespace {

using kalmero::KalmeroDriver;
using Command = ConfigExchange::Command;

constexpr int kCommandPauseMs = 30;
// Sends of a one-byte command that the device refuses before the check gives up.
constexpr int kAttempts = 2;
// The load ratio before the device has reported one.
constexpr double kInitialRatio = 100.0;
constexpr int kStandbyProgressBase = 2;
constexpr int kLoadStartProgress = 7;
constexpr int kLoadRatioProgress = 8;
constexpr int kLoadProgressBase = 8;

QString answerText(const ConfigExchange::Answer& answer)
{
    return QString::fromUtf8(answer.text.data(), static_cast<int>(answer.text.size()));
}

}  // namespace

VoltageCheck::VoltageCheck(KalmeroDriver& driver, VoltageCheckHost& host) : VoltageCheck(driver, host, Limits())
{
}

VoltageCheck::VoltageCheck(KalmeroDriver& driver, VoltageCheckHost& host, const Limits& limits)
    : driver_(driver), host_(host), limits_(limits)
{
}

bool VoltageCheck::run()
{
    host_.clearLog();
    host_.setProgressMaximum(kProgressMaximum);
    setProgress(0);
    host_.processEvents();
    log(tr("开始负载电压检测......"));
    log(tr("校准偏移值:250mv"));
    driver_.stopMotor();
    // From the entry on every way out ends the session: a device left in the
    // configuration mode and its test ignores the next connect's start.
    QStringList problems;
    if (!host_.enterConfigMode()) {
        problems << failedStep(tr("电压检测失败：设备未进入配置模式"), host_.configEntryFailure());
        endSession(&problems);
        showProblems(problems);
        return false;
    }
    setProgress(1);
    host_.processEvents();
    host_.setBusy();
    QString failure;
    if (!measureStandby(&failure)) {
        problems << failure;
        endSession(&problems);
        showProblems(problems);
        return false;
    }

    // A 0x3C whose answer is lost may still have switched the load on, so
    // from its first send on every way out leaves the load test. The
    // message waits until the load is off: the box stays up as long as the
    // user leaves it.
    const bool measured = measureUnderLoad(&failure);
    if (measured)
        log(tr("负载电压检测完成,  正在退出....."));
    problems << failure;
    const bool loadOff = leaveLoadTest(&problems);
    const bool left = endSession(&problems);
    const bool done = measured && loadOff && left;
    if (done) {
        setProgress(kProgressMaximum);
        log(tr("退出完成"));
    }
    showProblems(problems);
    return done;
}

bool VoltageCheck::measureStandby(QString* failure)
{
    if (!sendStep(Command::StandbyTest, tr("待机电压检测失败：设备回复错误"),
                  tr("待机电压检测失败：设备未应答待机测试命令"), failure))
        return false;
    setProgress(kStandbyProgressBase);
    host_.processEvents();
    const Readings readings = readVoltages(Measurement::StandbyReadings);
    if (readings.outcome != Outcome::Done) {
        *failure = reportFailure(Measurement::StandbyReadings, readings);
        return false;
    }
    log(tr("待机电压检测完成"));
    host_.showStandbyVoltage(VoltageReply::resultText(readings.sum, readings.count));
    return true;
}

bool VoltageCheck::measureUnderLoad(QString* failure)
{
    if (!sendStep(Command::LoadOn, tr("负载电压检测失败：设备回复错误"), tr("负载电压检测失败：设备未应答开启负载命令"),
                  failure))
        return false;
    if (!sendStep(Command::LoadTest, tr("负载电压检测失败：设备回复错误"),
                  tr("负载电压检测失败：设备未应答负载测试命令"), failure))
        return false;
    log(tr("开启负载电压检测....."));
    setProgress(kLoadStartProgress);
    host_.processEvents();

    const Readings ratio = waitForLoadRatio();
    if (ratio.outcome != Outcome::Done) {
        *failure = reportFailure(Measurement::LoadRatio, ratio);
        return false;
    }
    const Readings readings = readVoltages(Measurement::LoadReadings);
    if (readings.outcome != Outcome::Done) {
        *failure = reportFailure(Measurement::LoadReadings, readings);
        return false;
    }
    host_.showLoadVoltage(VoltageReply::resultText(readings.sum, readings.count));
    return true;
}

VoltageCheck::Readings VoltageCheck::readVoltages(Measurement measurement)
{
    const bool standby = measurement == Measurement::StandbyReadings;
    const int limitMs = standby ? limits_.standbyReadingsMs : limits_.loadReadingsMs;
    const int progressBase = standby ? kStandbyProgressBase : kLoadProgressBase;
    QElapsedTimer elapsed;
    elapsed.start();
    Readings readings;
    while (host_.isBusy()) {
        bool pending = false;
        const VoltageReply::Voltage reading = takeReading(&readings, &pending);
        if (!pending && reading.kind != VoltageReply::Kind::Value)
            return readings;
        if (!pending) {
            log((standby ? tr("待机电压:%1") : tr("负载电压:%1")).arg(reading.millivolts));
            readings.sum += reading.millivolts;
            ++readings.count;
        }
        setProgress(readings.count + progressBase);
        host_.processEvents();
        host_.sleep(kCommandPauseMs);
        if (readings.count >= kReadings) {
            readings.outcome = host_.isBusy() ? Outcome::Done : Outcome::Stopped;
            return readings;
        }
        if (elapsed.hasExpired(limitMs)) {
            readings.outcome = Outcome::OutOfTime;
            readings.command = ConfigExchange::name(Command::Reading);
            return readings;
        }
    }
    readings.outcome = Outcome::Stopped;
    return readings;
}

// No pause between the passes: the device answers as soon as it has a figure.
VoltageCheck::Readings VoltageCheck::waitForLoadRatio()
{
    QElapsedTimer elapsed;
    elapsed.start();
    double ratio = kInitialRatio;
    Readings result;
    for (;;) {
        bool pending = false;
        const VoltageReply::Ratio reply = loadRatioReply(&result, &pending);
        if (!pending && reply.kind != VoltageReply::Kind::Value)
            return result;
        if (!pending) {
            ratio = reply.ratio;
            log(tr("负载比例:%1%").arg(VoltageReply::loadPercentText(ratio)));
        }
        setProgress(kLoadRatioProgress);
        host_.processEvents();
        if (!host_.isBusy()) {
            result.outcome = Outcome::Stopped;
            return result;
        }
        if (VoltageReply::loadSettled(ratio)) {
            result.outcome = Outcome::Done;
            return result;
        }
        if (elapsed.hasExpired(limits_.loadRatioMs)) {
            result.outcome = Outcome::OutOfTime;
            result.command = ConfigExchange::name(Command::LoadRatio);
            return result;
        }
    }
}

// One exchange of the readings: true with the answer's text when the device
// answered, error text included (the readers tell it apart). No answer asks
// again (*pending, within the loop's time); a line that is gone ends the
// readings.
bool VoltageCheck::readingAnswer(Command command, Readings* failure, bool* pending, QString* text)
{
    const ConfigExchange::Answer answer = ConfigExchange::send(&driver_, command);
    failure->command = answer.name();
    *pending = answer.kind == DeviceAnswer::Kind::NoAnswer;
    if (answer.kind == DeviceAnswer::Kind::LineGone)
        failure->outcome = Outcome::OutOfTime;
    if (answer.kind == DeviceAnswer::Kind::LineGone || *pending)
        return false;
    *text = answerText(answer);
    return true;
}

// The outcome of a reading that is no figure, or the device's error text.
template <typename Reply>
void VoltageCheck::noteUnusable(const Reply& reply, Readings* failure)
{
    if (reply.kind == VoltageReply::Kind::CommandError)
        failure->outcome = Outcome::CommandError;
    else if (reply.kind == VoltageReply::Kind::NotANumber)
        failure->outcome = Outcome::NotANumber;
}

// The reading that follows a request. A refused request or reading, or a
// reading that is no figure, ends the readings.
VoltageReply::Voltage VoltageCheck::takeReading(Readings* failure, bool* pending)
{
    VoltageReply::Voltage reading;
    QString text;
    if (!readingAnswer(Command::RequestReading, failure, pending, &text))
        return reading;
    if (DeviceAnswer::carriesCommandError(text)) {
        reading.kind = VoltageReply::Kind::CommandError;
    } else {
        if (!readingAnswer(Command::Reading, failure, pending, &text))
            return reading;
        reading = VoltageReply::voltage(text);
    }
    noteUnusable(reading, failure);
    return reading;
}

VoltageReply::Ratio VoltageCheck::loadRatioReply(Readings* failure, bool* pending)
{
    VoltageReply::Ratio ratio;
    QString text;
    if (!readingAnswer(Command::LoadRatio, failure, pending, &text))
        return ratio;
    ratio = VoltageReply::loadRatio(text);
    noteUnusable(ratio, failure);
    return ratio;
}

// A one-byte command of the check, sent once more when the device refuses
// it. A load switch whose answer is lost may have switched: it is not sent
// again, the check ends (and switches the load off).
bool VoltageCheck::sendStep(Command command, const QString& refused, const QString& unanswered, QString* failure)
{
    const ConfigExchange::Answer answer = ConfigExchange::send(&driver_, command, kAttempts, [this] { keepAlive(); });
    if (answer.answered())
        return true;
    const QString text = answer.kind == DeviceAnswer::Kind::CommandError ? refused : unanswered;
    *failure = failedStep(text, answer.name());
    return false;
}

// Ends the load test and switches the load off; each step the device does
// not confirm is logged and added to *problems. True when both are done.
bool VoltageCheck::leaveLoadTest(QStringList* problems)
{
    const ConfigExchange::Answer ended = ConfigExchange::send(&driver_, Command::EndTest, kAttempts);
    host_.sleep(kCommandPauseMs);
    const ConfigExchange::Answer loadOff = ConfigExchange::send(&driver_, Command::LoadOff, kAttempts);
    host_.sleep(kCommandPauseMs);
    if (!ended.answered())
        *problems << failedStep(tr("电压测试未能结束：设备未确认结束测试命令"), ended.name());
    if (!loadOff.answered())
        *problems << failedStep(tr("负载未能关闭，请给设备断电"), loadOff.name());
    return ended.answered() && loadOff.answered();
}

// 0x40: the device leaves the configuration mode and its test. When it does
// not show its normal mode afterwards, the advice is logged and added to
// *problems.
bool VoltageCheck::endSession(QStringList* problems)
{
    const ConfigModeExit::Result left = ConfigModeExit::leave(&driver_, false, [this] { keepAlive(); });
    if (!left.confirmed)
        *problems << failedStep(ConfigModeExit::powerCycleAdvice(), left.failedCommand);
    return left.confirmed;
}

// One box for all that went wrong, once the session is over.
void VoltageCheck::showProblems(QStringList problems)
{
    problems.removeAll(QString());
    if (!problems.isEmpty())
        host_.showMessage(problems.join(QLatin1Char('\n')));
}

// Logs how a measurement failed; the message for the user, empty when the
// check was stopped.
QString VoltageCheck::reportFailure(Measurement measurement, const Readings& readings)
{
    switch (readings.outcome) {
    case Outcome::CommandError: {
        if (measurement != Measurement::LoadRatio)
            log(QStringLiteral("Cmd Error"));
        QString step = tr("负载电压检测失败：设备回复错误");
        if (measurement == Measurement::StandbyReadings)
            step = tr("待机电压检测失败：设备回复错误");
        else if (measurement == Measurement::LoadRatio)
            step = tr("负载比例检测失败：设备回复错误");
        step = ConfigExchange::withFailedCommands(step, {readings.command});
        log(step);
        if (measurement != Measurement::LoadRatio)
            setProgress(0);
        // The box names the step as the log does.
        return step;
    }
    case Outcome::NotANumber:
        if (measurement == Measurement::StandbyReadings)
            return failedStep(tr("待机电压检测失败：读数不是数字"), readings.command);
        if (measurement == Measurement::LoadRatio)
            return failedStep(tr("负载比例检测失败：回复不是非负小数"), readings.command);
        return failedStep(tr("负载电压检测失败：读数不是数字"), readings.command);
    case Outcome::OutOfTime:
        if (measurement == Measurement::StandbyReadings)
            return failedStep(tr("待机电压检测失败：设备未及时给出读数"), readings.command);
        if (measurement == Measurement::LoadRatio)
            return failedStep(tr("负载比例检测失败：负载比例未及时降到0.1"), readings.command);
        return failedStep(tr("负载电压检测失败：设备未及时给出读数"), readings.command);
    case Outcome::Done:
    case Outcome::Stopped:
        break;
    }
    return QString();
}

QString VoltageCheck::failedStep(const QString& text)
{
    log(text);
    setProgress(0);
    return text;
}

// The step's text with the line that names its command.
QString VoltageCheck::failedStep(const QString& text, const QString& command)
{
    return failedStep(ConfigExchange::withFailedCommands(text, {command}));
}

void VoltageCheck::log(const QString& line)
{
    host_.appendLog(line);
}

void VoltageCheck::setProgress(int value)
{
    host_.setProgressValue(value);
}

void VoltageCheck::keepAlive()
{
    host_.processEvents();
}
