// The program's start-up tests run the whole program in-process, so each test
// makes its own application object; this main makes none. Offscreen, with the
// stored preferences in a folder of their own.
#include "SettingsSandbox.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdio>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const SettingsSandbox sandbox;
    if (!sandbox.isValid()) {
        std::fprintf(stderr, "cannot make a temporary settings folder\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
