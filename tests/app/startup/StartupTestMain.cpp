// The program's start-up tests run the whole program in-process, so each test
// makes its own application object; this main makes none. Offscreen, with the
// stored preferences in a folder of their own.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (!config.isValid()) {
        std::fprintf(stderr, "cannot make a temporary settings folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
