/*
 * Holds the scales, the zoom and the z-ordered item list of a polar diagram, and paints them
 * through a PolarTransform computed anew from that state. Changes of these and of attached items
 * go through plotChanged(), which raises m_generation; the margin, the background picture and the
 * record of the screen carry the generation they were made for and are out of date once it
 * differs. A change of item data alone leaves the generation as it is, so replot() can then limit
 * the repaint to footprints. The canvas closes the loop by reporting to canvasPainted() what it
 * painted.
 */
#include "PolarPlot.h"

#include "CanvasTiles.h"
#include "PolarCanvas.h"
#include "PolarItem.h"

#include <qwt_scale_engine.h>

#include <QPaintEngine>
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
    // Replaces ScaleData's defaults for the azimuth, before updateScale divides the scales.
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
        // With m_plot cleared, the item's destructor finds nothing to detach from and does not
        // call back into the plot being destroyed.
        item->m_plot = nullptr;
        delete item;
    }
}

void PolarPlot::setPlotBackground(const QBrush& brush)
{
    if (brush == m_background)
        return;
    m_background = brush;
    plotChanged();
}

void PolarPlot::setAzimuthOrigin(double origin)
{
    // fmod keeps the sign of its argument, so -pi/2 stays -pi/2 and needs the turn added below to
    // become 3*pi/2.
    origin = std::fmod(origin, kTwoPi);
    if (origin < 0.0)
        origin += kTwoPi;
    if (origin == m_origin)
        return;
    m_origin = origin;
    plotChanged();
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
    plotChanged();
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
    plotChanged();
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
    plotChanged();
}

int PolarPlot::scaleMaxMinor(int scaleId) const
{
    return Polar::isValidScale(scaleId) ? m_scales[scaleId].maxMinor : 0;
}

const QwtScaleDiv* PolarPlot::scaleDiv(int scaleId) const
{
    // Points into the plot's own data: updateScale replaces the division in place, and the pointer
    // dies with the plot.
    return Polar::isValidScale(scaleId) ? &m_scales[scaleId].div : nullptr;
}

const QwtScaleEngine* PolarPlot::scaleEngine(int scaleId) const
{
    return Polar::isValidScale(scaleId) ? m_scales[scaleId].engine.get() : nullptr;
}

QwtScaleMap PolarPlot::scaleMap(int scaleId) const
{
    const PolarTransform t = polarTransform();
    // Any id other than the azimuth's gets the radial map, an invalid one too.
    return scaleId == Polar::Azimuth ? t.azimuthMap() : t.radialMap();
}

