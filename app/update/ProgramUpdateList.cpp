/*
 * Finds the highest version line of a fetched list, compares it with the running version and
 * builds the addresses of the list and of the program file. Picking and comparing share one
 * ordering rule, and the tag found in the list becomes part of the program address.
 */
#include "ProgramUpdateList.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The whole line, nothing before or after it but blanks.
const QRegularExpression& versionLine()
{
    // Anchored as a whole: " v02r03 " matches and captures 02 and 03, while V2R3 and V02R03x do
    // not match.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\s*V([0-9]{2})R([0-9]{2})\\s*")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool above(unsigned major, unsigned minor, unsigned thanMajor, unsigned thanMinor)
{
    return major > thanMajor || (major == thanMajor && minor > thanMinor);
}

// A list saved on any system: CR LF, LF or CR alone; a byte order mark
// before the first line is no part of it.
QStringList lines(const QString& text)
{
    // CR LF stands first in the alternation; otherwise it would count as two line ends.
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    QString body = text;
    if (body.startsWith(QChar(QChar::ByteOrderMark)))
        body.remove(0, 1);
    return body.split(lineEnd, Qt::KeepEmptyParts);
}

}  // namespace

ProgramUpdateList::Newest ProgramUpdateList::newest(const QString& text)
{
    Newest best;
    for (const QString& line : lines(text)) {
        const QRegularExpressionMatch match = versionLine().match(line);
        if (!match.hasMatch())
            continue;
        const unsigned major = match.captured(1).toUInt();
        const unsigned minor = match.captured(2).toUInt();
        // Equal versions are skipped too, so the first of several duplicates stays.
        if (best.found && !above(major, minor, best.major, best.minor))
            continue;
        best.found = true;
        best.major = major;
        best.minor = minor;
        best.tag = QStringLiteral("V%1R%2").arg(match.captured(1), match.captured(2));
    }
    return best;
}

bool ProgramUpdateList::isNewer(const Newest& newest, const QString& applicationVersion)
{
    if (!newest.found)
        return false;
    const QStringList parts = applicationVersion.split(QLatin1Char('.'));
    // Parts past the second are ignored: against 2.3.1, V02R03 is not newer but V02R04 is.
    const unsigned major = parts.value(0).toUInt();
    const unsigned minor = parts.value(1).toUInt();
    return above(newest.major, newest.minor, major, minor);
}

QString ProgramUpdateList::listAddress(const QString& baseUrl)
{
    return QStringLiteral("%1/client/update.txt").arg(baseUrl);
}

QString ProgramUpdateList::programAddress(const QString& baseUrl, const QString& applicationName,
                                          const QString& tag)
{
#ifdef Q_OS_WIN
    return QStringLiteral("%1/client/windows/%2_%3.exe").arg(baseUrl, applicationName, tag);
#else
    // All three arguments go in at once, so a percent sign inside the base address is not taken
    // for a place marker.
    return QStringLiteral("%1/client/linux/%2_%3").arg(baseUrl, applicationName, tag);
#endif
}
