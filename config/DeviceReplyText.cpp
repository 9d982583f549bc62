/*
 * Turns the raw bytes of a reply into log text, a baud rate or a yes or no about the mode. The
 * functions are independent of each other, and each decodes the bytes as UTF-8 by their length.
 */
#include "DeviceReplyText.h"

#include "DeviceAnswer.h"

#include <QRegularExpression>

QString DeviceReplyText::forLog(const std::string& reply, bool removeMaster)
{
    QString text = QString::fromUtf8(reply.data(), static_cast<int>(reply.size()));
    text.remove(QStringLiteral("[Platform]:"));
    text.remove(QLatin1Char('\r'));
    if (removeMaster)
        text.remove(QStringLiteral("Master"));
    return text;
}

qint32 DeviceReplyText::bootloaderBaud(const std::string& reply)
{
    // The greedy ".*" runs to the last fitting "=" of a line: "a=9600 b=115200" gives 115200. The
    // dot does not cross a line feed, so the first line that fits decides.
    static const QRegularExpression lastRate(QStringLiteral(".*=(\\d+)"));
    const QString text = QString::fromUtf8(reply.data(), static_cast<int>(reply.size()));
    const QRegularExpressionMatch match = lastRate.match(text);
    if (!match.hasMatch())
        return 0;
    // Digits that overflow, or a rate of 0, would open the bootloader's link
    // at no sensible speed.
    bool ok = false;
    const qint32 rate = match.captured(1).toInt(&ok, 10);
    return ok && rate > 0 ? rate : 0;
}

bool DeviceReplyText::saysModeOn(const std::string& reply)
{
    // Whole words only, so the "on" inside "configuration" does not count.
    static const QRegularExpression on(QStringLiteral("\\bon\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression off(QStringLiteral("\\boff\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(reply.data(), static_cast<int>(reply.size()));
    return !DeviceAnswer::carriesCommandError(text) && text.contains(on) && !text.contains(off);
}
