/*
 * Each exchange goes through ConfigExchange or ConfigModeExit with the driver pointer loaded anew,
 * and the outcome is reported through the host's log. No command is repeated here: a missing
 * answer becomes a log line, except in syncBurst, which lets it pass silently. The power cycle and
 * the hand-over also return the outcome, so the caller can decide whether to go on.
 */
#include "FirstStageExchanges.h"

#include "ConfigExchange.h"
#include "ConfigModeExit.h"
#include "DeviceReplyText.h"
#include "FirmwareUpgradeHost.h"
#include "KalmeroDriver.h"

#include <QStringList>

namespace {

using kalmero::KalmeroDriver;
using Command = ConfigExchange::Command;

// 30 steps of 100 ms make the three seconds without power; the host handles its events after each
// step instead of once at the end.
constexpr int kPowerOffSteps = 30;
constexpr int kPowerOffStepMs = 100;
constexpr int kPowerOnMs = 1000;

KalmeroDriver* driver()
{
    return KalmeroDriver::instance.load();
}

}  // namespace

FirstStageExchanges::FirstStageExchanges(FirmwareUpgradeHost& host) : host_(host) {}

void FirstStageExchanges::syncBurst()
{
    const ConfigExchange::Answer answer = ConfigExchange::send(driver(), Command::SyncBurst);
    const QString text = DeviceReplyText::forLog(answer.text).trimmed();
    if (answer.answered() && !text.isEmpty())
        host_.appendLog(text);
}

void FirstStageExchanges::endSession()
{
    const ConfigModeExit::Result left = ConfigModeExit::leave(driver(), false, [this] { host_.processEvents(); });
    if (!left.confirmed)
        logFailure(left.failedCommand);
}

bool FirstStageExchanges::cycleModulePower()
{
    // Collects the names of both switches, so that a failed load off does not end the cycle early
    // and one log line covers both.
    QStringList unconfirmed;
    const ConfigExchange::Answer off =
        ConfigExchange::send(driver(), Command::LoadOff, 1, nullptr, kLoadSwitchTimeoutMs);
    if (!off.answered())
        unconfirmed << off.name();
    for (int step = 0; step < kPowerOffSteps; ++step) {
        host_.sleep(kPowerOffStepMs);
        host_.processEvents();
    }
    // Also after an unconfirmed load off: the processor must have its power back.
    const ConfigExchange::Answer on = ConfigExchange::send(driver(), Command::LoadOn, 1, nullptr, kLoadSwitchTimeoutMs);
    if (!on.answered())
        unconfirmed << on.name();
    // Events are handled before and after this wait, not during it.
    host_.processEvents();
    host_.sleep(kPowerOnMs);
    host_.processEvents();
    if (unconfirmed.isEmpty())
        return true;
    host_.appendLog(ConfigExchange::failedCommandsLine(unconfirmed));
    host_.show(tr("请重新给雷达断电上电， 然后再继续操作"));
    return false;
}

bool FirstStageExchanges::handBackToBootloader()
{
    const ConfigExchange::Answer answer = ConfigExchange::send(driver(), Command::ModuleBootloaderAgain);
    if (!answer.answered())
        logFailure(answer.name());
    return answer.answered();
}

void FirstStageExchanges::logFailure(const QString& command)
{
    host_.appendLog(ConfigExchange::failedCommandsLine({command}));
}
