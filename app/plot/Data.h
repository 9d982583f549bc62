// Common base of the plot's series: a fixed number of polar samples and a
// bounding rectangle computed once.
#pragma once

#include <qwt_point_polar.h>
#include <qwt_series_data.h>

#include <QtGlobal>

class Data : public QwtSeriesData<QwtPointPolar>
{
public:
    explicit Data(quint32 sampleCount);

    // Always the count given at construction, whatever the series holds.
    size_t size() const override;
    // Computed from all samples on first use and kept; the plot's scales are
    // fixed, so later changes of the samples need no new rectangle.
    QRectF boundingRect() const override;

    const quint32 sampleCount;
};
