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

// The device's own report of a command it could not carry out.
bool DeviceCheck::answered(int result, const std::string& line)
{
    return result == 0 && line.find("Zandor_Cmd Error") == std::string::npos;
}

DeviceCheck::Outcome DeviceCheck::run(const Steps& steps)
{
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    Outcome outcome;
    const auto log = [&](const QString& line) {
        if (steps.logSteps)
            host_.appendLog(line);
    };
    const auto step = [&](bool passed, const char* command) {
        if (!passed && outcome.failedStep.isEmpty())
            outcome.failedStep = QString::fromLatin1(command);
    };
    host_.appendLog(tr("正在校验中....."));
    host_.processEvents();
    std::string line;
    int length = 0;
    outcome.firstAnswered = answered(driver->sendRepeatedCommandF0(line, length, kDeviceTimeoutMs), line);
    step(outcome.firstAnswered, "0xF0");
    log(tr("check one....."));
    host_.processEvents();
    line.clear();
    step(answered(driver->saveParameters(line, length, kDeviceTimeoutMs), line), "0xD5");
    log(tr("check two....."));
    host_.processEvents();
    step(driver->sendCommand40(kDeviceTimeoutMs) == 0, "0x40");
    log(tr("check three....."));
    if (steps.modeQueries) {
        host_.processEvents();
        log(tr("check four....."));
        quint8 mode = 0;
        const bool queried = driver->switchConfigMode(&mode, kDeviceTimeoutMs) == 0;
        step(queried, "0x11");
        if (queried) {
            log(tr("check five....."));
            if (mode == kConfigurationMode) {
                log(tr("check six....."));
                host_.processEvents();
                step(driver->switchConfigMode(&mode, kDeviceTimeoutMs) == 0, "0x11");
            }
        }
    }
    host_.processEvents();
    return outcome;
}
