// main() of the test programs that need Qt: the offscreen platform by default
// (test discovery runs the binaries without the tests' environment), a settings
// store of their own and the compiled-in resources. Built twice: with
// ORVILUNE_TEST_WIDGETS for a QApplication, without for a QCoreApplication.
#include "AppResources.h"
#include "SettingsSandbox.h"

#ifdef ORVILUNE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const SettingsSandbox sandbox;
    if (!sandbox.isValid()) {
        std::fprintf(stderr, "cannot make a temporary settings folder\n");
        return 1;
    }
    TestApplication app(argc, argv);
    initAppResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
