/*
 * Decides from an address's scheme and host, plus one stored setting, whether it may be used.
 */
#include "UpdateAddress.h"

#include <QSettings>
#include <QUrl>

const char* const UpdateAddress::kHttpAllowedKey = "allowHttpUpdates";

namespace {

// Case-sensitive, as the download helper tells web addresses from paths.
bool isPlainHttp(const QString& address)
{
    return address.startsWith(QLatin1String("http://"));
}

}  // namespace

bool UpdateAddress::httpAllowed()
{
    // Read on each call; a missing key means false.
    return QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"))
        .value(QLatin1String(kHttpAllowedKey), false)
        .toBool();
}

bool UpdateAddress::isAllowed(const QString& address, bool allowHttp)
{
    const bool secure = address.startsWith(QLatin1String("https://"));
    if (!secure && !(isPlainHttp(address) && allowHttp))
        return false;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}
