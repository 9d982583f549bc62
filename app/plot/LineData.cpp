/*
 * Computes each point on request from the current height, storing no samples.
 */
#include "LineData.h"

#include <QtMath>

#include <cmath>

LineData::LineData() : Data(3) {}

QwtPointPolar LineData::sample(size_t i) const
{
    const double azimuth = 85.0 * (static_cast<double>(i) - 1.0);
    return QwtPointPolar(azimuth, height / std::cos(azimuth * M_PI / 180.0));
}
