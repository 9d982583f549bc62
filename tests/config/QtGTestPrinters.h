// Readable gtest output for Qt strings.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// gtest finds this overload by argument-dependent lookup, so it must stay in the same namespace as
// QString.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QByteArray& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// An empty list prints as {}, a list holding one empty string as {""}.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (int i = 0; i < list.size(); ++i) {
        *os << (i ? ", " : "");
        PrintTo(list.at(i), os);
    }
    *os << '}';
}
