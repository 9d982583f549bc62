#include "PolarPlot.h"

#include "PolarCanvas.h"
#include "PolarItem.h"

#include <qwt_scale_engine.h>

#include <QPainter>
#include <QResizeEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTwoPi = 2.0 * M_PI;
}

PolarPlot::PolarPlot(QWidget* parent) : QFrame(parent), m_background(Qt::white, Qt::SolidPattern)
{
    setFrameStyle(QFrame::NoFrame);
    for (ScaleData& scale : m_scales)
        scale.engine = std::make_unique<QwtLinearScaleEngine>();
    m_scales[Polar::Azimuth].min = 0.0;
    m_scales[Polar::Azimuth].max = 360.0;
    m_scales[Polar::Azimuth].step = 30.0;
    for (int id = 0; id < Polar::ScaleCount; ++id)
        updateScale(id);

    // The canvas covers the whole plot, so plot and canvas share coordinates.
    m_canvas = new PolarCanvas(this);
    m_canvas->setGeometry(contentsRect());
}

PolarPlot::~PolarPlot()
{
    // Attached items belong to the plot.
    const QList<PolarItem*> items = m_items;
    m_items.clear();
    for (PolarItem* item : items) {
        item->m_plot = nullptr;
        delete item;
    }
}

void PolarPlot::setPlotBackground(const QBrush& brush)
{
    if (brush == m_background)
        return;
    m_background = brush;
    autoRefresh();
}

void PolarPlot::setAzimuthOrigin(double origin)
{
    origin = std::fmod(origin, kTwoPi);
    if (origin < 0.0)
        origin += kTwoPi;
    if (origin == m_origin)
        return;
    m_origin = origin;
    autoRefresh();
}

void PolarPlot::setScale(int scaleId, double min, double max, double step)
{
    if (!Polar::isValidScale(scaleId))
        return;
    ScaleData& scale = m_scales[scaleId];
    scale.min = min;
    scale.max = max;
    scale.step = std::abs(step);
    updateScale(scaleId);
    autoRefresh();
}

void PolarPlot::setScaleMaxMajor(int scaleId, int maxMajor)
{
    if (!Polar::isValidScale(scaleId))
        return;
    maxMajor = std::max(1, maxMajor);
    if (maxMajor == m_scales[scaleId].maxMajor)
        return;
    m_scales[scaleId].maxMajor = maxMajor;
    updateScale(scaleId);
    autoRefresh();
}

int PolarPlot::scaleMaxMajor(int scaleId) const
{
    return Polar::isValidScale(scaleId) ? m_scales[scaleId].maxMajor : 0;
}

void PolarPlot::setScaleMaxMinor(int scaleId, int maxMinor)
{
    if (!Polar::isValidScale(scaleId))
        return;
    maxMinor = std::max(0, maxMinor);
    if (maxMinor == m_scales[scaleId].maxMinor)
        return;
    m_scales[scaleId].maxMinor = maxMinor;
    updateScale(scaleId);
    autoRefresh();
}

int PolarPlot::scaleMaxMinor(int scaleId) const
{
    return Polar::isValidScale(scaleId) ? m_scales[scaleId].maxMinor : 0;
}

const QwtScaleDiv* PolarPlot::scaleDiv(int scaleId) const
{
    return Polar::isValidScale(scaleId) ? &m_scales[scaleId].div : nullptr;
}

const QwtScaleEngine* PolarPlot::scaleEngine(int scaleId) const
{
    return Polar::isValidScale(scaleId) ? m_scales[scaleId].engine.get() : nullptr;
}

QwtScaleMap PolarPlot::scaleMap(int scaleId) const
{
    const PolarTransform t = polarTransform();
    return scaleId == Polar::Azimuth ? t.azimuthMap() : t.radialMap();
}

void PolarPlot::zoom(const QwtPointPolar& zoomPos, double zoomFactor)
{
    if (!(zoomFactor > 0.0) || !std::isfinite(zoomFactor))
        return;
    if (zoomPos == m_zoomPos && zoomFactor == m_zoomFactor)
        return;
    m_zoomPos = zoomPos;
    m_zoomFactor = zoomFactor;
    autoRefresh();
}

void PolarPlot::unzoom()
{
    zoom(QwtPointPolar(), 1.0);
}

PolarTransform PolarPlot::polarTransform(const QRectF& canvasRect) const
{
    const QwtScaleDiv& azimuth = m_scales[Polar::Azimuth].div;
    const QwtScaleDiv& radius = m_scales[Polar::Radius].div;
    const QRectF plotRect = PolarTransform::layoutPlotRect(canvasRect, plotMarginHint(), azimuth,
                                                           radius, m_origin, m_zoomPos, m_zoomFactor);
    return PolarTransform(plotRect, azimuth, radius, m_origin);
}

PolarTransform PolarPlot::polarTransform() const
{
    return polarTransform(QRectF(m_canvas->contentsRect()));
}

int PolarPlot::plotMarginHint() const
{
    int margin = 0;
    for (const PolarItem* item : m_items) {
        if (item->isVisible())
            margin = std::max(margin, item->marginHint());
    }
    return margin;
}

void PolarPlot::drawCanvas(QPainter* painter, const QRectF& canvasRect) const
{
    painter->save();
    painter->fillRect(canvasRect, m_background);
    painter->setClipRect(canvasRect, Qt::IntersectClip);

    const PolarTransform transform = polarTransform(canvasRect);
    for (const PolarItem* item : m_items) {
        if (!item->isVisible())
            continue;
        painter->save();
        item->draw(painter, transform, canvasRect);
        painter->restore();
    }
    painter->restore();
}

void PolarPlot::replot()
{
    m_canvas->replot();
}

void PolarPlot::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    m_canvas->setGeometry(contentsRect());
}

void PolarPlot::insertItem(PolarItem* item)
{
    // Stable: items of equal z keep the order they were attached in.
    auto pos = std::upper_bound(m_items.begin(), m_items.end(), item,
                                [](const PolarItem* a, const PolarItem* b) { return a->z() < b->z(); });
    m_items.insert(pos, item);
    autoRefresh();
}

void PolarPlot::removeItem(PolarItem* item)
{
    if (m_items.removeOne(item))
        autoRefresh();
}

void PolarPlot::autoRefresh()
{
    if (m_autoReplot)
        replot();
}

void PolarPlot::updateScale(int scaleId)
{
    ScaleData& scale = m_scales[scaleId];
    scale.div = scale.engine->divideScale(scale.min, scale.max, scale.maxMajor, scale.maxMinor,
                                          scale.step);
}
