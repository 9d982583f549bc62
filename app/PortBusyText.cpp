/*
 * Builds the busy-port message and recognises it again from the same translated pattern, so a text
 * made under another language may not match.
 */
#include "PortBusyText.h"

#include <QCoreApplication>

namespace {

const char* const kContext = "PortBusyText";
const char* const kText = QT_TRANSLATE_NOOP("PortBusyText", "端口被占用: %1");

QString translated()
{
    return QCoreApplication::translate(kContext, kText);
}

}  // namespace

QString PortBusyText::message(const QString& port)
{
    return translated().arg(port);
}

bool PortBusyText::matches(const QString& text)
{
    const QString pattern = translated();
    const int at = pattern.indexOf(QLatin1String("%1"));
    if (at < 0)
        return text == pattern;
    const QString before = pattern.left(at);
    const QString after = pattern.mid(at + 2);
    // Strictly longer, so that the port part holds at least one character.
    return text.size() > before.size() + after.size() && text.startsWith(before) && text.endsWith(after);
}
