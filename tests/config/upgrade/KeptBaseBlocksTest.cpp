// The base parameter blocks kept under their serial numbers and the one
// unfinished base stage: what is kept is found again for its own serial
// number only, and nothing that is not sixteen digits becomes a file name.
#include "KeptBaseBlocks.h"

#include "BaseParameterBlock.h"
#include "TempDirectory.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace {

BaseParameterBlock blockFor(const char* serial, quint32 firstWord)
{
    BaseParameterBlock block;
    EXPECT_TRUE(block.setSerialText(QString::fromLatin1(serial)));
    block.setWord(BaseParameterBlock::AutoSPD, firstWord);
    return block;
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
    EXPECT_FALSE(kept.openBaseStage(QStringLiteral("../../123456789012"), &why));
    BaseParameterBlock found;
    EXPECT_FALSE(kept.find(QStringLiteral("../1234567890123"), &found));
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();

    // A stage file that says anything else names no device.
    QFile stage(folder() + QStringLiteral("/base-stage-unfinished"));
    ASSERT_TRUE(stage.open(QIODevice::WriteOnly));
    stage.write("../../etc/passwd");
    stage.close();
    EXPECT_TRUE(kept.unfinishedBaseStage().isEmpty());

    // Without a folder nothing is kept or found.
    const KeptBaseBlocks nowhere{QString()};
    EXPECT_FALSE(nowhere.keep(blockFor("1234567890123456", 1), &why));
    EXPECT_TRUE(nowhere.unfinishedBaseStage().isEmpty());
}

TEST_F(KeptBaseBlocksTest, TheLastUnfinishedBaseStageIsNamedUntilItIsClosed)
{
    const KeptBaseBlocks kept(folder());
    QString why;
    EXPECT_TRUE(kept.unfinishedBaseStage().isEmpty());
    ASSERT_TRUE(kept.openBaseStage(QStringLiteral("1234567890123456"), &why)) << why.toStdString();
    ASSERT_TRUE(kept.openBaseStage(QStringLiteral("9876543210987654"), &why)) << why.toStdString();
    EXPECT_EQ(kept.unfinishedBaseStage(), QStringLiteral("9876543210987654"));
    // Closing another device's stage leaves the open one named.
    kept.closeBaseStage(QStringLiteral("1234567890123456"));
    EXPECT_EQ(kept.unfinishedBaseStage(), QStringLiteral("9876543210987654"));
    kept.closeBaseStage(QStringLiteral("9876543210987654"));
    EXPECT_TRUE(kept.unfinishedBaseStage().isEmpty());
}

}  // namespace
