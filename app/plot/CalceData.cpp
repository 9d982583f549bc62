/*
 * Serves stored polar points by index, starting out with two at the pole.
 */
#include "CalceData.h"

CalceData::CalceData() : Data(2), samples(2, QwtPointPolar(0.0, 0.0)) {}

QwtPointPolar CalceData::sample(size_t i) const
{
    if (i >= static_cast<size_t>(samples.size()))
        return QwtPointPolar(0.0, 0.0);
    return samples.at(static_cast<int>(i));
}
