#include "VoltageCheck.h"

#include "ConfigModeExit.h"
#include "DeviceAnswer.h"
#include "KalmeroDriver.h"
#include "VoltageCheckHost.h"
#include "VoltageReply.h"

#include <QElapsedTimer>
#include <QStringList>

#include <string>

namespace {

using kalmero::KalmeroDriver;

// Serial time-outs while the device is polled: short, so that a missing
// line costs little.
constexpr uint32_t kReadingTimeoutMs = 200;
constexpr uint32_t kRatioTimeoutMs = 100;
constexpr int kCommandPauseMs = 30;
// The load ratio before the device has reported one.
constexpr double kInitialRatio = 100.0;
constexpr int kStandbyProgressBase = 2;
constexpr int kLoadStartProgress = 7;
constexpr int kLoadRatioProgress = 8;
constexpr int kLoadProgressBase = 8;

// The driver's serial time-outs for a scope; back to the device's 2000 ms on
// every way out.
class SerialTimeouts {
public:
    SerialTimeouts(KalmeroDriver& driver, uint32_t ms) : driver_(driver) { driver_.setTimeout(ms); }
    ~SerialTimeouts() { driver_.setTimeout(VoltageCheck::kDeviceTimeoutMs); }
    SerialTimeouts(const SerialTimeouts&) = delete;
    SerialTimeouts& operator=(const SerialTimeouts&) = delete;

private:
    KalmeroDriver& driver_;
};

QString lineText(const std::string& line)
{
    return QString::fromUtf8(line.data(), static_cast<int>(line.size()));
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
        problems << failedStep(tr("电压检测失败：设备未进入配置模式"));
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
    if (!sendTwice(&KalmeroDriver::startStandbyVoltageTest)) {
        *failure = failedStep(tr("待机电压检测失败：设备未应答待机测试命令"));
        return false;
    }
    setProgress(kStandbyProgressBase);
    host_.processEvents();
    const Readings readings = readVoltages(Measurement::StandbyReadings);
    if (readings.outcome != Outcome::Done) {
        *failure = reportFailure(Measurement::StandbyReadings, readings.outcome);
        return false;
    }
    log(tr("待机电压检测完成"));
    host_.showStandbyVoltage(VoltageReply::resultText(readings.sum, readings.count));
    return true;
}

bool VoltageCheck::measureUnderLoad(QString* failure)
{
    if (!sendTwice(&KalmeroDriver::switchLoadOn)) {
        *failure = failedStep(tr("负载电压检测失败：设备未应答开启负载命令"));
        return false;
    }
    if (!sendTwice(&KalmeroDriver::startLoadVoltageTest)) {
        *failure = failedStep(tr("负载电压检测失败：设备未应答负载测试命令"));
        return false;
    }
    log(tr("开启负载电压检测....."));
    setProgress(kLoadStartProgress);
    host_.processEvents();

    const Outcome ratio = waitForLoadRatio();
    if (ratio != Outcome::Done) {
        *failure = reportFailure(Measurement::LoadRatio, ratio);
        return false;
    }
    const Readings readings = readVoltages(Measurement::LoadReadings);
    if (readings.outcome != Outcome::Done) {
        *failure = reportFailure(Measurement::LoadReadings, readings.outcome);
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
    const SerialTimeouts timeouts(driver_, kReadingTimeoutMs);
    QElapsedTimer elapsed;
    elapsed.start();
    Readings readings;
    while (host_.isBusy()) {
        bool lineGone = false;
        const VoltageReply::Voltage reading = takeReading(&lineGone);
        if (lineGone) {
            readings.outcome = Outcome::OutOfTime;
            return readings;
        }
        if (reading.kind == VoltageReply::Kind::Value) {
            log((standby ? tr("待机电压:%1") : tr("负载电压:%1")).arg(reading.millivolts));
            readings.sum += reading.millivolts;
            ++readings.count;
        } else if (reading.kind == VoltageReply::Kind::CommandError) {
            readings.outcome = Outcome::CommandError;
            return readings;
        } else if (reading.kind == VoltageReply::Kind::NotANumber) {
            readings.outcome = Outcome::NotANumber;
            return readings;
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
            return readings;
        }
    }
    readings.outcome = Outcome::Stopped;
    return readings;
}

// No pause between the passes: the device answers as soon as it has a figure.
VoltageCheck::Outcome VoltageCheck::waitForLoadRatio()
{
    const SerialTimeouts timeouts(driver_, kRatioTimeoutMs);
    QElapsedTimer elapsed;
    elapsed.start();
    double ratio = kInitialRatio;
    for (;;) {
        bool lineGone = false;
        const VoltageReply::Ratio reply = loadRatioReply(&lineGone);
        if (lineGone)
            return Outcome::OutOfTime;
        if (reply.kind == VoltageReply::Kind::Value) {
            ratio = reply.ratio;
            log(tr("负载比例:%1%").arg(VoltageReply::loadPercentText(ratio)));
        } else if (reply.kind == VoltageReply::Kind::CommandError) {
            return Outcome::CommandError;
        }
        setProgress(kLoadRatioProgress);
        host_.processEvents();
        if (!host_.isBusy())
            return Outcome::Stopped;
        if (VoltageReply::loadSettled(ratio))
            return Outcome::Done;
        if (elapsed.hasExpired(limits_.loadRatioMs))
            return Outcome::OutOfTime;
    }
}

// Whether an answer carries something to read; *lineGone when none will come.
bool VoltageCheck::arrived(DeviceAnswer::Kind answer, bool* lineGone)
{
    *lineGone = answer == DeviceAnswer::Kind::LineGone;
    return answer == DeviceAnswer::Kind::Answered || answer == DeviceAnswer::Kind::CommandError;
}

// The reading that follows a request. A refused request is a refused
// reading; one that is not answered, or a reading that is not, is nothing.
VoltageReply::Voltage VoltageCheck::takeReading(bool* lineGone)
{
    std::string line;
    int length = 0;
    const DeviceAnswer::Kind request =
        DeviceAnswer::ofLine(&driver_, driver_.requestVoltageReading(line, length, kDeviceTimeoutMs), line);
    VoltageReply::Voltage reading;
    if (!arrived(request, lineGone))
        return reading;
    if (request == DeviceAnswer::Kind::CommandError) {
        reading.kind = VoltageReply::Kind::CommandError;
        return reading;
    }
    line.clear();
    length = 0;
    const int result = driver_.readVoltageReading(line, length, kDeviceTimeoutMs);
    if (!arrived(DeviceAnswer::ofLine(&driver_, result, line), lineGone))
        return reading;
    // The figure decides before the error text.
    return VoltageReply::voltage(lineText(line));
}

VoltageReply::Ratio VoltageCheck::loadRatioReply(bool* lineGone)
{
    std::string line;
    int length = 0;
    const int result = driver_.readLoadRatio(line, length, kDeviceTimeoutMs);
    if (!arrived(DeviceAnswer::ofLine(&driver_, result, line), lineGone))
        return VoltageReply::Ratio();
    return VoltageReply::loadRatio(lineText(line));
}

bool VoltageCheck::sendTwice(OneByteCommand command)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint8_t reply = 0;
        const int result = (driver_.*command)(&reply, kDeviceTimeoutMs);
        const DeviceAnswer::Kind answer = DeviceAnswer::ofResult(&driver_, result);
        if (answer == DeviceAnswer::Kind::Answered)
            return true;
        if (answer == DeviceAnswer::Kind::LineGone)
            return false;
    }
    return false;
}

