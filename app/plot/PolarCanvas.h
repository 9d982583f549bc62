// The drawing surface of a PolarPlot: paints the plot's background and items
// and maps between polar values and its own pixel coordinates.
#pragma once

#include <qwt_point_polar.h>

#include <QFrame>

class PolarPlot;

class PolarCanvas : public QFrame
{
    Q_OBJECT

public:
    explicit PolarCanvas(PolarPlot* plot);

    PolarPlot* plot();
    const PolarPlot* plot() const;

    // Canvas pixel of a polar value, rounded to whole pixels.
    QPoint transform(const QwtPointPolar& value) const;
    // Polar value at a canvas pixel.
    QwtPointPolar invTransform(const QPoint& pos) const;

    // Schedules a repaint of the whole canvas.
    void replot();

protected:
    void paintEvent(QPaintEvent* event) override;
};
