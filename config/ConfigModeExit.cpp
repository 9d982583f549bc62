#include "ConfigModeExit.h"

#include "DeviceAnswer.h"
#include "KalmeroDriver.h"

#include <QDebug>

namespace {

constexpr quint8 kConfigurationMode = 1;
// Switches sent to leave the mode at most.
constexpr int kModeSwitches = 2;

ConfigModeExit::Result notConfirmed(ConfigModeExit::Result result, const char* command)
{
    qWarning() << "the device did not show that it left the configuration mode:" << command;
    result.failedCommand = QString::fromLatin1(command);
    return result;
}

}  // namespace

ConfigModeExit::Result ConfigModeExit::leave(kalmero::KalmeroDriver* driver, bool switchedIn,
                                             const std::function<void()>& betweenCommands)
{
    Result result;
    const auto between = [&betweenCommands] {
        if (betweenCommands)
            betweenCommands();
    };
    if (!driver)
        return notConfirmed(result, "0x40");
    if (DeviceAnswer::ofResult(driver, driver->sendCommand40(kDeviceTimeoutMs)) != DeviceAnswer::Kind::Answered)
        return notConfirmed(result, "0x40");
    // A switch that goes unanswered may still have switched: it is not sent
    // again blindly, the health query tells.
    for (int attempt = 0; switchedIn && attempt < kModeSwitches; ++attempt) {
        if (attempt > 0)
            between();
        quint8 mode = kConfigurationMode;
        ++result.modeSwitches;
        if (DeviceAnswer::ofResult(driver, driver->switchConfigMode(&mode, kDeviceTimeoutMs)) !=
            DeviceAnswer::Kind::Answered)
            break;
        ++result.modeSwitchAnswers;
        if (mode != kConfigurationMode) {
            result.confirmed = true;
            return result;
        }
    }
    between();
    device_health health{};
    if (driver->getHealth(&health, kDeviceTimeoutMs) != 0)
        return notConfirmed(result, switchedIn ? "0x11" : "0x40");
    result.confirmed = true;
    return result;
}

QString ConfigModeExit::powerCycleAdvice()
{
    return tr("雷达可能仍处于配置模式，请关闭雷达电源后重新上电");
}

QString ConfigModeExit::withAdvice(const QString& text, bool confirmed)
{
    if (confirmed)
        return text;
    return text + QLatin1Char('\n') + powerCycleAdvice();
}
