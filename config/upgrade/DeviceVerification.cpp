#include "DeviceVerification.h"

#include "DeviceCheck.h"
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
    const bool switchFirst = !model.contains(QLatin1String("K3")) && !model.contains(QLatin1String("J9"));
    DeviceCheck check(settings_, host_);
    if (!check.reconnect({switchFirst, false}))
        return false;
    check.run({false, switchFirst});
    host_.appendLog(tr("校验完成....."));
    return true;
}
