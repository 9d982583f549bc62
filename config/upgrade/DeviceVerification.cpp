/*
 * Repeats reconnect and check until a pass has no failed step or the user declines, either inside
 * reconnect or at the question here.
 */
#include "DeviceVerification.h"

#include "DeviceCheck.h"
#include "DriverReplacement.h"
#include "FirmwareUpgradeHost.h"
#include "Settings.h"

const char* const DeviceVerification::kDefaultServiceWord = "VALMORGUST";
const char* const DeviceVerification::kServiceWordKey = "serviceWord";

DeviceVerification::DeviceVerification(const Settings& settings, FirmwareUpgradeHost& host)
    : settings_(settings), host_(host)
{
}

bool DeviceVerification::run()
{
    const QString& model = settings_.model;
    // The match is case-sensitive: a model text with "K3" or "J9" gives false, which leaves out
    // the switch before 0xF0 and the mode queries alike.
    const bool switchFirst = !model.contains(QLatin1String("K3")) && !model.contains(QLatin1String("J9"));
    DeviceCheck check(settings_, host_);
    for (;;) {
        if (!check.reconnect({switchFirst, false}))
            return false;
        const DeviceCheck::Outcome outcome = check.run({false, switchFirst});
        if (outcome.failedStep.isEmpty()) {
            host_.appendLog(tr("校验完成....."));
            return true;
        }
        host_.appendLog(tr("校验失败: %1").arg(outcome.failedStep));
        // Replaced before the question, so that declining leaves an unconnected driver.
        DriverReplacement::replace();
        if (!host_.ask(tr("校验失败,重新上电雷达, 是否继续?")))
            return false;
    }
}
