// Why a file could not be written or read, in the window's language: the
// common reasons the system gives (by their errno value) have their own
// translated text; any other keeps the system's own text.
#pragma once

#include <QCoreApplication>
#include <QString>

class FileErrorText
{
    Q_DECLARE_TR_FUNCTIONS(FileErrorText)

public:
    // What the program was doing when the system refused: a missing name or a
    // permission mean something else for a file read than for one written.
    enum class Access { Write, Read };

    // The translated text for a system error number, or an empty string when
    // it has none.
    static QString forErrno(int error, Access access = Access::Write);
    // The translated text, else systemText.
    static QString reason(int error, const QString& systemText, Access access = Access::Write);
    // The translated text, else the system's text for the number.
    static QString reason(int error, Access access = Access::Write);
};
