/*
 * Hands Qt's paint events to the parent PolarPlot, which does the drawing, and converts between
 * polar values and pixels with the transform that plot supplies at the time of the call.
 */
#include "PolarCanvas.h"

#include "PolarPlot.h"

#include <QPaintEvent>
#include <QPainter>

PolarCanvas::PolarCanvas(PolarPlot* plot) : QFrame(plot)
{
    setFrameStyle(QFrame::NoFrame);
    // The plot paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::WheelFocus);
}

PolarPlot* PolarCanvas::plot()
{
    return qobject_cast<PolarPlot*>(parentWidget());
}

const PolarPlot* PolarCanvas::plot() const
{
    return qobject_cast<const PolarPlot*>(parentWidget());
}

QPoint PolarCanvas::transform(const QwtPointPolar& value) const
{
    const PolarPlot* p = plot();
    // A parent that is no PolarPlot gives a default point instead of an error.
    if (!p)
        return QPoint();
    return p->polarTransform().transform(value).toPoint();
}

QwtPointPolar PolarCanvas::invTransform(const QPoint& pos) const
{
    const PolarPlot* p = plot();
    if (!p)
        return QwtPointPolar();
    return p->polarTransform().invTransform(QPointF(pos));
}

void PolarCanvas::replot()
{
    // update() only schedules: several calls before the next paint event lead to one repaint.
    update(contentsRect());
}

void PolarCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    PolarPlot* p = plot();
    if (p)
        p->drawCanvas(&painter, QRectF(contentsRect()));
    if (frameShape() != QFrame::NoFrame)
        drawFrame(&painter);
    // Comes after the drawing and reports the same region that clipped it.
    if (p)
        p->canvasPainted(event->region());
}
