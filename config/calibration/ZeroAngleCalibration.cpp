#include "ZeroAngleCalibration.h"

#include "ConfigModeExit.h"
#include "DeviceAnswer.h"
#include "KalmeroDriver.h"
#include "PortFailureText.h"
#include "Settings.h"
#include "ZeroAngleCalibrationHost.h"
#include "ZeroAngleSteps.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using kalmero::KalmeroDriver;
using StepCommand = int (KalmeroDriver::*)(std::string&, int&, uint32_t);

constexpr quint8 kConfigurationMode = 1;
constexpr int kReleasePollMs = 200;
// An R5 that was streaming needs a while before it takes commands: 100
// pauses of 100 ms, ten of them per progress step.
constexpr int kR5Pauses = 100;
constexpr int kR5PauseMs = 100;
constexpr int kR5PausesPerStep = 10;
constexpr int kSteps = 3;
constexpr int kStepsWithR5Wait = 13;

StepCommand stepCommand(uint8_t command)
{
    switch (command) {
    case ZeroAngleSteps::kCwPositive:
        return &KalmeroDriver::stepZeroAngleCwPositive;
    case ZeroAngleSteps::kCwNegative:
        return &KalmeroDriver::stepZeroAngleCwNegative;
    case ZeroAngleSteps::kCcwPositive:
        return &KalmeroDriver::stepZeroAngleCcwPositive;
    default:
        return &KalmeroDriver::stepZeroAngleCcwNegative;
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
        *message = ConfigModeExit::withAdvice(tr("开启校准模式失败"), leaveConfigMode());
        return false;
    }
    report(total, tenths + 3);

    const double requested = *offsetDegrees;
    const int hundredths = static_cast<int>(std::fabs(requested) * 100);
    report(hundredths, 0);
    if (mode != kConfigurationMode) {
        host_.setBusy(false);
        *message = ConfigModeExit::withAdvice(tr("当前非矫正模式,请重新插拔设备"), leaveConfigMode());
        return false;
    }

    host_.setBusy(true);
    if (KalmeroDriver* driver = currentDriver())
        driver->setTimeout(kStepSerialTimeoutMs);
    const ZeroAngleSteps plan = ZeroAngleSteps::plan(requested, clockwise);
    const int stepped = step(plan, offsetDegrees, hundredths);
    if (KalmeroDriver* driver = currentDriver())
        driver->setTimeout(kDeviceTimeoutMs);
    *offsetDegrees = 0.0;

    // Also after an interrupted stepping: what the device did take is stored,
    // so that it keeps after a restart what it shows now.
    const bool saved = save();
    const bool left = leaveConfigMode();
    host_.setBusy(false);

    const bool complete = stepped == plan.count;
    QString outcome;
    if (!complete)
        outcome = interruptedText(requested, stepped, saved);
    else
        outcome = saved ? tr("保存角度校准成功！！") : tr("保存角度校准失败！！");
    *message = ConfigModeExit::withAdvice(outcome, left);
    return complete && saved;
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

int ZeroAngleCalibration::step(const ZeroAngleSteps& plan, double* offsetDegrees, int hundredths)
{
    const StepCommand command = stepCommand(plan.command);
    double rest = plan.rest;
    int stepped = 0;
    int failures = 0;
    while (plan.wantsStep(rest) && host_.isBusy()) {
        KalmeroDriver* driver = currentDriver();
        std::string line;
        int length = 0;
        const int result = driver ? (driver->*command)(line, length, kDeviceTimeoutMs) : -2;
        // Only a step the device took counts; its error text means it did not.
        const DeviceAnswer::Kind answer = DeviceAnswer::ofLine(driver, result, line);
        if (answer == DeviceAnswer::Kind::Answered) {
            failures = 0;
            ++stepped;
            rest = plan.restAfterStep(rest);
            *offsetDegrees = rest;
            // Hundredths of a degree stepped so far; past the offset by less
            // than a step at the end, which the bar shows as full.
            const int done = static_cast<int>(plan.sign > 0 ? hundredths - rest * 100 : hundredths + rest * 100);
            report(hundredths, std::clamp(done, 0, hundredths));
            continue;
        }
        if (++failures >= kStepAttempts || answer == DeviceAnswer::Kind::LineGone) {
            qWarning() << "zero-angle step" << Qt::hex << int(plan.command) << "failed" << failures
                       << "times in a row; stopped after" << stepped << "steps";
            break;
        }
        // The windows stay alive while the step is sent again.
        host_.processEvents();
    }
    return stepped;
}

bool ZeroAngleCalibration::save()
{
    KalmeroDriver* driver = currentDriver();
    if (!driver)
        return false;
    std::string line;
    int length = 0;
    driver->saveParameters(line, length, kDeviceTimeoutMs);
    line.clear();
    length = 0;
    const int result = driver->saveParameters(line, length, kDeviceTimeoutMs);
    return DeviceAnswer::ofLine(driver, result, line) == DeviceAnswer::Kind::Answered;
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
