#include "ZeroAngleCalibration.h"

#include "ConfigExchange.h"
#include "ConfigModeExit.h"
#include "KalmeroDriver.h"
#include "PortFailureText.h"
#include "Settings.h"
#include "ZeroAngleCalibrationHost.h"
#include "ZeroAngleSteps.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using kalmero::KalmeroDriver;
using Command = ConfigExchange::Command;

constexpr int kReleasePollMs = 200;
// An R5 that was streaming needs a while before it takes commands: 100
// pauses of 100 ms, ten of them per progress step.
constexpr int kR5Pauses = 100;
constexpr int kR5PauseMs = 100;
constexpr int kR5PausesPerStep = 10;
constexpr int kSteps = 3;
constexpr int kStepsWithR5Wait = 13;

Command stepCommand(uint8_t command)
{
    switch (command) {
    case ZeroAngleSteps::kCwPositive:
        return Command::StepCwPositive;
    case ZeroAngleSteps::kCwNegative:
        return Command::StepCwNegative;
    case ZeroAngleSteps::kCcwPositive:
        return Command::StepCcwPositive;
    default:
        return Command::StepCcwNegative;
    }
}

// The driver object in place now: event processing may have replaced it.
KalmeroDriver* currentDriver()
{
    return KalmeroDriver::instance.load();
}

}  // namespace

ZeroAngleCalibration::ZeroAngleCalibration(const Settings& settings, ZeroAngleCalibrationHost& host)
    : settings_(settings), host_(host)
{
}

void ZeroAngleCalibration::report(int total, int value)
{
    host_.progress(total, value);
    host_.processEvents();
}

bool ZeroAngleCalibration::run(double* offsetDegrees, QString* message, bool clockwise)
{
    const bool acquisitionRan = host_.acquisitionRunning();
    const bool waitsForR5 = acquisitionRan && settings_.model.contains(QLatin1String("R5"));
    if (acquisitionRan)
        host_.stopAcquisition();
    const int total = waitsForR5 ? kStepsWithR5Wait : kSteps;
    report(total, 0);
    if (!waitForAcquisitionStop()) {
        *message = tr("采集未能及时停止，请断开连接后重试");
        return false;
    }
    const QString& model = settings_.model;
    switchFirst_ = !model.contains(QLatin1String("K3")) && !model.contains(QLatin1String("J9"));
    report(total, 1);

    int tenths = 0;
    if (waitsForR5) {
        for (int pause = 1; pause <= kR5Pauses; ++pause) {
            host_.sleep(kR5PauseMs);
            report(total, pause / kR5PausesPerStep + 1);
        }
        tenths = kR5Pauses / kR5PausesPerStep;
    }
    if (!connectDriver()) {
        *message = PortFailureText::message(PortFailureText::forDriver(currentDriver()), settings_.portName);
        return false;
    }
    report(total, tenths + 2);

    // From here on every way out closes the session: an entry that failed
    // half-way may have left the device in the mode, where it ignores the
    // next connect's start.
    quint8 mode = 0;
    if (!host_.enterConfigMode(switchFirst_, &mode)) {
        *message = ConfigModeExit::withAdvice(
            ConfigExchange::withFailedCommands(tr("开启校准模式失败"), {host_.configEntryFailure()}), leaveConfigMode());
        return false;
    }
    report(total, tenths + 3);

    const double requested = *offsetDegrees;
    const int hundredths = static_cast<int>(std::fabs(requested) * 100);
    report(hundredths, 0);
    if (mode != ConfigExchange::kConfigurationMode) {
        host_.setBusy(false);
        *message = ConfigModeExit::withAdvice(
            ConfigExchange::withFailedCommands(tr("当前非矫正模式,请重新插拔设备"), {ConfigExchange::name(Command::ModeSwitch)}),
            leaveConfigMode());
        return false;
    }

    host_.setBusy(true);
    const ZeroAngleSteps plan = ZeroAngleSteps::plan(requested, clockwise);
    const Stepping stepping = step(plan, offsetDegrees, hundredths);
    *offsetDegrees = 0.0;

    // A step the device may or may not have taken: what it holds now is
    // unknown, so nothing is stored; its power cycle brings back the zero
    // angle it stored before.
    if (stepping.unknown) {
        leaveConfigMode();
        host_.setBusy(false);
        *message = tr("角度校准中断：雷达未确认 %1，角度未保存。请关闭雷达电源后重新上电，雷达将恢复之前保存的零位")
                       .arg(stepping.failedCommand);
        return false;
    }
    // Also after a stepping that ended early: what the device did take is
    // stored, so that it keeps after a restart what it shows now.
    const Save saved = save();
    const bool left = leaveConfigMode();
    host_.setBusy(false);

    if (saved == Save::Unknown) {
        *message = tr("无法确认角度是否已保存 (%1 未应答)。请关闭雷达电源后重新上电，再检查零位")
                       .arg(ConfigExchange::name(Command::Save));
        return false;
    }
    const bool complete = stepping.stepped == plan.count;
    QStringList failed;
    if (!stepping.failedCommand.isEmpty())
        failed << stepping.failedCommand;
    if (saved == Save::Refused)
        failed << ConfigExchange::name(Command::Save);
    QString outcome;
    if (!complete)
        outcome = interruptedText(requested, stepping.stepped, saved == Save::Stored);
    else
        outcome = saved == Save::Stored ? tr("保存角度校准成功！！") : tr("保存角度校准失败！！");
    if (!failed.isEmpty())
        outcome = ConfigExchange::withFailedCommands(outcome, failed);
    *message = ConfigModeExit::withAdvice(outcome, left);
    return complete && saved == Save::Stored;
}