void PolarPlot::zoom(const QwtPointPolar& zoomPos, double zoomFactor)
{
    // Written as a negation so that NaN is turned away too.
    if (!(zoomFactor > 0.0) || !std::isfinite(zoomFactor))
        return;
    if (zoomPos == m_zoomPos && zoomFactor == m_zoomFactor)
        return;
    m_zoomPos = zoomPos;
    m_zoomFactor = zoomFactor;
    plotChanged();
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

// Asked for every transform, that is several times a paint; it changes only
// with the items (their fonts, axes, visibility) and the scales.
int PolarPlot::plotMarginHint() const
{
    // m_generation starts at 1 and the recorded one at 0, so the first call computes the margin.
    if (m_marginGeneration == m_generation)
        return m_margin;
    int margin = 0;
    for (const PolarItem* item : m_items) {
        if (item->isVisible())
            margin = std::max(margin, item->marginHint());
    }
    m_margin = margin;
    m_marginGeneration = m_generation;
    return margin;
}

void PolarPlot::drawCanvas(QPainter* painter, const QRectF& canvasRect) const
{
    painter->save();
    const PolarTransform transform = polarTransform(canvasRect);
    const size_t staticItems = drawBackground(painter, canvasRect, transform);
    // Intersects rather than replaces, so a clip that the caller set, such as an exposed region,
    // still holds.
    painter->setClipRect(canvasRect, Qt::IntersectClip);
    // Begins behind the items that drawBackground already covered; 0 covered means that each item
    // is drawn here.
    for (int i = static_cast<int>(staticItems); i < m_items.size(); ++i)
        drawItem(painter, m_items.at(i), transform, canvasRect);
    painter->restore();
}

void PolarPlot::drawItem(QPainter* painter, const PolarItem* item, const PolarTransform& transform,
                         const QRectF& canvasRect)
{
    if (!item->isVisible())
        return;
    painter->save();
    item->draw(painter, transform, canvasRect);
    painter->restore();
}

size_t PolarPlot::leadingStaticItems() const
{
    size_t n = 0;
    // Stops at the first item that is not static: for grid, curve, grid the count is 1, because
    // the upper grid must be drawn over the curve.
    while (n < static_cast<size_t>(m_items.size()) && m_items.at(static_cast<int>(n))->isStatic())
        ++n;
    return n;
}

// A copy of a picture shows exactly that picture only on a raster device, at
// whole-pixel offsets, painted plainly over an opaque background.
bool PolarPlot::canUseBackgroundCache(const QPainter* painter, const QRectF& canvasRect) const
{
    const QPaintEngine* engine = painter->paintEngine();
    const QTransform& t = painter->deviceTransform();
    // A painter shifted by half a pixel maps the canvas to a left edge of, say, 10.5, which
    // differs from its rounded rectangle, so the picture is not used.
    const QRectF onDevice = t.mapRect(canvasRect);
    return engine && engine->type() == QPaintEngine::Raster && t.type() <= QTransform::TxTranslate
           && onDevice == QRectF(onDevice.toRect()) && !canvasRect.isEmpty()
           && painter->opacity() == 1.0 && painter->compositionMode() == QPainter::CompositionMode_SourceOver
           && m_background.style() == Qt::SolidPattern && m_background.color().alpha() == 255;
}

// The background and the static items below all others: from a picture
// kept until the plot, an item, the canvas size or the painter's hints
// change, when it can be; else drawn. Returns how many items it covered.
size_t PolarPlot::drawBackground(QPainter* painter, const QRectF& canvasRect, const PolarTransform& transform) const
{
    if (!canUseBackgroundCache(painter, canvasRect)) {
        painter->fillRect(canvasRect, m_background);
        return 0;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QSize pixels = (canvasRect.size() * ratio).toSize();
    BackgroundCache& cache = m_backgroundCache;
    // Render hints count because antialiasing changes the pixels; the item data need no check, as
    // static items announce their changes through the generation.
    if (cache.generation != m_generation || cache.image.size() != pixels || cache.ratio != ratio
        || cache.hints != painter->renderHints()) {
        cache.image = QImage(pixels, QImage::Format_RGB32);
        // Set before painting begins, so that items draw in logical coordinates while the image
        // holds device pixels.
        cache.image.setDevicePixelRatio(ratio);
        cache.generation = m_generation;
        cache.ratio = ratio;
        cache.hints = painter->renderHints();
        const QRectF area(QPointF(0, 0), canvasRect.size());
        QPainter cachePainter(&cache.image);
        cachePainter.setRenderHints(cache.hints);
        cachePainter.fillRect(area, m_background);
        // Items see the canvas where it really lies.
        cachePainter.translate(-canvasRect.topLeft());
        const size_t count = leadingStaticItems();
        for (size_t i = 0; i < count; ++i)
            drawItem(&cachePainter, m_items.at(static_cast<int>(i)), transform, canvasRect);
    }
    painter->drawImage(canvasRect.topLeft(), cache.image);
    return leadingStaticItems();
}

// Once the canvas shows the plot as it stands, with only the data of the
// items changed, only where they were and where they are now is repainted.
void PolarPlot::replot()
{
    const QRect canvasRect = m_canvas->contentsRect();
    if (!screenMatches(canvasRect)) {
        m_canvas->replot();
        return;
    }
    // Kept so that canvasPainted() need not work it out again for the paint requested here.
    m_contentsFootprint = contentsFootprint(canvasRect);
    m_footprintGeneration = m_generation;
    m_footprintSize = canvasRect.size();
    // m_onScreen still names the old places, which must be painted over to erase them: a curve
    // moved from one tile to another repaints both.
    m_canvas->update(m_contentsFootprint | m_onScreen);
}

bool PolarPlot::screenMatches(const QRect& canvasRect) const
{
    // A resize does not raise the generation, so the size is compared as well.
    return m_screenKnown && m_screenGeneration == m_generation && m_screenSize == canvasRect.size();
}

QRegion PolarPlot::contentsFootprint(const QRect& canvasRect) const
{
    CanvasTiles tiles(canvasRect);
    const QRectF rect(canvasRect);
    const PolarTransform transform = polarTransform(rect);
    // Starts above the leading static items: they change only together with the generation, and
    // replot() then leaves footprints aside.
    for (int i = static_cast<int>(leadingStaticItems()); i < m_items.size(); ++i) {
        const PolarItem* item = m_items.at(i);
        if (item->isVisible())
            item->markFootprint(transform, rect, tiles);
    }
    return tiles.region();
}

// What the canvas shows now: inside the painted region the plot as it
// stands, elsewhere what was there.
void PolarPlot::canvasPainted(const QRegion& painted)
{
    const QRect canvasRect = m_canvas->contentsRect();
    // Computed here when the paint did not follow a footprint replot for this state, for example
    // after a resize or a setter.
    if (m_footprintGeneration != m_generation || m_footprintSize != canvasRect.size()) {
        m_contentsFootprint = contentsFootprint(canvasRect);
        m_footprintGeneration = m_generation;
        m_footprintSize = canvasRect.size();
    }
    if (screenMatches(canvasRect)) {
        // Painted tiles lose their old traces, while unpainted ones may still show them and stay
        // on record; the current footprint is added whole.
        m_onScreen = m_onScreen.subtracted(painted) | m_contentsFootprint;
        return;
    }
    // Painted in another state than the one on record: only a paint of the
    // whole canvas says what it shows.
    m_screenKnown = painted.contains(canvasRect);
    m_screenGeneration = m_generation;
    m_screenSize = canvasRect.size();
    m_onScreen = m_contentsFootprint;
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
    plotChanged();
}

void PolarPlot::removeItem(PolarItem* item)
{
    if (m_items.removeOne(item))
        plotChanged();
}

void PolarPlot::autoRefresh()
{
    if (m_autoReplot)
        replot();
}

void PolarPlot::plotChanged()
{
    // Raised before the replot, which would otherwise take the screen as up to date; with auto
    // replot off it still makes later paints rebuild what is kept.
    ++m_generation;
    autoRefresh();
}

void PolarPlot::itemChanged()
{
    // Any item can affect the margin or the background, so its change counts as one of the plot.
    plotChanged();
}

void PolarPlot::updateScale(int scaleId)
{
    ScaleData& scale = m_scales[scaleId];
    // Does not raise the generation; the setters call plotChanged() afterwards.
    scale.div = scale.engine->divideScale(scale.min, scale.max, scale.maxMajor, scale.maxMinor,
                                          scale.step);
}
