#include "DeviceCheck.h"

#include "DriverReplacement.h"
#include "FirmwareUpgradeHost.h"
#include "KalmeroDriver.h"
#include "Settings.h"

#include <string>

using kalmero::KalmeroDriver;

DeviceCheck::DeviceCheck(const Settings& settings, FirmwareUpgradeHost& host) : settings_(settings), host_(host) {}

bool DeviceCheck::reconnect(const Entry& entry)
{
    for (;;) {
        DriverReplacement::replace([this] { host_.processEvents(); });
        if (!connectDriver()) {
            host_.processEvents();
            if (entry.logRetry)
                host_.appendLog(tr("校验失败, 开启重试..."));
            const bool retry = host_.ask(tr("连接雷达失败, 请检查雷达连接, 是否继续?"));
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
        DriverReplacement::replace();
        if (!host_.ask(tr("校验失败,重新上电雷达, 是否继续?")))
            return false;
    }
}

bool DeviceCheck::connectDriver()
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const std::string port = settings_.portName.toStdString();
    const int result = driver->connect(port.c_str(), static_cast<uint32_t>(settings_.baudRate), false);
    host_.bindProgress(*driver);
    return result == 0;
}

bool DeviceCheck::run(const Steps& steps)
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const auto log = [&](const QString& line) {
        if (steps.logSteps)
            host_.appendLog(line);
    };
    host_.appendLog(tr("正在校验中....."));
    host_.processEvents();
    std::string line;
    int length = 0;
    const bool checkOne = driver->sendRepeatedCommandF0(line, length, kDeviceTimeoutMs) == 0;
    log(tr("check one....."));
    host_.processEvents();
    line.clear();
    driver->saveParameters(line, length, kDeviceTimeoutMs);
    log(tr("check two....."));
    host_.processEvents();
    driver->sendCommand40(kDeviceTimeoutMs);
    log(tr("check three....."));
    if (steps.modeQueries) {
        host_.processEvents();
        log(tr("check four....."));
        quint8 mode = 0;
        if (driver->switchConfigMode(&mode, kDeviceTimeoutMs) == 0) {
            log(tr("check five....."));
            if (mode == kConfigurationMode) {
                log(tr("check six....."));
                host_.processEvents();
                driver->switchConfigMode(&mode, kDeviceTimeoutMs);
            }
        }
    }
    host_.processEvents();
    return checkOne;
}
