// The stored preferences: where they live, their defaults, and what is read
// back.
#include "StartFixture.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

class PreferenceStoreTest : public start_test::CleanStartTest {};

TEST_F(PreferenceStoreTest, DefaultsWhenNothingIsStored)
{
    const PreferenceStore::Choices choices = PreferenceStore::read();
    EXPECT_EQ(choices.index, 0);
    EXPECT_EQ(choices.port, QString());
    EXPECT_EQ(choices.language, QStringLiteral("Chinese"));
    EXPECT_EQ(choices.skin, QStringLiteral("lightblue"));
}

TEST_F(PreferenceStoreTest, WrittenChoicesComeBackAsStored)
{
    PreferenceStore::write(9, QStringLiteral("/tmp/scanner0"), true, QStringLiteral("Klingon"),
                           QStringLiteral("pink"));
    const PreferenceStore::Choices choices = PreferenceStore::read();
    // The reader keeps odd values; the dialog decides what they mean.
    EXPECT_EQ(choices.index, 9);
    EXPECT_EQ(choices.port, QStringLiteral("/tmp/scanner0"));
    EXPECT_EQ(choices.language, QStringLiteral("Klingon"));
    EXPECT_EQ(choices.skin, QStringLiteral("pink"));

    // Stored for the main window, under the program's organisation and
    // application names.
    QSettings store(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    EXPECT_TRUE(store.value(QStringLiteral("heartbeat")).toBool());
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/KALMERO/FENWIX.conf");
    EXPECT_EQ(store.fileName(), file);
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << file.toStdString();
}

TEST_F(PreferenceStoreTest, UnreadableIndexCountsAsZero)
{
    start_test::setStored("index", QStringLiteral("four"));
    EXPECT_EQ(PreferenceStore::read().index, 0);
}

}  // namespace