// Ends the load test and switches the load off; each step the device does
// not confirm is logged and added to *problems. True when both are done.
bool VoltageCheck::leaveLoadTest(QStringList* problems)
{
    driver_.setTimeout(kDeviceTimeoutMs);
    const bool ended = sendTwice(&KalmeroDriver::endVoltageTest);
    host_.sleep(kCommandPauseMs);
    const bool loadOff = sendTwice(&KalmeroDriver::switchLoadOff);
    host_.sleep(kCommandPauseMs);
    if (!ended)
        *problems << failedStep(tr("电压测试未能结束：设备未确认结束测试命令"));
    if (!loadOff)
        *problems << failedStep(tr("负载未能关闭，请给设备断电"));
    return ended && loadOff;
}

// 0x40: the device leaves the configuration mode and its test. When it does
// not show its normal mode afterwards, the advice is logged and added to
// *problems.
bool VoltageCheck::endSession(QStringList* problems)
{
    driver_.setTimeout(kDeviceTimeoutMs);
    const bool left = ConfigModeExit::leave(&driver_, false, [this] { host_.processEvents(); }).confirmed;
    if (!left)
        *problems << failedStep(ConfigModeExit::powerCycleAdvice());
    return left;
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
QString VoltageCheck::reportFailure(Measurement measurement, Outcome outcome)
{
    switch (outcome) {
    case Outcome::CommandError: {
        if (measurement != Measurement::LoadRatio)
            log(QStringLiteral("Cmd Error"));
        QString step = tr("负载电压检测失败：设备回复错误");
        if (measurement == Measurement::StandbyReadings)
            step = tr("待机电压检测失败：设备回复错误");
        else if (measurement == Measurement::LoadRatio)
            step = tr("负载比例检测失败：设备回复错误");
        log(step);
        if (measurement != Measurement::LoadRatio)
            setProgress(0);
        // The box names the step as the log does.
        return step;
    }
    case Outcome::NotANumber:
        if (measurement == Measurement::StandbyReadings)
            return failedStep(tr("待机电压检测失败：读数不是数字"));
        return failedStep(tr("负载电压检测失败：读数不是数字"));
    case Outcome::OutOfTime:
        if (measurement == Measurement::StandbyReadings)
            return failedStep(tr("待机电压检测失败：设备未及时给出读数"));
        if (measurement == Measurement::LoadRatio)
            return failedStep(tr("负载比例检测失败：负载比例未及时降到0.1"));
        return failedStep(tr("负载电压检测失败：设备未及时给出读数"));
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

void VoltageCheck::log(const QString& line)
{
    host_.appendLog(line);
}

void VoltageCheck::setProgress(int value)
{
    host_.setProgressValue(value);
}
