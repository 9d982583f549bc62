// The track ray: two polar points (azimuth in degrees, radius), normally from
// the pole to the point under the mouse.
#pragma once

#include "Data.h"

#include <QVector>

class CalceData : public Data
{
public:
    CalceData();

    // Sample i unchanged; an index past the points gives the pole.
    QwtPointPolar sample(size_t i) const override;

    QVector<QwtPointPolar> samples;
};
