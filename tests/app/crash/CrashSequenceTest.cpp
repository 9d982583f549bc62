// The order of the crash handler's steps, shared by the POSIX signal handler
// and the Windows unhandled-exception filter (whose real crash cannot be
// raised in the tests: the Windows cross build has no Qt): the scanner is
// stopped first, then the report, then the user; and the driver object is
// left alone - the crashed thread may hold its locks.
#include "CrashSequence.h"
#include "KalmeroDriver.h"
#include "ScannerEmulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kalmero::KalmeroDriver;

class RecordingSteps : public CrashSequence::Steps {
public:
    std::vector<std::string> steps;
    void stopScanner() override { steps.push_back("stop the scanner"); }
    void writeReport() override { steps.push_back("write the report"); }
    void tellUser() override { steps.push_back("tell the user"); }
};

TEST(CrashSequenceTest, StopsTheScannerFirstThenReportsThenTellsAndLeavesTheDriverAlone)
{
    emulator::ScannerEmulator scanner;
    std::string error;
    ASSERT_TRUE(scanner.start(&error)) << error;
    KalmeroDriver::createInstance();
    KalmeroDriver* driver = KalmeroDriver::instance.load();
    ASSERT_EQ(driver->connect(scanner.portPath().c_str(), 230400, false), 0);

    RecordingSteps steps;
    CrashSequence::run(steps);

    EXPECT_EQ(steps.steps, (std::vector<std::string>{"stop the scanner", "write the report", "tell the user"}));
    EXPECT_EQ(KalmeroDriver::instance.load(), driver);
    EXPECT_TRUE(driver->isConnected);
    KalmeroDriver::destroyInstance(true);
}

}  // namespace
