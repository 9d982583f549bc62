// libFuzzer target: arbitrary bytes as the module parameter dump the device
// sends, read as UTF-8 text by the real parser.
//
// Checked beyond the sanitizers: the entries are exactly those of the dump's
// rule, worked out here with plain string operations: the text split at every
// "[Master]:", parts without "=" skipped, carriage returns and line feeds
// dropped, the last "=" splitting key from value, both trimmed, and every
// "Period" after the first one named "Period2". Whatever characters the text
// holds (other line separators included), no entry loses or gains a part of
// its text.
#include "ModuleParameterDump.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "module_dump_fuzz: %s %s\n", what, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

QVector<ModuleParameterDump::Entry> expectedEntries(const QString& dump) {
    QVector<ModuleParameterDump::Entry> entries;
    bool periodSeen = false;
    for (QString part : dump.split(QStringLiteral("[Master]:"), Qt::KeepEmptyParts)) {
        if (!part.contains(QLatin1Char('=')))
            continue;
        part.remove(QLatin1Char('\r'));
        part.remove(QLatin1Char('\n'));
        const int split = part.lastIndexOf(QLatin1Char('='));
        ModuleParameterDump::Entry entry{part.left(split).trimmed(), part.mid(split + 1).trimmed()};
        if (entry.key == QLatin1String("Period")) {
            if (periodSeen)
                entry.key = QStringLiteral("Period2");
            periodSeen = true;
        }
        entries.append(entry);
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString dump = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QVector<ModuleParameterDump::Entry> entries = ModuleParameterDump::parse(dump);
    const QVector<ModuleParameterDump::Entry> expected = expectedEntries(dump);
    if (entries.size() != expected.size())
        fail("entry count differs from the rule", QString::number(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].key != expected[i].key)
            fail("a key differs from the rule:", entries[i].key + QStringLiteral(" | ") + expected[i].key);
        if (entries[i].value != expected[i].value)
            fail("a value differs from the rule:", entries[i].value + QStringLiteral(" | ") + expected[i].value);
        ModuleParameterDump::comboIndex(entries[i].value);  // for the sanitizers
    }
    return 0;
}
