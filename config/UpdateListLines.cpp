/*
 * Splits text at line ends; "a\r\nb\n" gives "a", "b", "".
 */
#include "UpdateListLines.h"

#include <QRegularExpression>

QStringList UpdateListLines::split(const QString& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
    return text.split(lineEnd, Qt::KeepEmptyParts);
}
