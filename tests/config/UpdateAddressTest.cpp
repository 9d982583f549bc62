// Which update server addresses may be used.
#include "UpdateAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateAddressTest, OnlyHttpsUnlessPlainHttpIsAllowed)
{
    const struct {
        const char* address;
        bool allowedWithoutHttp;
        bool allowedWithHttp;
    } cases[] = {
        {"https://updates.example/lidar_upgrade/client/update.txt", true, true},
        {"http://127.0.0.1:8080/lidar_upgrade/client/update.txt", false, true},
        {"HTTPS://updates.example/client/update.txt", false, false},  // read as a local path by the helper
        {"ftp://updates.example/client/update.txt", false, false},
        {"file:///srv/client/update.txt", false, false},
        {"/srv/lidar_upgrade/client/update.txt", false, false},
        {"C:/updates/client/update.txt", false, false},
        {"https:///client/update.txt", false, false},
        {"client/update.txt", false, false},
    };
    for (const auto& c : cases) {
        // Adds the address to a failure's message, which otherwise shows only the two booleans.
        SCOPED_TRACE(c.address);
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(UpdateAddress::isAllowed(address, false), c.allowedWithoutHttp);
        EXPECT_EQ(UpdateAddress::isAllowed(address, true), c.allowedWithHttp);
    }
}

}  // namespace
