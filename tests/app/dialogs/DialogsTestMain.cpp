// The dialog tests need a QApplication on the offscreen platform, the
// compiled-in resources and a settings store of their own.
#include "AppResources.h"
#include "SettingsSandbox.h"

#include <QApplication>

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
    QApplication app(argc, argv);
    initAppResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
