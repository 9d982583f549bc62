// The stored preferences: where they live, their defaults, and what is read
// back.
#include "StartFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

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

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Sets the process's file creation mask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

// The store holds the calibration password's digest: whatever was there
// before, the program's first write leaves the file and its folder to their
// owner, and later writes keep it so.
TEST_F(PreferenceStoreTest, WritingLeavesTheStoreToItsOwnerOnly)
{
    struct Before {
        const char* name;
        bool exists;
        mode_t folderMode;
        mode_t fileMode;
    };
    const Before cases[] = {
        {"nothing yet", false, 0, 0},
        {"readable by all", true, 0755, 0644},
        {"writable by all", true, 0777, 0666},
        {"already private", true, 0700, 0600},
    };
    const Umask usualMask(022);
    const QString file = QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX")).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    for (const Before& before : cases) {
        SCOPED_TRACE(before.name);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (before.exists) {
            start_test::setStored("other", QStringLiteral("kept"));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), before.folderMode), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), before.fileMode), 0);
        }

        for (int write = 0; write < 2; ++write) {
            PreferenceStore::write(write, QStringLiteral("/tmp/scanner0"), false, QStringLiteral("English"),
                                   QStringLiteral("darkblack"));
            EXPECT_EQ(modeOf(folder), mode_t(0700));
            EXPECT_EQ(modeOf(file), mode_t(0600));
        }
        EXPECT_EQ(PreferenceStore::read().index, 1);
        QSettings store(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
        EXPECT_EQ(store.value(QStringLiteral("other")).toString(), before.exists ? QStringLiteral("kept") : QString());
    }
}

}  // namespace
