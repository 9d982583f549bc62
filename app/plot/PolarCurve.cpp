#include "PolarCurve.h"

#include "CanvasTiles.h"
#include "PolarTransform.h"
#include "SymbolStamp.h"

#include <qwt_symbol.h>

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <limits>

PolarCurve::PolarCurve(const QwtText& title) : PolarItem(title)
{
    setZ(20.0);
}

PolarCurve::~PolarCurve() = default;

void PolarCurve::setData(QwtSeriesData<QwtPointPolar>* data)
{
    if (data == m_data.get())
        return;
    m_data.reset(data);
    m_transformed = Transformed();
    itemChanged();
}

void PolarCurve::setStyle(CurveStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    m_transformed.footprint.reset();
    itemChanged();
}

void PolarCurve::setPen(const QPen& pen)
{
    if (pen == m_pen)
        return;
    m_pen = pen;
    m_transformed.footprint.reset();
    itemChanged();
}

void PolarCurve::setSymbol(QwtSymbol* symbol)
{
    if (symbol == m_symbol.get())
        return;
    m_symbol.reset(symbol);
    m_stamp.reset();
    m_transformed.footprint.reset();
    itemChanged();
}

// Values exactly as they were transformed last time give the points of
// last time; checking them costs far less than transforming them.
QPolygonF PolarCurve::transformed(const PolarTransform& transform) const
{
    // QPolygonF counts in int; a larger series is cut rather than wrapped.
    const int n = static_cast<int>(std::min<size_t>(dataSize(), std::numeric_limits<int>::max()));
    Transformed& last = m_transformed;
    if (last.values.size() == n && last.transform == transform) {
        int i = 0;
        for (; i < n; ++i) {
            const QwtPointPolar value = m_data->sample(static_cast<size_t>(i));
            if (value.azimuth() != last.values[i].azimuth() || value.radius() != last.values[i].radius())
                break;
        }
        if (i == n)
            return last.points;
    }
    last.transform = transform;
    last.footprint.reset();
    last.values.resize(n);
    for (int i = 0; i < n; ++i)
        last.values[i] = m_data->sample(static_cast<size_t>(i));
    // A value with a negative radius lands on the opposite side of the pole,
    // which is what the linear radial map gives by itself.
    last.points = QPolygonF(n);
    if (n > 0)
        transform.transformSeries(*m_data, static_cast<size_t>(n), last.points.data());
    return last.points;
}

void PolarCurve::draw(QPainter* painter, const PolarTransform& transform, const QRectF&) const
{
    const QPolygonF points = transformed(transform);
    const int n = points.size();
    if (n == 0)
        return;

    if (m_style == Lines && n > 1) {
        painter->setPen(m_pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(points);
    }
    if (m_symbol && m_symbol->style() != QwtSymbol::NoSymbol)
        drawSymbols(painter, points);
}

// A short revolution repeats its first point up to the series' size. What the
// stamp learnt of the symbol lets a run of equal points be drawn once, and a
// plain block symbol be drawn as rectangles.
void PolarCurve::drawSymbols(QPainter* painter, const QPolygonF& points) const
{
    const SymbolStamp* stamp = stampFor(painter);
    if (stamp && stamp->isBlock()) {
        stamp->drawBlocks(painter, points);
        return;
    }
    if (!stamp || !stamp->repeatsHarmlessly()) {
        m_symbol->drawSymbols(painter, points);
        return;
    }
    QPolygonF runs;
    runs.reserve(points.size());
    for (int i = 0; i < points.size(); ++i) {
        if (i == 0 || points[i] != points[i - 1])
            runs.append(points[i]);
    }
    m_symbol->drawSymbols(painter, runs);
}

const SymbolStamp* PolarCurve::stampFor(const QPainter* painter) const
{
    if (!SymbolStamp::suits(painter))
        return nullptr;
    if (!m_stamp || m_stamp->hints() != painter->renderHints())
        m_stamp = std::make_unique<SymbolStamp>(*m_symbol, painter->renderHints());
    return m_stamp.get();
}

// Symbols by their bounding rectangle around the point, lines as thick as
// their pen; a few pixels more for antialiased edges. Worked out once for
// the points as they are (a window replots twice for one revolution).
void PolarCurve::markFootprint(const PolarTransform& transform, const QRectF&, CanvasTiles& tiles) const
{
    const QPolygonF points = transformed(transform);
    std::optional<CanvasTiles>& known = m_transformed.footprint;
    if (!known || known->canvas() != tiles.canvas()) {
        known.emplace(tiles.canvas());
        markPoints(points, *known);
    }
    tiles.add(*known);
}

void PolarCurve::markPoints(const QPolygonF& points, CanvasTiles& tiles) const
{
    constexpr double kSlack = 2.0;
    if (m_style == Lines && points.size() > 1) {
        const double halfWidth = 0.5 * std::max(1.0, m_pen.widthF()) + kSlack;
        for (int i = 1; i < points.size(); ++i)
            tiles.markSegment(points[i - 1], points[i], halfWidth);
    }
    if (!m_symbol || m_symbol->style() == QwtSymbol::NoSymbol)
        return;
    // One pixel more for the rounding of the position.
    const double slack = kSlack + 1.0;
    const QRectF around = QRectF(m_symbol->boundingRect()).adjusted(-slack, -slack, slack, slack);
    for (int i = 0; i < points.size(); ++i) {
        if (i > 0 && points[i] == points[i - 1])
            continue;
        tiles.mark(around.translated(points[i]));
    }
}
