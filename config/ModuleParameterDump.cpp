/*
 * Cuts a dump at its markers and turns each piece into a trimmed key and value; the only state,
 * whether a Period key has come by, lasts for one call.
 */
#include "ModuleParameterDump.h"

#include <QRegularExpression>

namespace {

const QString kEntryMarker = QStringLiteral("[Master]:");
const QString kPeriod = QStringLiteral("Period");
const QString kSecondPeriod = QStringLiteral("Period2");

}  // namespace

QVector<ModuleParameterDump::Entry> ModuleParameterDump::parse(const QString& dump)
{
    // Greedy on the left: a value never holds "=", a key may.
    static const QRegularExpression keyValue(QStringLiteral("(.*)=(.*)"));
    QVector<Entry> entries;
    bool periodSeen = false;
    const QStringList parts = dump.split(kEntryMarker, Qt::KeepEmptyParts);
    for (QString part : parts) {
        if (!part.contains(QLatin1Char('=')))
            continue;
        // Goes before the match because the pattern's dot stops at a line feed: a value broken
        // over two lines would lose its second half.
        part.remove(QLatin1Char('\r'));
        part.remove(QLatin1Char('\n'));
        const QRegularExpressionMatch match = keyValue.match(part);
        if (!match.hasMatch())
            continue;
        Entry entry{match.captured(1).trimmed(), match.captured(2).trimmed()};
        if (entry.key == kPeriod) {
            if (periodSeen)
                entry.key = kSecondPeriod;
            periodSeen = true;
        }
        entries.append(entry);
    }
    return entries;
}

int ModuleParameterDump::comboIndex(const QString& value)
{
    const int parenthesis = value.indexOf(QLatin1Char('('));
    // "3(name)" is cut to "3" and gives 3; "(name)" leaves an empty text, which toInt turns into
    // 0.
    const QString number = parenthesis < 0 ? value : value.left(parenthesis);
    return number.toInt(nullptr, 10);
}
