// Why a file could not be written, in the window's language: the common
// reasons the system gives (by their errno value) have their own translated
// text; any other keeps the system's own text.
#pragma once

#include <QCoreApplication>
#include <QString>

class FileErrorText
{
    Q_DECLARE_TR_FUNCTIONS(FileErrorText)

public:
    // The translated text for a system error number, or an empty string when
    // it has none.
    static QString forErrno(int error);
    // The translated text, else systemText.
    static QString reason(int error, const QString& systemText);
};
