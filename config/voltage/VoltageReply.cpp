/*
 * Turns a raw reply into a kind and a figure, and figures into display text. Both parsers test for
 * the device's error text first, then match the stripped reply as a whole. A result starts as
 * NotANumber, so each early return without a kind reports that.
 */
#include "VoltageReply.h"

#include "DeviceAnswer.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// The reply without the device's markers and the blanks and line ends around it.
QString figureOf(const QString& reply)
{
    QString text = reply;
    // Markers go before trimming, so "[Platform]: 3300 mv" leaves no leading blank.
    text.remove(QStringLiteral("[Platform]:"));
    return text.trimmed();
}

}  // namespace

VoltageReply::Voltage VoltageReply::voltage(const QString& reply)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([+-]?[0-9]+(?:\\.[0-9]+)?)[ \\t]*mv")));
    Voltage result;
    if (DeviceAnswer::carriesCommandError(reply)) {
        result.kind = Kind::CommandError;
        return result;
    }
    const QRegularExpressionMatch match = pattern.match(figureOf(reply));
    if (!match.hasMatch())
        return result;
    bool ok = false;
    const double figure = match.captured(1).toDouble(&ok);
    const double rounded = std::round(figure);
    // Checked while still a double, because converting an out-of-range value to int is undefined.
    if (!ok || rounded > std::numeric_limits<int>::max() || rounded < std::numeric_limits<int>::min())
        return result;
    result.kind = Kind::Value;
    result.millivolts = static_cast<int>(rounded);
    return result;
}

VoltageReply::Ratio VoltageReply::loadRatio(const QString& reply)
{
    // The anchoring groups the alternatives, so both must span the whole text.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(?:\\.[0-9]+)?|\\.[0-9]+")));
    Ratio result;
    if (DeviceAnswer::carriesCommandError(reply)) {
        result.kind = Kind::CommandError;
        return result;
    }
    const QRegularExpressionMatch match = pattern.match(figureOf(reply));
    if (!match.hasMatch())
        return result;
    result.kind = Kind::Value;
    result.ratio = match.captured(0).toDouble();
    return result;
}

QString VoltageReply::resultText(qint64 sum, int count)
{
    if (count <= 0)
        return QString();
    // The division drops the fraction: 16502 over 5 readings gives 3300, shown as 3550.
    return QString::number(sum / count + kCalibrationOffsetMv);
}

QString VoltageReply::loadPercentText(double ratio)
{
    // Rises as the ratio falls: 50.25 gives 49.85.
    return QString::number(100.1 - ratio, 'g', 4);
}

bool VoltageReply::loadSettled(double ratio)
{
    return ratio <= kSettledRatio;
}
