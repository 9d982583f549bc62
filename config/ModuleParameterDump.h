// The module parameter dump: the text the scanner sends when asked for its
// module parameters, read into key and value pairs without any widget.
#pragma once

#include <QString>
#include <QVector>

class ModuleParameterDump {
public:
    struct Entry {
        QString key;
        QString value;
    };

    // The entries in the dump's order. Entries start at every "[Master]:"
    // (the text before the first one counts too); one without "=" is
    // skipped; line ends inside an entry are dropped; the last "=" splits
    // key from value, both trimmed. The device names two parameters
    // "Period": the second and every later one comes back as "Period2".
    static QVector<Entry> parse(const QString& dump);

    // The item a combo-box value selects: a decimal number N, or N followed
    // by the item's name in parentheses; 0 when no number leads the value.
    static int comboIndex(const QString& value);
};
