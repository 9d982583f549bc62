// Which addresses of the update server may be used. Firmware and the program
// itself are code that ends up running, so they come over https with the
// system's certificate checks; plain http only when the settings store allows
// it (key kHttpAllowedKey, for local test servers).
#pragma once

#include <QString>

class UpdateAddress
{
public:
    static const char* const kHttpAllowedKey;

    // Whether plain http addresses are allowed, as the settings store says now.
    static bool httpAllowed();
    // Whether `address` may be used: https, or http when allowed, with a host.
    static bool isAllowed(const QString& address, bool allowHttp);
};
