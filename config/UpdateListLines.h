// The lines of an update server's list (firmware versions of a model, program
// versions): each ends in CR LF or in LF alone, as the file was saved; the
// last one may have no end. Other carriage returns stay in their line.
#pragma once

#include <QString>
#include <QStringList>

class UpdateListLines {
public:
    // Empty lines are kept.
    static QStringList split(const QString& text);
};
