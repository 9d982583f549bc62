#include "ProgramUpdateList.h"

#include "UpdateListLines.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The whole line, nothing before or after it.
const QRegularExpression& versionLine()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("V([0-9]{2})R([0-9]{2})")));
    return pattern;
}

bool above(unsigned major, unsigned minor, unsigned thanMajor, unsigned thanMinor)
{
    return major > thanMajor || (major == thanMajor && minor > thanMinor);
}

}  // namespace

ProgramUpdateList::Newest ProgramUpdateList::newest(const QString& text)
{
    Newest best;
    const QStringList lines = UpdateListLines::split(text);
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = versionLine().match(line);
        if (!match.hasMatch())
            continue;
        const unsigned major = match.captured(1).toUInt();
        const unsigned minor = match.captured(2).toUInt();
        if (best.found && !above(major, minor, best.major, best.minor))
            continue;
        best.found = true;
        best.major = major;
        best.minor = minor;
        best.tag = line;
    }
    return best;
}

bool ProgramUpdateList::isNewer(const Newest& newest, const QString& applicationVersion)
{
    if (!newest.found)
        return false;
    const QStringList parts = applicationVersion.split(QLatin1Char('.'));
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
    return QStringLiteral("%1/client/linux/%2_%3").arg(baseUrl, applicationName, tag);
#endif
}
