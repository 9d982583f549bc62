#include "DeviceAnswer.h"

#include "KalmeroDriver.h"

const char* const DeviceAnswer::kCommandErrorText = "Zandor_Cmd Error";

DeviceAnswer::Kind DeviceAnswer::ofLine(kalmero::KalmeroDriver* driver, int result, const std::string& line)
{
    // Also a line cut short by the time-out: the device has refused.
    if (carriesCommandError(line))
        return Kind::CommandError;
    return ofResult(driver, result);
}

DeviceAnswer::Kind DeviceAnswer::ofResult(kalmero::KalmeroDriver* driver, int result)
{
    if (result == 0)
        return Kind::Answered;
    return lineGone(driver) ? Kind::LineGone : Kind::NoAnswer;
}

bool DeviceAnswer::carriesCommandError(const std::string& text)
{
    return text.find(kCommandErrorText) != std::string::npos;
}

bool DeviceAnswer::carriesCommandError(const QString& text)
{
    return text.contains(QLatin1String(kCommandErrorText));
}

// A hung-up line reports the failure at once, also with nothing to wait for;
// a quiet one only that nothing is there.
bool DeviceAnswer::lineGone(kalmero::KalmeroDriver* driver)
{
    return !driver || !driver->isConnected || driver->waitForData(1, 0, nullptr) == -2;
}
