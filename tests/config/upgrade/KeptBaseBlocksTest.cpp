// The base parameter blocks kept under their serial numbers and the
// unfinished base stages, one record per serial number: what is kept is found
// again for its own serial number only, nothing that is not sixteen digits
// becomes a file name, a full disk or a planted link leaves the earlier
// records as they were, and the program's folder outlives the temporary
// folder, taking over what an earlier version left there.
#include "KeptBaseBlocks.h"

#include "BaseParameterBlock.h"
#include "FileSizeLimit.h"
#include "QGCFileDownload.h"
#include "ScopedEnvironment.h"
#include "TempDirectory.h"
#include "WindowLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

BaseParameterBlock blockFor(const char* serial, quint32 firstWord)
{
    BaseParameterBlock block;
    EXPECT_TRUE(block.setSerialText(QString::fromLatin1(serial)));
    block.setWord(BaseParameterBlock::AutoSPD, firstWord);
    return block;
}

// The record of a base stage of model M7 whose processors were named.
KeptBaseBlocks::Stage stageFor(const QString& serial)
{
    KeptBaseBlocks::Stage stage;
    stage.serial = serial;
    stage.model = QStringLiteral("M7");
    stage.baseProcessor = 0x412;
    stage.moduleProcessor = 0x410;
    return stage;
}

class KeptBaseBlocksTest : public ::testing::Test {
protected:
    QString folder() const { return QString::fromStdString(dir.path()); }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files); }

    TempDirectory dir;
};

TEST_F(KeptBaseBlocksTest, AKeptBlockIsFoundForItsOwnSerialNumberOnly)
{
    const KeptBaseBlocks kept(folder());
    QString why;
    ASSERT_TRUE(kept.keep(blockFor("1234567890123456", 1), &why)) << why.toStdString();
    ASSERT_TRUE(kept.keep(blockFor("9876543210987654", 2), &why)) << why.toStdString();
    // Kept again: the newer block replaces the older.
    ASSERT_TRUE(kept.keep(blockFor("1234567890123456", 3), &why)) << why.toStdString();

    BaseParameterBlock found;
    ASSERT_TRUE(kept.find(QStringLiteral("1234567890123456"), &found));
    EXPECT_EQ(found.toBytes(), blockFor("1234567890123456", 3).toBytes());
    EXPECT_FALSE(kept.find(QStringLiteral("1111111111111111"), &found));

    // A file whose block names another device is not that device's block.
    const QString other = folder() + QStringLiteral("/base-block-9876543210987654.bin");
    ASSERT_TRUE(QFile::remove(other));
    ASSERT_TRUE(QFile::copy(folder() + QStringLiteral("/base-block-1234567890123456.bin"), other));
    EXPECT_FALSE(kept.find(QStringLiteral("9876543210987654"), &found));
}

