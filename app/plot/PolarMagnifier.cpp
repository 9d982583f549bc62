/*
 * Turns the factors that QwtMagnifier derives from mouse and keys into calls of the plot's zoom or
 * unzoom.
 */
#include "PolarMagnifier.h"

#include "PolarCanvas.h"
#include "PolarPlot.h"

#include <algorithm>
#include <cmath>

namespace {
// Beyond this the view would show less than a millimetre of a 16 m scale.
constexpr double kSmallestZoomFactor = 1e-5;
}

PolarMagnifier::PolarMagnifier(PolarCanvas* canvas) : QwtMagnifier(canvas) {}

PolarCanvas* PolarMagnifier::canvas()
{
    return qobject_cast<PolarCanvas*>(parent());
}

PolarPlot* PolarMagnifier::plot()
{
    PolarCanvas* c = canvas();
    return c ? c->plot() : nullptr;
}

void PolarMagnifier::rescale(double factor)
{
    PolarPlot* p = plot();
    if (!p || !(factor > 0.0) || !std::isfinite(factor) || factor == 1.0)
        return;

    const double zoomFactor = p->zoomFactor() * factor;
    // A zoom factor of 0.9 rescaled by 1.25 gives 1.125, so the plot unzooms, which also drops the
    // zoom position.
    if (zoomFactor >= 1.0) {
        p->unzoom();
        return;
    }
    p->zoom(p->zoomPos(), std::max(zoomFactor, kSmallestZoomFactor));
}
