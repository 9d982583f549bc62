/*
 * Converts stored radian azimuths to the degrees that QwtPointPolar takes, one sample per call,
 * and passes the distance through unchanged.
 */
#include "ScanData.h"

#include <QtMath>

ScanData::ScanData(quint32 count) : Data(count), samples(static_cast<int>(count)) {}

QwtPointPolar ScanData::sample(size_t i) const
{
    if (samples.isEmpty())
        return QwtPointPolar(0.0, 0.0);
    const QPointF& p = i < static_cast<size_t>(samples.size()) ? samples.at(static_cast<int>(i)) : samples.at(0);
    return QwtPointPolar(p.x() * 180.0 / M_PI, p.y());
}