TEST_F(KeptBaseBlocksTest, NothingButSixteenDigitsBecomesAFileName)
{
    const KeptBaseBlocks kept(folder());
    // Serial bytes of an erased page read as "255..." and are no serial number.
    BaseParameterBlock erased;
    ASSERT_TRUE(BaseParameterBlock::fromBytes(QByteArray(BaseParameterBlock::kSize, '\xFF'), &erased));
    QString why;
    EXPECT_FALSE(kept.keep(erased, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(kept.openBaseStage(stageFor(QStringLiteral("../../123456789012")), &why));
    BaseParameterBlock found;
    EXPECT_FALSE(kept.find(QStringLiteral("../1234567890123"), &found));
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();

    // A stage record that says anything else than its name names no device.
    for (const char* content : {"../../etc/passwd", "9876543210987654"}) {
        QFile stage(folder() + QStringLiteral("/base-stage-1234567890123456.unfinished"));
        ASSERT_TRUE(stage.open(QIODevice::WriteOnly));
        stage.write(content);
        stage.close();
        EXPECT_TRUE(kept.unfinishedBaseStages().isEmpty()) << content;
    }

    // Without a folder nothing is kept or found.
    const KeptBaseBlocks nowhere{QString()};
    EXPECT_FALSE(nowhere.keep(blockFor("1234567890123456", 1), &why));
    EXPECT_TRUE(nowhere.unfinishedBaseStages().isEmpty());
}

// The base stages of two devices: each stays on record until its own is
// closed, whatever the other device's upgrade does meanwhile.
TEST_F(KeptBaseBlocksTest, EveryUnfinishedBaseStageIsNamedUntilItsOwnIsClosed)
{
    const KeptBaseBlocks kept(folder());
    QString why;
    EXPECT_TRUE(kept.unfinishedBaseStages().isEmpty());
    ASSERT_TRUE(kept.openBaseStage(stageFor(QStringLiteral("9876543210987654")), &why)) << why.toStdString();
    ASSERT_TRUE(kept.openBaseStage(stageFor(QStringLiteral("1234567890123456")), &why)) << why.toStdString();
    EXPECT_EQ(kept.unfinishedBaseStages(),
              QStringList({QStringLiteral("1234567890123456"), QStringLiteral("9876543210987654")}));
    kept.closeBaseStage(QStringLiteral("9876543210987654"));
    EXPECT_EQ(kept.unfinishedBaseStages(), QStringList({QStringLiteral("1234567890123456")}));
    kept.closeBaseStage(QStringLiteral("1234567890123456"));
    EXPECT_TRUE(kept.unfinishedBaseStages().isEmpty());
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();
}

// A prepared stage is not yet open; opening it writes no data, so a disk
// that filled up meanwhile cannot stop it.
TEST_F(KeptBaseBlocksTest, APreparedBaseStageOpensOnAFullDisk)
{
    const KeptBaseBlocks kept(folder());
    const QString serial = QStringLiteral("1234567890123456");
    QString why;
    ASSERT_TRUE(kept.prepareBaseStage(stageFor(serial), &why)) << why.toStdString();
    EXPECT_TRUE(kept.unfinishedBaseStages().isEmpty());
    {
        const FileSizeLimit fullDisk(0);
        ASSERT_TRUE(fullDisk.ok());
        ASSERT_TRUE(kept.openBaseStage(stageFor(serial), &why)) << why.toStdString();
    }
    EXPECT_EQ(kept.unfinishedBaseStages(), QStringList({serial}));
}

// A stage record names the model and the processors its upgrade found: the
// base's from the start, the first one's once the first stage has named it.
// An open stage stays open as it is (also on a full disk); a record of an
// earlier version names the device alone.
TEST_F(KeptBaseBlocksTest, AStageRecordNamesTheModelAndTheProcessors)
{
    const KeptBaseBlocks kept(folder());
    const QString serial = QStringLiteral("1234567890123456");
    KeptBaseBlocks::Stage stage = stageFor(serial);
    stage.moduleProcessor = 0;
    QString why;
    ASSERT_TRUE(kept.prepareBaseStage(stage, &why)) << why.toStdString();
    ASSERT_EQ(kept.stages().size(), 1);
    EXPECT_EQ(kept.stages().first().model, QStringLiteral("M7"));
    EXPECT_EQ(kept.stages().first().baseProcessor, 0x412);
    EXPECT_EQ(kept.stages().first().moduleProcessor, 0);

    EXPECT_TRUE(kept.noteModuleProcessor(serial, 0x410));
    EXPECT_FALSE(kept.noteModuleProcessor(QStringLiteral("9876543210987654"), 0x410)) << "no record to note it in";
    ASSERT_TRUE(kept.openBaseStage(stage, &why)) << why.toStdString();
    {
        const FileSizeLimit fullDisk(0);
        ASSERT_TRUE(fullDisk.ok());
        EXPECT_TRUE(kept.openBaseStage(stage, &why)) << "open already: " << why.toStdString();
    }
    const QList<KeptBaseBlocks::Stage> open = kept.unfinishedStages();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first().serial, serial);
    EXPECT_EQ(open.first().model, QStringLiteral("M7"));
    EXPECT_EQ(open.first().baseProcessor, 0x412);
    EXPECT_EQ(open.first().moduleProcessor, 0x410);

    // An earlier version's record: the serial number alone.
    dir.write("base-stage-9876543210987654.unfinished", std::string("9876543210987654"));
    const QList<KeptBaseBlocks::Stage> both = kept.unfinishedStages();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both.last().serial, QStringLiteral("9876543210987654"));
    EXPECT_TRUE(both.last().model.isEmpty());
    EXPECT_EQ(both.last().baseProcessor, 0);
    EXPECT_EQ(both.last().moduleProcessor, 0);
}

