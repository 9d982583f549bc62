// Moves a zoomed PolarPlot's view by dragging the canvas (left button by
// default). The unzoomed view shows the whole diagram and stays put.
#pragma once

#include <qwt_panner.h>

class PolarCanvas;
class PolarPlot;

class PolarPanner : public QwtPanner
{
    Q_OBJECT

public:
    explicit PolarPanner(PolarCanvas* canvas);

    PolarCanvas* canvas();
    PolarPlot* plot();

protected:
    void widgetMousePressEvent(QMouseEvent* event) override;

private slots:
    void movePlot(int dx, int dy);
};
