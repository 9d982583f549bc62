// The program list's version rule as a table (blanks around a version line,
// its case and the kind of line ends do not count; the tag is written in
// capitals without blanks), and the server addresses.
#include "ProgramUpdateList.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: a list as the server might send it, the version of the running program,
// and the expected result.
struct ListCase {
    const char* name;
    const char* text;
    const char* appVersion;
    const char* tag;  // the newest version line; "" when there is none
    bool newer;
};

TEST(ProgramUpdateListTest, NewestVersionLineAndWhetherItIsNewer)
{
    // The version line V02R03 stands for 2.3. Parts compare as numbers, major first: V02R10 is
    // above 2.9 because 10 > 9, and V03R00 is above 2.10 because 3 > 2 settles it before the minor
    // is looked at. A line of the wrong form is passed over, so V3R03 beside V02R02 leaves V02R02
    // as the newest.
    const ListCase cases[] = {
        {"newest of three", "V02R01\r\nV02R03\r\nV01R09\r\n", "2.2", "V02R03", true},
        {"order does not matter", "V01R09\r\nV02R03\r\nV02R01", "2.2", "V02R03", true},
        {"newest first", "V02R03\r\nV01R09\r\nV02R01\r\n", "2.2", "V02R03", true},
        {"equal is not newer", "V02R02\r\nV01R99\r\n", "2.2", "V02R02", false},
        {"only lower", "V01R09\r\nV02R01\r\n", "2.2", "V02R01", false},
        {"major beats minor", "V02R09\r\nV03R00\r\n", "2.10", "V03R00", true},
        {"minor compared as a number", "V02R10\r\n", "2.9", "V02R10", true},
        {"one-digit major ignored", "V3R03\r\nV02R02", "2.2", "V02R02", false},
        {"trailing blank", "V02R03 \r\nV02R02", "2.2", "V02R03", true},
        {"leading tab", "\tV02R03\r\nV02R02", "2.2", "V02R03", true},
        {"lower case", "v02r03\r\nV02R02", "2.2", "V02R03", true},
        {"blank inside ignored", "V02 R03\r\nV02R02", "2.2", "V02R02", false},
        {"leading text ignored", "xV02R03\r\n", "2.2", "", false},
        {"three digits ignored", "V002R03\r\n", "2.2", "", false},
        {"other scripts' digits ignored", "V\u0660\u0663R\u0660\u0663\r\n", "2.2", "", false},
        {"line feeds alone separate too", "V02R03\nV02R04\r\nV02R01\n", "2.2", "V02R04", true},
        {"carriage returns alone separate too", "V02R01\rV02R04\rV02R03", "2.2", "V02R04", true},
        {"a doubled carriage return", "V02R03\r\r\n", "2.2", "V02R03", true},
        {"a byte order mark before the first line", "\xEF\xBB\xBFV02R03\r\n", "2.2", "V02R03", true},
        {"empty lines between", "\r\n\r\nV02R03\r\n\r\n", "2.2", "V02R03", true},
        {"empty list", "", "2.2", "", false},
        {"firmware tags ignored", "H01V02R03\r\n", "2.2", "", false},
        {"missing minor counts as 0", "V02R01\r\n", "2", "V02R01", true},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Decoded as UTF-8 because the rows with the byte order mark and with other scripts'
        // digits hold characters beyond ASCII.
        const ProgramUpdateList::Newest newest = ProgramUpdateList::newest(QString::fromUtf8(c.text));
        EXPECT_EQ(newest.tag, QString::fromLatin1(c.tag));
        // An empty expected tag doubles as the sign that no version line should be found.
        EXPECT_EQ(newest.found, *c.tag != '\0');
        // Also called when nothing was found; such a result must never count as newer, whatever
        // the program's version.
        EXPECT_EQ(ProgramUpdateList::isNewer(newest, QString::fromLatin1(c.appVersion)), c.newer);
    }
    // The table checks only the tag, so the parsed numbers are checked here: V02R03 gives 2 and 3,
    // without the leading zeros.
    const ProgramUpdateList::Newest newest = ProgramUpdateList::newest(QStringLiteral("V02R01\r\nV02R03\r\n"));
    EXPECT_EQ(newest.major, 2u);
    EXPECT_EQ(newest.minor, 3u);
}

// The base address has no slash at its end; the paths appended to it bring their own.
TEST(ProgramUpdateListTest, ServerAddressesOfTheListAndTheProgramFile)
{
    const QString base = QStringLiteral("https://updates.example/lidar_upgrade");
    EXPECT_EQ(ProgramUpdateList::listAddress(base), base + QStringLiteral("/client/update.txt"));
#ifdef Q_OS_WIN
    // The file name joins the program's name and the tag with an underscore; the folder and the
    // .exe ending depend on the system the test is built for.
    const QString program = base + QStringLiteral("/client/windows/Orvilune_V02R03.exe");
#else
    const QString program = base + QStringLiteral("/client/linux/Orvilune_V02R03");
#endif
    EXPECT_EQ(ProgramUpdateList::programAddress(base, QStringLiteral("Orvilune"), QStringLiteral("V02R03")), program);
}

}  // namespace