// Files another user owns in the folder (planted while it was open to
// others) are no records, whatever their names say: not found, not listed,
// named as foreign; keeping the device's block puts one of this user's in
// the place of a planted one.
TEST_F(KeptBaseBlocksTest, FilesOfAnotherUserAreNoRecordsAndAreNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    const KeptBaseBlocks kept(folder());
    const QString serial = QStringLiteral("1234567890123456");
    QString why;
    ASSERT_TRUE(kept.keep(blockFor("1234567890123456", 1), &why)) << why.toStdString();
    ASSERT_TRUE(kept.openBaseStage(stageFor(serial), &why)) << why.toStdString();
    const QStringList planted = files();
    for (const QString& name : planted)
        ASSERT_EQ(::chown(QFile::encodeName(folder() + QLatin1Char('/') + name).constData(), 65534, 65534), 0);

    BaseParameterBlock found;
    EXPECT_FALSE(kept.find(serial, &found));
    EXPECT_TRUE(kept.unfinishedBaseStages().isEmpty());
    EXPECT_TRUE(kept.stages().isEmpty());
    EXPECT_TRUE(kept.keptSerials().isEmpty());
    EXPECT_EQ(kept.foreignFiles(), planted);

    ASSERT_TRUE(kept.keep(blockFor("1234567890123456", 2), &why)) << why.toStdString();
    ASSERT_TRUE(kept.find(serial, &found));
    EXPECT_EQ(found.toBytes(), blockFor("1234567890123456", 2).toBytes());
    EXPECT_EQ(kept.keptSerials(), QStringList({serial}));
    EXPECT_EQ(kept.foreignFiles(), QStringList({QStringLiteral("base-stage-1234567890123456.unfinished")}));
}

// On a full disk every write of a record fails with its reason and what was
// kept before is found as it was: the block, the other device's open stage.
TEST_F(KeptBaseBlocksTest, AFullDiskLeavesTheEarlierRecordsAsTheyWere)
{
    const KeptBaseBlocks kept(folder());
    QString why;
    ASSERT_TRUE(kept.keep(blockFor("1234567890123456", 1), &why)) << why.toStdString();
    ASSERT_TRUE(kept.openBaseStage(stageFor(QStringLiteral("1234567890123456")), &why)) << why.toStdString();
    const QStringList before = files();
    {
        const FileSizeLimit fullDisk(10);
        ASSERT_TRUE(fullDisk.ok());
        why.clear();
        EXPECT_FALSE(kept.keep(blockFor("1234567890123456", 2), &why));
        EXPECT_FALSE(why.isEmpty());
        why.clear();
        EXPECT_FALSE(kept.prepareBaseStage(stageFor(QStringLiteral("9876543210987654")), &why));
        EXPECT_FALSE(why.isEmpty());
        why.clear();
        EXPECT_FALSE(kept.openBaseStage(stageFor(QStringLiteral("9876543210987654")), &why));
        EXPECT_FALSE(why.isEmpty());
    }
    BaseParameterBlock found;
    ASSERT_TRUE(kept.find(QStringLiteral("1234567890123456"), &found));
    EXPECT_EQ(found.toBytes(), blockFor("1234567890123456", 1).toBytes());
    EXPECT_EQ(kept.unfinishedBaseStages(), QStringList({QStringLiteral("1234567890123456")}));
    EXPECT_EQ(files(), before);
}

