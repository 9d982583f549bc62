// The crash handler's last word to the scanner: the stop command on the port
// that is open, and nothing once no port is open.
#include "KalmeroDriver.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kalmero::KalmeroDriver;

const std::string kStopFrame("\xA5\x00", 2);

class EmergencyStopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(line.open()); }

    // Takes whatever connect() itself sent, so that only the stop is left.
    void drain() { line.receive(64, 50); }

    PtyPair line;
};

TEST_F(EmergencyStopTest, StopsThePortThatIsOpenAndOnlyWhileItIsOpen)
{
    KalmeroDriver::emergencyStop();  // nothing open yet: must not crash or write

    auto driver = std::make_unique<KalmeroDriver>();
    ASSERT_EQ(driver->connect(line.portPath().c_str(), 230400, false), 0);
    drain();
    KalmeroDriver::emergencyStop();
    EXPECT_EQ(line.receive(2, 1000), kStopFrame);

    driver->disconnect();
    drain();
    KalmeroDriver::emergencyStop();
    EXPECT_EQ(line.receive(2, 100), "");

    // A destroyed object withdraws its port as well.
    ASSERT_EQ(driver->connect(line.portPath().c_str(), 230400, false), 0);
    driver.reset();
    drain();
    KalmeroDriver::emergencyStop();
    EXPECT_EQ(line.receive(2, 100), "");
}

// A second driver object opens its port after the first: the stop goes to the
// newer one, and closing the older one does not take the newer one's port away.
TEST_F(EmergencyStopTest, FollowsTheMostRecentlyOpenedPort)
{
    PtyPair second;
    ASSERT_TRUE(second.open());
    auto older = std::make_unique<KalmeroDriver>();
    auto newer = std::make_unique<KalmeroDriver>();
    ASSERT_EQ(older->connect(line.portPath().c_str(), 115200, false), 0);
    ASSERT_EQ(newer->connect(second.portPath().c_str(), 115200, false), 0);
    older.reset();
    drain();
    second.receive(64, 50);

    KalmeroDriver::emergencyStop();
    EXPECT_EQ(second.receive(2, 1000), kStopFrame);
    EXPECT_EQ(line.receive(2, 100), "");
}

}  // namespace
