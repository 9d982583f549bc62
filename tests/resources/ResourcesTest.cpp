// The translations are built from their catalogues and compiled in.
#include "AppResources.h"

#include <QFile>
#include <QTranslator>

#include <gtest/gtest.h>

TEST(ResourcesTest, TranslationCataloguesAreCompiledIn)
{
    initAppResources();
    for (const char* path : {":/english.qm", ":/chinese.qm"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(QFile::exists(path));
        QTranslator translator;
        EXPECT_TRUE(translator.load(path));
    }
}
