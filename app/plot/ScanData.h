// The revolution shown as dots: points with x = azimuth in radians and
// y = distance in millimetres.
#pragma once

#include "Data.h"

#include <QPointF>
#include <QVector>

class ScanData : public Data
{
public:
    // Starts with count points at the pole.
    explicit ScanData(quint32 count);

    // Sample i in degrees and millimetres. Indices past the revolution repeat
    // its first point, so a short revolution draws nothing stray; an empty
    // one gives the pole.
    QwtPointPolar sample(size_t i) const override;

    QVector<QPointF> samples;
};
