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

// A first run can start at another model than R5 (scripts/run.sh names the
// emulator's); a stored index always wins.
TEST_F(PreferenceStoreTest, TheDefaultModelVariableAppliesOnlyWhileNoIndexIsStored)
{
    const struct {
        const char* variable;  // nullptr: unset
        QVariant stored;       // invalid: nothing stored
        int index;
    } cases[] = {
        {nullptr, {}, 0}, {"M7", {}, 4}, {"K3", {}, 6}, {"R5Vex", {}, 1},
        {"Z9", {}, 0},    {"m7", {}, 0}, {"", {}, 0},    {"M7", 2, 2}, {"M7", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.variable ? c.variable : "unset") << " stored " << c.stored.toString().toStdString());
        start_test::clearStore();
        if (c.stored.isValid())
            start_test::setStored("index", c.stored);
        if (c.variable)
            qputenv(PreferenceStore::kDefaultModelVariable, c.variable);
        else
            qunsetenv(PreferenceStore::kDefaultModelVariable);
        EXPECT_EQ(PreferenceStore::read().index, c.index);
    }
    qunsetenv(PreferenceStore::kDefaultModelVariable);
}

TEST_F(PreferenceStoreTest, UnreadableIndexCountsAsZero)
{
    start_test::setStored("index", QStringLiteral("four"));
    EXPECT_EQ(PreferenceStore::read().index, 0);
}

}  // namespace
