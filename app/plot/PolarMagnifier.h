// Zooms a PolarPlot with the mouse wheel and with a mouse button dragged up
// and down, around the centre of the current view.
#pragma once

#include <qwt_magnifier.h>

class PolarCanvas;
class PolarPlot;

class PolarMagnifier : public QwtMagnifier
{
    Q_OBJECT

public:
    explicit PolarMagnifier(PolarCanvas* canvas);

    PolarCanvas* canvas();
    PolarPlot* plot();

protected:
    // factor < 1 magnifies; a view as large as the whole diagram or larger
    // returns to the unzoomed plot.
    void rescale(double factor) override;
};