// Links planted at the records' names: nothing is written through them, a
// stage cannot be prepared whose opening they would refuse, and a link that
// poses as a record is no record.
TEST_F(KeptBaseBlocksTest, LinksAtTheRecordsNamesAreNeitherFollowedNorTaken)
{
    const KeptBaseBlocks kept(folder());
    const QString serial = QStringLiteral("1234567890123456");
    const TempDirectory elsewhere;
    const std::string digits = serial.toStdString();
    const QString outside = QString::fromStdString(elsewhere.write("outside", digits));
    struct Case {
        const char* name;
        bool blockRefused;  // else the stage's preparation is
    };
    const Case cases[] = {
        {"base-block-1234567890123456.bin", true},
        {"base-stage-1234567890123456.prepared", false},
        {"base-stage-1234567890123456.unfinished", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = folder() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(QFile::link(outside, link));
        EXPECT_TRUE(kept.unfinishedBaseStages().isEmpty());
        QString blockWhy;
        QString stageWhy;
        EXPECT_EQ(kept.keep(blockFor("1234567890123456", 1), &blockWhy), !c.blockRefused);
        EXPECT_EQ(kept.prepareBaseStage(stageFor(serial), &stageWhy), c.blockRefused);
        const QString why = c.blockRefused ? blockWhy : stageWhy;
        EXPECT_TRUE(why.contains(link)) << why.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        ASSERT_TRUE(QFile::remove(link));
        kept.closeBaseStage(serial);
    }
    EXPECT_EQ(TempDirectory::read(outside.toStdString()), std::vector<uint8_t>(digits.begin(), digits.end()));
}

// What an earlier version kept in the download folder (a block per serial
// number, the one unfinished-stage record) moves into the program's folder;
// a block kept here already stays, a file that is no block of its name's
// device is left where it was. A full disk leaves the old records in place.
TEST_F(KeptBaseBlocksTest, RecordsAnEarlierVersionLeftAreTakenOver)
{
    const TempDirectory old;
    const QString oldFolder = QString::fromStdString(old.path());
    const KeptBaseBlocks before(oldFolder);
    QString why;
    ASSERT_TRUE(before.keep(blockFor("1234567890123456", 1), &why));
    ASSERT_TRUE(before.keep(blockFor("5555555555555555", 5), &why));
    old.write("base-block-7777777777777777.bin", std::string(64, '\x01'));  // names no such device
    old.write("base-stage-unfinished", std::string("1234567890123456"));
    const KeptBaseBlocks kept(folder());
    ASSERT_TRUE(kept.keep(blockFor("5555555555555555", 6), &why));

    {
        const FileSizeLimit fullDisk(10);
        ASSERT_TRUE(fullDisk.ok());
        EXPECT_FALSE(kept.takeOver(oldFolder, &why));
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(oldFolder + QStringLiteral("/base-stage-unfinished")));
    EXPECT_TRUE(QFileInfo::exists(oldFolder + QStringLiteral("/base-block-1234567890123456.bin")));

    ASSERT_TRUE(kept.takeOver(oldFolder, &why)) << why.toStdString();
    BaseParameterBlock found;
    ASSERT_TRUE(kept.find(QStringLiteral("1234567890123456"), &found));
    EXPECT_EQ(found.toBytes(), blockFor("1234567890123456", 1).toBytes());
    ASSERT_TRUE(kept.find(QStringLiteral("5555555555555555"), &found));
    EXPECT_EQ(found.toBytes(), blockFor("5555555555555555", 6).toBytes());
    EXPECT_FALSE(kept.find(QStringLiteral("7777777777777777"), &found));
    EXPECT_EQ(kept.unfinishedBaseStages(), QStringList({QStringLiteral("1234567890123456")}));
    EXPECT_EQ(QDir(oldFolder).entryList(QDir::Files), QStringList({QStringLiteral("base-block-7777777777777777.bin")}));
}

// The program's folder lies in the per-user data location (not the
// temporary folder), is private to this user, refuses a link planted in its
// place, and takes over the records left in the download folder.
TEST(KeptBaseBlocksFolderTest, IsPrivateOutsideTheTemporaryFolderAndTakesOverItsRecords)
{
    const TempDirectory data;
    const TempDirectory temp;
    const ScopedEnvironment dataHome("XDG_DATA_HOME", QString::fromStdString(data.path()));
    const ScopedEnvironment tmpdir("TMPDIR", QString::fromStdString(temp.path()));
    const QString downloads = QGCFileDownload::privateFolder();
    ASSERT_FALSE(downloads.isEmpty());
    QString why;
    ASSERT_TRUE(KeptBaseBlocks(downloads).keep(blockFor("1234567890123456", 1), &why));
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    ASSERT_TRUE(location.startsWith(QString::fromStdString(data.path()))) << location.toStdString();
    ASSERT_TRUE(QDir().mkpath(location));
    const QString expected = location + QStringLiteral("/recovery");

    // Someone else's link where the folder belongs: refused, in the window's
    // language.
    const TempDirectory elsewhere;
    ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere.path()), expected));
    const WindowText refusals[] = {
        {WindowLanguage::Chinese, "%1 不是本用户的私有文件夹"},
        {WindowLanguage::English, "%1 is not a private folder of this user"},
    };
    for (const WindowText& refusal : refusals) {
        const ScopedWindowLanguage language(refusal.language);
        ASSERT_TRUE(language.ok());
        why.clear();
        EXPECT_TRUE(KeptBaseBlocks::programFolder(&why).isEmpty());
        EXPECT_EQ(why, QString::fromUtf8(refusal.text).arg(expected));
    }
    ASSERT_TRUE(QFile::remove(expected));

    // Left open to others by someone: closed again.
    ASSERT_TRUE(QDir().mkdir(expected));
    ASSERT_TRUE(QFile::setPermissions(expected, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    EXPECT_EQ(KeptBaseBlocks::programFolder(&why), expected) << why.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(0700));
    EXPECT_EQ(info.st_uid, ::geteuid());
    BaseParameterBlock found;
    EXPECT_TRUE(KeptBaseBlocks(expected).find(QStringLiteral("1234567890123456"), &found));
    EXPECT_FALSE(KeptBaseBlocks(downloads).find(QStringLiteral("1234567890123456"), &found));
}

}  // namespace
