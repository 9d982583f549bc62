/*
 * Turns the state of a serial port into a reason, and a reason into translated text. The mapping
 * functions reduce open errors and link states to one Reason; the text functions look that reason
 * up in a single table and put the port name into its pattern. Recognising a message runs the same
 * table backwards, so building and matching cannot drift apart. Nothing is kept between calls.
 */
#include "PortFailureText.h"

#include "KalmeroDriver.h"
#include "Serial.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

// Has to equal the context given in the table's QT_TRANSLATE_NOOP entries; with another one the
// lookup finds no translation and returns the source text.
const char* const kContext = "PortFailureText";

// Holds source texts, not translations: the table is filled before a translator can be installed,
// so translating waits until a text is asked for.
struct ReasonText {
    PortFailureText::Reason reason;
    const char* message;
    const char* line;
};

// Every message starts with the words of a failed connect, which the main
// window knows as a failure worth a box; the line is the same without them.
const ReasonText kTexts[] = {
    {PortFailureText::Reason::Missing, QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：端口 %1 不存在"),
     QT_TRANSLATE_NOOP("PortFailureText", "端口 %1 不存在")},
    {PortFailureText::Reason::Busy, QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：端口 %1 被其他程序占用"),
     QT_TRANSLATE_NOOP("PortFailureText", "端口 %1 被其他程序占用")},
    {PortFailureText::Reason::NotSerial, QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：%1 不是串口"),
     QT_TRANSLATE_NOOP("PortFailureText", "%1 不是串口")},
    {PortFailureText::Reason::Denied, QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：没有打开端口 %1 的权限"),
     QT_TRANSLATE_NOOP("PortFailureText", "没有打开端口 %1 的权限")},
    {PortFailureText::Reason::NoAnswer,
     QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：端口 %1 上的雷达没有应答，请检查型号和连线"),
     QT_TRANSLATE_NOOP("PortFailureText", "端口 %1 上的雷达没有应答，请检查型号和连线")},
    {PortFailureText::Reason::HungUp, QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：端口 %1 的线路已挂断"),
     QT_TRANSLATE_NOOP("PortFailureText", "端口 %1 的线路已挂断")},
    {PortFailureText::Reason::IoError, QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：端口 %1 读写出错"),
     QT_TRANSLATE_NOOP("PortFailureText", "端口 %1 读写出错")},
    // Last: what a reason without texts of its own falls back on.
    {PortFailureText::Reason::Unknown, QT_TRANSLATE_NOOP("PortFailureText", "连接雷达失败：无法打开端口 %1"),
     QT_TRANSLATE_NOOP("PortFailureText", "无法打开端口 %1")},
};

QString translated(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

// Every reason has its texts; the last entry says the least.
const ReasonText& entryFor(PortFailureText::Reason reason)
{
    const auto entry = std::find_if(std::begin(kTexts), std::end(kTexts),
                                    [reason](const ReasonText& candidate) { return candidate.reason == reason; });
    return entry != std::end(kTexts) ? *entry : *std::prev(std::end(kTexts));
}

// True when text is the pattern with at least one character in place of %1. The length test also
// keeps the two fixed parts from overlapping. For the untranslated Unknown message the part before
// %1 has 14 characters and the part after it none, so with port COM3 the text has 18 and passes;
// with an empty port it has 14 and does not.
bool matchesPattern(const QString& text, const QString& pattern)
{
    const int at = pattern.indexOf(QLatin1String("%1"));
    // A translation may have dropped the placeholder; then only the whole text can match.
    if (at < 0)
        return text == pattern;
    const QString before = pattern.left(at);
    const QString after = pattern.mid(at + 2);
    return text.size() > before.size() + after.size() && text.startsWith(before) && text.endsWith(after);
}

}  // namespace

PortFailureText::Reason PortFailureText::forOpenError(serial::OpenError error)
{
    switch (error) {
    case serial::OpenError::Missing:
        return Reason::Missing;
    case serial::OpenError::Busy:
        return Reason::Busy;
    case serial::OpenError::NotSerial:
        return Reason::NotSerial;
    case serial::OpenError::Denied:
        return Reason::Denied;
    default:
        return Reason::Unknown;
    }
}

// Working is sorted out first, since forLostLink would report it as IoError.
PortFailureText::Reason PortFailureText::afterFailedExchange(serial::LinkState state)
{
    return state == serial::LinkState::Working ? Reason::NoAnswer : forLostLink(state);
}

PortFailureText::Reason PortFailureText::forLostLink(serial::LinkState state)
{
    switch (state) {
    case serial::LinkState::Gone:
        return Reason::Missing;
    case serial::LinkState::HungUp:
        return Reason::HungUp;
    default:
        return Reason::IoError;
    }
}

// Missing also comes from forOpenError, so a true answer means a lost link only when the reason
// was taken after the port had opened.
bool PortFailureText::isLinkLoss(Reason reason)
{
    return reason == Reason::Missing || reason == Reason::HungUp || reason == Reason::IoError;
}

PortFailureText::Reason PortFailureText::forDriver(const kalmero::KalmeroDriver* driver)
{
    return driver ? forOpenError(driver->portOpenError()) : Reason::Unknown;
}

QString PortFailureText::message(Reason reason, const QString& port)
{
    return translated(entryFor(reason).message).arg(port);
}

QString PortFailureText::reasonLine(Reason reason, const QString& port)
{
    return translated(entryFor(reason).line).arg(port);
}

QString PortFailureText::withReason(const QString& text, Reason reason, const QString& port)
{
    // The text is joined on after the port is filled in, so a "%1" inside it stays untouched.
    return text + QLatin1Char('\n') + reasonLine(reason, port);
}

bool PortFailureText::matches(const QString& text)
{
    // Patterns are translated at the time of the call; a message built before a language change
    // may no longer be recognised.
    for (const ReasonText& entry : kTexts) {
        if (matchesPattern(text, translated(entry.message)))
            return true;
    }
    return false;
}
