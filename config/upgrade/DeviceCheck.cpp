/*
 * Puts the scanner on a fresh driver object and runs the closing exchanges over it. reconnect has
 * to return true before run is called, because run takes the current driver as connected and does
 * not open the port itself. Both work on the process-wide KalmeroDriver instance, which every
 * retry replaces, so a pointer to it is good only until the next replacement. Events are handled
 * between the steps, so the host can react while the exchanges go on.
 */
#include "DeviceCheck.h"

#include "ConfigExchange.h"
#include "ConfigModeExit.h"
#include "DriverReplacement.h"
#include "FirmwareUpgradeHost.h"
#include "KalmeroDriver.h"
#include "PortFailureText.h"
#include "Settings.h"

#include <string>

using kalmero::KalmeroDriver;

DeviceCheck::DeviceCheck(const Settings& settings, FirmwareUpgradeHost& host) : settings_(settings), host_(host) {}

// A pass can fail at the connect or at the entry into configuration mode. Either way the driver is
// replaced before false is returned, and a yes from the user starts again from the top with
// another new object.
bool DeviceCheck::reconnect(const Entry& entry)
{
    for (;;) {
        DriverReplacement::replace([this] { host_.processEvents(); });
        if (!connectDriver()) {
            // Taken before the replacement below, which destroys the object that knows why the
            // connect failed.
            const PortFailureText::Reason why = PortFailureText::forDriver(KalmeroDriver::instance.load());
            host_.processEvents();
            if (entry.logRetry)
                host_.appendLog(tr("校验失败, 开启重试..."));
            const bool retry =
                host_.ask(PortFailureText::withReason(tr("连接雷达失败, 请检查雷达连接, 是否继续?"), why, settings_.portName));
            DriverReplacement::replace();
            host_.processEvents();
            if (!retry)
                return false;
            continue;
        }
        quint8 mode = 0;
        const bool entered = host_.enterConfigMode(entry.switchFirst, &mode);
        host_.processEvents();
        if (entered)
            return true;
        host_.appendLog(tr("校验失败: %1").arg(host_.configEntryFailure()));
        // An entry that failed half-way may have switched the device into the
        // mode: the session is ended before the link is let go.
        ConfigModeExit::leave(KalmeroDriver::instance.load(), entry.switchFirst, [this] { host_.processEvents(); });
        DriverReplacement::replace();
        if (!host_.ask(tr("校验失败,重新上电雷达, 是否继续?")))
            return false;
    }
}

// Relies on the replacement just before it for an existing instance. Progress is bound whatever
// connect returned; only 0 counts as connected.
bool DeviceCheck::connectDriver()
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const std::string port = settings_.portName.toStdString();
    const int result = driver->connect(port.c_str(), static_cast<uint32_t>(settings_.baudRate), false);
    host_.bindProgress(*driver);
    return result == 0;
}

DeviceCheck::Outcome DeviceCheck::run(const Steps& steps)
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    Outcome outcome;
    const auto log = [&](const QString& line) {
        if (steps.logSteps)
            host_.appendLog(line);
    };
    // Keeps the first failure: when 0xD5 goes unanswered and the end of the session is not
    // confirmed either, failedStep still names 0xD5.
    const auto step = [&](bool passed, const QString& command) {
        if (!passed && outcome.failedStep.isEmpty())
            outcome.failedStep = command;
    };
    host_.appendLog(tr("正在校验中....."));
    host_.processEvents();
    const ConfigExchange::Answer burst = ConfigExchange::send(driver, ConfigExchange::Command::CheckBurst);
    outcome.firstAnswered = burst.answered();
    step(outcome.firstAnswered, burst.name());
    log(tr("check one....."));
    host_.processEvents();
    const ConfigExchange::Answer save = ConfigExchange::send(driver, ConfigExchange::Command::Save);
    step(save.answered(), save.name());
    log(tr("check two....."));
    host_.processEvents();
    // Ends the session and, with the mode queries, switches the mode back; it
    // counts only once the device shows its normal mode again.
    const ConfigModeExit::Result left =
        ConfigModeExit::leave(driver, steps.modeQueries, [this] { host_.processEvents(); });
    step(left.confirmed, left.failedCommand);
    // Stored apart from failedStep, which may already hold an earlier command and then says
    // nothing about the mode.
    outcome.leftConfigMode = left.confirmed;
    log(tr("check three....."));
    if (steps.modeQueries) {
        log(tr("check four....."));
        if (left.modeSwitchAnswers > 0)
            log(tr("check five....."));
        // One answered switch logs four and five; six also needs a second switch.
        if (left.modeSwitches > 1)
            log(tr("check six....."));
    }
    if (!outcome.failedStep.isEmpty())
        log(ConfigExchange::failedCommandsLine({outcome.failedStep}));
    host_.processEvents();
    return outcome;
}