bool ZeroAngleCalibration::waitForAcquisitionStop()
{
    QElapsedTimer waited;
    waited.start();
    while (host_.acquisitionRunning()) {
        if (waited.elapsed() >= host_.acquisitionStopTimeoutMs()) {
            qWarning() << "the acquisition did not stop within" << host_.acquisitionStopTimeoutMs() << "ms";
            return false;
        }
        host_.sleep(kReleasePollMs);
        host_.processEvents();
    }
    return true;
}

bool ZeroAngleCalibration::connectDriver()
{
    if (!currentDriver())
        KalmeroDriver::createInstance();
    KalmeroDriver* driver = currentDriver();
    // A port left open counts only while it still works.
    driver->dropBrokenLink();
    if (driver->isConnected)
        return true;
    const std::string port = settings_.portName.toStdString();
    return driver->connect(port.c_str(), static_cast<uint32_t>(settings_.baudRate), false) == 0;
}

ZeroAngleCalibration::Stepping ZeroAngleCalibration::step(const ZeroAngleSteps& plan, double* offsetDegrees,
                                                          int hundredths)
{
    const Command command = stepCommand(plan.command);
    double rest = plan.rest;
    Stepping stepping;
    while (plan.wantsStep(rest) && host_.isBusy()) {
        // A step the device refuses is sent again (a few times, the windows
        // kept alive in between); one it does not answer is not.
        const ConfigExchange::Answer answer =
            ConfigExchange::send(currentDriver(), command, kStepAttempts, [this] { host_.processEvents(); });
        if (!answer.answered()) {
            stepping.failedCommand = answer.name();
            stepping.unknown = answer.unknown();
            qWarning() << "zero-angle step" << answer.name() << "not taken after" << answer.sends
                       << "sends; stopped after" << stepping.stepped << "steps";
            break;
        }
        ++stepping.stepped;
        rest = plan.restAfterStep(rest);
        *offsetDegrees = rest;
        // Hundredths of a degree stepped so far; past the offset by less
        // than a step at the end, which the bar shows as full.
        const int done = static_cast<int>(plan.sign > 0 ? hundredths - rest * 100 : hundredths + rest * 100);
        report(hundredths, std::clamp(done, 0, hundredths));
    }
    return stepping;
}

// 0xD5 twice. Stored once the device confirmed either; a store whose answer
// is lost is not followed by another as if it had not happened, and, unless
// one before it was confirmed, leaves unknown what the device keeps.
ZeroAngleCalibration::Save ZeroAngleCalibration::save()
{
    bool stored = false;
    for (int store = 0; store < kStores; ++store) {
        const ConfigExchange::Answer answer = ConfigExchange::send(currentDriver(), Command::Save);
        if (answer.answered()) {
            stored = true;
            continue;
        }
        if (answer.unknown())
            return stored ? Save::Stored : Save::Unknown;
    }
    return stored ? Save::Stored : Save::Refused;
}

// After any entry attempt: a half-done entry may have switched the device
// into the mode without saying so.
bool ZeroAngleCalibration::leaveConfigMode()
{
    return ConfigModeExit::leave(currentDriver(), switchFirst_, [this] { host_.processEvents(); }).confirmed;
}

QString ZeroAngleCalibration::interruptedText(double requested, int stepped, bool saved) const
{
    const double applied = stepped == 0 ? 0.0 : std::copysign(stepped * ZeroAngleSteps::kStepDegrees, requested);
    const QString progress =
        tr("角度校准未完成：已调整 %1 度，共 %2 度").arg(QString::number(applied), QString::number(requested));
    return progress + QLatin1Char('\n') + (saved ? tr("已调整的角度已保存") : tr("保存角度校准失败！！"));
}
