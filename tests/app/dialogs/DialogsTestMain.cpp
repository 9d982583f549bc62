// The dialog tests need a QApplication on the offscreen platform, the
// compiled-in resources and a settings store of their own.
#include "AppResources.h"
#include "SettingsSandbox.h"

#include <QApplication>

#include <cstdio>

#include <gtest/gtest.h>

// Qt's offscreen platform never frees the screen it creates with the
// application (nor what hangs off it); keep LeakSanitizer quiet about that
// alone. Unused in builds without the sanitizer.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const SettingsSandbox sandbox;
    if (!sandbox.isValid()) {
        std::fprintf(stderr, "cannot make a temporary settings folder\n");
        return 1;
    }
    QApplication app(argc, argv);
    initAppResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
