// The password tests need no GUI, only a settings store of their own.
#include "SettingsSandbox.h"

#include <QCoreApplication>

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const SettingsSandbox sandbox;
    if (!sandbox.isValid()) {
        std::fprintf(stderr, "cannot make a temporary settings folder\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
