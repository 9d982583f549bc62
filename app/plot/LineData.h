// The calibration base line: a straight segment at distance height from the
// pole, perpendicular to azimuth 0, through the points at -85, 0 and +85
// degrees.
#pragma once

#include "Data.h"

class LineData : public Data
{
public:
    LineData();

    // Azimuth 85 * (i - 1) degrees, radius height / cos(azimuth). A negative
    // height puts the line on the far side of the pole.
    QwtPointPolar sample(size_t i) const override;

    double height = 0.0;
};
