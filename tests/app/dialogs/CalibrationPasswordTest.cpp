// The calibration password: built-in default, a changed password kept only as
// a salted digest, and stored values that are not in that form.
#include "CalibrationPassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Opens its own QSettings object, so it reads what the class under test stored rather than
// anything a test kept in hand. A missing key comes back as an empty string.
QString storedValue()
{
    QSettings settings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    return settings.value(QStringLiteral("calibrationPassword")).toString();
}

// Bypasses change(), so a test can plant values that change() would refuse or never produce. The
// settings object goes out of scope here and writes its data out, so the file exists once this
// returns.
void storeRaw(const QString& value)
{
    QSettings settings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    settings.setValue(QStringLiteral("calibrationPassword"), value);
}

class CalibrationPasswordTest : public ::testing::Test
{
protected:
    // Reset on both sides, because a password left behind by one test would decide what the next
    // one accepts. TearDown also runs after a failed ASSERT.
    void SetUp() override { CalibrationPassword::reset(); }
    void TearDown() override { CalibrationPassword::reset(); }
};

struct Attempt {
    const char* candidate;
    bool accepted;
};

} // namespace

// Guards the other tests in this group, which overwrite the stored password and in one case delete
// the whole settings folder.
TEST_F(CalibrationPasswordTest, SettingsLiveInTheTestsOwnFolder)
{
    QSettings settings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    // With an empty variable the prefix below would be just "/", which any absolute path starts
    // with, and the check would prove nothing.
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(settings.fileName().startsWith(folder + QLatin1Char('/'))) << settings.fileName().toStdString();
}

TEST_F(CalibrationPasswordTest, BuiltInPasswordAppliesWhileNothingIsStored)
{
    const Attempt attempts[] = {
        {"wrenaq", true},
        {"WRENAQ", false}, // callers lower-case first; the comparison itself is exact
        {"wrenaq ", false},
        {"wrena", false},
        {"", false},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.candidate);
        EXPECT_EQ(CalibrationPassword::matches(QString::fromUtf8(a.candidate)), a.accepted);
    }
    EXPECT_TRUE(storedValue().isEmpty()) << "checking must not write anything";
}

TEST_F(CalibrationPasswordTest, ChangedPasswordReplacesTheBuiltInOne)
{
    ASSERT_TRUE(CalibrationPassword::change(QStringLiteral("Kompass7")));
    const Attempt attempts[] = {
        {"kompass7", true}, // stored lower-cased, as typed passwords are compared lower-cased
        {"Kompass7", false},
        {"wrenaq", false},
        {"kompass", false},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.candidate);
        EXPECT_EQ(CalibrationPassword::matches(QString::fromUtf8(a.candidate)), a.accepted);
    }
}

TEST_F(CalibrationPasswordTest, StoredValueIsASaltedDigestNotThePassword)
{
    ASSERT_TRUE(CalibrationPassword::change(QStringLiteral("kompass7")));
    const QString first = storedValue();
    const QStringList parts = first.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 3) << first.toStdString();
    EXPECT_EQ(parts.at(0), QStringLiteral("sha256"));
    // The value has the form scheme$salt$digest. A SHA-256 digest is 32 bytes, so 64 hex digits.
    EXPECT_EQ(parts.at(2).size(), 64);
    EXPECT_FALSE(first.contains(QStringLiteral("kompass7"), Qt::CaseInsensitive));

    QSettings settings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX"));
    // Brings the file up to date before it is read directly, past QSettings. The raw search also
    // catches a clear-text password stored under some other key.
    settings.sync();
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().toLower().contains("kompass7"));

    // A fresh salt each time: equal passwords do not give equal stored values.
    ASSERT_TRUE(CalibrationPassword::change(QStringLiteral("kompass7")));
    EXPECT_NE(storedValue(), first);
    EXPECT_TRUE(CalibrationPassword::matches(QStringLiteral("kompass7")));
}

// The digest is no one else's business: a store that others could read is
// closed before the digest goes in, one that does not exist yet is made
// closed.
TEST_F(CalibrationPasswordTest, DigestGoesOnlyIntoAFileOfItsOwner)
{
    // Under mask 022 new files normally come out as 0644 and folders as 0755, so the closed modes
    // expected below cannot be the work of a stricter mask inherited from the shell. The mask
    // belongs to the whole process; the destructor puts it back even when an ASSERT leaves the
    // test early.
    struct UsualMask {
        mode_t old = ::umask(022);
        ~UsualMask() { ::umask(old); }
    } usualMask;
    const QString file = QSettings(QStringLiteral("KALMERO"), QStringLiteral("FENWIX")).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    // Uses lstat, so a link would be judged itself and not its target. A path that cannot be
    // examined gives 0, which equals neither 0700 nor 0600, so a missing file fails the checks.
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(0);
    };
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "open store" : "no store");
        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (existed) {
            // The planted value only brings folder and file into being; the two chmod calls then
            // open them to others, whatever modes they were created with.
            storeRaw(QStringLiteral("sha256$00$00"));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        ASSERT_TRUE(CalibrationPassword::change(QStringLiteral("kompass7")));
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        EXPECT_EQ(modeOf(file), mode_t(0600));
        EXPECT_TRUE(CalibrationPassword::matches(QStringLiteral("kompass7")));
    }
}

TEST_F(CalibrationPasswordTest, EmptyPasswordIsRefusedAndResetRestoresTheDefault)
{
    ASSERT_TRUE(CalibrationPassword::change(QStringLiteral("kompass7")));
    // A refused change must leave the earlier password in force, which the next line checks.
    EXPECT_FALSE(CalibrationPassword::change(QString()));
    EXPECT_TRUE(CalibrationPassword::matches(QStringLiteral("kompass7")));
    EXPECT_FALSE(CalibrationPassword::matches(QString()));

    CalibrationPassword::reset();
    EXPECT_TRUE(CalibrationPassword::matches(QStringLiteral("wrenaq")));
    EXPECT_FALSE(CalibrationPassword::matches(QStringLiteral("kompass7")));
}

TEST_F(CalibrationPasswordTest, StoredValueInAnotherFormMatchesNothing)
{
    const char* const damaged[] = {
        "wrenaq",                   // a password written in the clear
        "kompass7",
        "",
        "sha256$$",
        "sha256$00ff$1234",         // digest of the wrong length
        "sha256$zz$0000000000000000000000000000000000000000000000000000000000000000",
        "md5$00ff$0123456789abcdef0123456789abcdef",
        "sha256$00ff",
    };
    for (const char* value : damaged) {
        SCOPED_TRACE(value);
        storeRaw(QString::fromUtf8(value));
        // A stored value that cannot be read as a digest does not bring the built-in password
        // back; that one applies while nothing is stored, as after reset().
        EXPECT_FALSE(CalibrationPassword::matches(QStringLiteral("wrenaq")));
        EXPECT_FALSE(CalibrationPassword::matches(QStringLiteral("kompass7")));
        EXPECT_FALSE(CalibrationPassword::matches(QString()));
    }
}
