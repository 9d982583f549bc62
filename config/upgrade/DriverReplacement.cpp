#include "DriverReplacement.h"

#include "KalmeroDriver.h"

using kalmero::KalmeroDriver;

void DriverReplacement::replace(const std::function<void()>& afterDisconnect)
{
    if (KalmeroDriver* driver = KalmeroDriver::instance.load(); driver && driver->isConnected) {
        driver->eventSignal.detachAll();
        driver->disconnect();
    }
    if (afterDisconnect)
        afterDisconnect();
    // Already disconnected: the destructor only has a closed port to drop.
    KalmeroDriver::destroyInstance(true);
    KalmeroDriver::createInstance();
}
