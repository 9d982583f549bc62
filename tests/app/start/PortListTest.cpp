// The port list: the existing paths named in the extra-ports variable, then
// the system's ports.
#include "StartFixture.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>

namespace {

class PortListTest : public start_test::CleanStartTest {
protected:
    void SetUp() override
    {
        CleanStartTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    QString makeFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(PortListTest, ExtraPathsThatExistInTheVariablesOrder)
{
    const QString a = makeFile(QStringLiteral("scanner0"));
    const QString b = makeFile(QStringLiteral("scanner1"));
    const QString missing = dir.filePath(QStringLiteral("gone"));

    const struct {
        QStringList entries;
        QStringList expected;
    } cases[] = {
        {{}, {}},
        {{b, a}, {b, a}},
        {{a, QString(), b}, {a, b}},      // empty entries are skipped
        {{a, missing, b, a}, {a, b}},     // missing paths and repeats are left out
        {{missing}, {}},
    };
    for (const auto& c : cases) {
        start_test::setExtraPorts(c.entries);
        EXPECT_EQ(PortList::extraPorts(), c.expected) << c.entries.join(QLatin1Char(':')).toStdString();
    }
}

// The variable's ports come first, so that the scanner emulator that
// scripts/run.sh names is preselected on a first run.
TEST_F(PortListTest, ExtrasFirstThenTheSystemsPorts)
{
    QStringList system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        system.append(info.portName());
    const QString a = makeFile(QStringLiteral("scanner0"));
    const QString b = makeFile(QStringLiteral("scanner1"));

    EXPECT_EQ(PortList::availablePorts(), system);
    start_test::setExtraPorts({b, a});
    EXPECT_EQ(PortList::availablePorts(), QStringList({b, a}) + system);
}

}  // namespace
