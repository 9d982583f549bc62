#include "VoltageReply.h"

#include <QRegularExpression>

VoltageReply::Voltage VoltageReply::voltage(const QString& reply)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+)(?:\\s*)(mv)"));
    Voltage result;
    const QRegularExpressionMatch match = pattern.match(reply);
    if (match.hasMatch()) {
        bool ok = false;
        const int millivolts = match.captured(1).toInt(&ok, 10);
        if (ok) {
            result.kind = Kind::Value;
            result.millivolts = millivolts;
        }
        return result;
    }
    if (isCommandError(reply))
        result.kind = Kind::CommandError;
    return result;
}

VoltageReply::Ratio VoltageReply::loadRatio(const QString& reply)
{
    static const QRegularExpression pattern(QStringLiteral("\\d*\\.\\d+"));
    Ratio result;
    const QRegularExpressionMatch match = pattern.match(reply);
    if (match.hasMatch()) {
        result.kind = Kind::Value;
        result.ratio = match.captured(0).toDouble();
        return result;
    }
    if (isCommandError(reply))
        result.kind = Kind::CommandError;
    return result;
}

bool VoltageReply::isCommandError(const QString& reply)
{
    return reply.contains(QLatin1String("Zandor_Cmd Error"));
}

QString VoltageReply::resultText(qint64 sum, int count)
{
    if (count <= 0)
        return QString();
    return QString::number(sum / count + kCalibrationOffsetMv);
}

QString VoltageReply::loadPercentText(double ratio)
{
    return QString::number(100.1 - ratio, 'g', 4);
}

bool VoltageReply::loadSettled(double ratio)
{
    return ratio <= kSettledRatio;
}
