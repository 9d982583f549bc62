#include "VoltageReply.h"

#include "DeviceAnswer.h"

#include <QRegularExpression>

VoltageReply::Voltage VoltageReply::voltage(const QString& reply)
{
    static const QRegularExpression pattern(QStringLiteral("(-?\\d+)(?:\\s*)(mv)"));
    Voltage result;
    const QRegularExpressionMatch match = pattern.match(reply);
    if (match.hasMatch()) {
        bool ok = false;
        const int millivolts = match.captured(1).toInt(&ok, 10);
        result.kind = ok ? Kind::Value : Kind::NotANumber;
        result.millivolts = ok ? millivolts : 0;
        return result;
    }
    if (DeviceAnswer::carriesCommandError(reply))
        result.kind = Kind::CommandError;
    else if (reply.contains(QLatin1String("mv")))
        result.kind = Kind::NotANumber;
    return result;
}

VoltageReply::Ratio VoltageReply::loadRatio(const QString& reply)
{
    static const QRegularExpression pattern(QStringLiteral("-?\\d*\\.\\d+"));
    Ratio result;
    const QRegularExpressionMatch match = pattern.match(reply);
    if (match.hasMatch()) {
        result.kind = Kind::Value;
        result.ratio = match.captured(0).toDouble();
        return result;
    }
    if (DeviceAnswer::carriesCommandError(reply))
        result.kind = Kind::CommandError;
    return result;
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
