/*
 * Takes the device out of a configuration session in a fixed order: the session end, up to two
 * mode switches if the session was entered by one, then the health query that decides success. A
 * failed session end stops the sequence at once, while an unsure switch does not, since the query
 * can still show the exit. Result carries the switch counts and the command to blame.
 */
#include "ConfigModeExit.h"

#include "ConfigExchange.h"

#include <QDebug>

namespace {

using Command = ConfigExchange::Command;

// Switches sent to leave the mode at most.
constexpr int kModeSwitches = 2;

// Works on a copy of the result, so the switch counts gathered so far are kept and confirmed stays
// false.
ConfigModeExit::Result notConfirmed(ConfigModeExit::Result result, const QString& command)
{
    qWarning() << "the device did not show that it left the configuration mode:" << command;
    result.failedCommand = command;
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
    const ConfigExchange::Answer end = ConfigExchange::send(driver, Command::EndSession);
    if (!end.answered())
        return notConfirmed(result, end.name());
    // A switch that goes unanswered may still have switched: it is not sent
    // again blindly; the health query tells.
    bool switchedOff = false;
    for (int attempt = 0; switchedIn && attempt < kModeSwitches; ++attempt) {
        if (attempt > 0)
            between();
        ++result.modeSwitches;
        const ConfigExchange::Answer mode = ConfigExchange::send(driver, Command::ModeSwitch);
        if (!mode.answered() || !mode.framed)
            break;
        ++result.modeSwitchAnswers;
        // The byte 1 means still in the mode and allows another round; replies of 1 and then 0 end
        // with both counters at 2.
        if (mode.value != ConfigExchange::kConfigurationMode) {
            switchedOff = true;
            break;
        }
    }
    between();
    // Sent once, as attempts defaults to 1: a single missed reply leaves the exit unconfirmed.
    const ConfigExchange::Answer health = ConfigExchange::send(driver, Command::HealthQuery);
    if (health.answered()) {
        result.confirmed = true;
        return result;
    }
    if (switchedIn && !switchedOff)
        return notConfirmed(result, ConfigExchange::name(Command::ModeSwitch));
    return notConfirmed(result, health.name());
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
