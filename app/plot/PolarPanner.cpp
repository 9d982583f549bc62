/*
 * Lets a drag on the canvas begin only while the plot is zoomed in, and turns the finished drag
 * into a new zoom position at the same zoom factor.
 */
#include "PolarPanner.h"

#include "PolarCanvas.h"
#include "PolarPlot.h"

#include <QMouseEvent>

PolarPanner::PolarPanner(PolarCanvas* canvas) : QwtPanner(canvas)
{
    connect(this, &QwtPanner::panned, this, &PolarPanner::movePlot);
}

PolarCanvas* PolarPanner::canvas()
{
    return qobject_cast<PolarCanvas*>(parentWidget());
}

PolarPlot* PolarPanner::plot()
{
    PolarCanvas* c = canvas();
    return c ? c->plot() : nullptr;
}

void PolarPanner::widgetMousePressEvent(QMouseEvent* event)
{
    const PolarPlot* p = plot();
    if (!p || p->zoomFactor() >= 1.0)
        return;
    QwtPanner::widgetMousePressEvent(event);
}

void PolarPanner::movePlot(int dx, int dy)
{
    PolarPlot* p = plot();
    if (!p || (dx == 0 && dy == 0))
        return;
    // What was drawn dx, dy away from the centre of the view is its centre now.
    const PolarTransform transform = p->polarTransform();
    const QPointF centre = QRectF(canvas()->contentsRect()).center();
    // With the centre at (200, 150), a drag 30 pixels to the right makes the value now at (170,
    // 150) the new zoom position.
    const QwtPointPolar newPos = transform.invTransform(centre - QPointF(dx, dy));
    p->zoom(newPos, p->zoomFactor());
}
