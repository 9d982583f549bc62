#include "WaitingBootloader.h"

#include "DriverReplacement.h"
#include "FirmwareUpgradeHost.h"
#include "KalmeroDriver.h"
#include "Stm32Session.h"

#include <string>

using kalmero::KalmeroDriver;

quint16 WaitingBootloader::find(const QString& port, const QList<uint32_t>& bauds, FirmwareUpgradeHost& host,
                                uint32_t* baud)
{
    for (const uint32_t rate : bauds) {
        const quint16 found = askAt(port, rate, host);
        if (found != 0) {
            *baud = rate;
            return found;
        }
    }
    return 0;
}

// The session's GET ID names the processor also when the device table does
// not know it (the session then fails after it).
quint16 WaitingBootloader::askAt(const QString& port, uint32_t baud, FirmwareUpgradeHost& host)
{
    DriverReplacement::replace();
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    const std::string name = port.toStdString();
    const bool connected = driver->connect(name.c_str(), baud, true) == 0;
    host.bindProgress(*driver);
    stm32_session session;
    if (connected)
        driver->stm32_start_session(session, true);
    host.processEvents();
    DriverReplacement::replace();
    return session.productId;
}
