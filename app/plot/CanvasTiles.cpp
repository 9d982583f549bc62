/*
 * Records which tiles of a canvas are touched and turns them into a region to repaint. Segments
 * are clipped to the neighbourhood of the canvas and broken into boxes, which are marked like any
 * other rectangle. Marks only accumulate, and input that cannot be placed marks the whole canvas.
 */
#include "CanvasTiles.h"

#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// The part of the segment a-b inside rect (Liang-Barsky); false when none.
bool clipSegment(const QRectF& rect, QPointF* a, QPointF* b)
{
    // Points on the segment are a + t * d; t0 and t1 bound the part still inside as each edge
    // narrows it. Going from x = -10 to 30 with the left edge at 0, p is -40 and q is -10, so t0
    // becomes 0.25.
    const QPointF d = *b - *a;
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[] = {a->x() - rect.left(), rect.right() - a->x(), a->y() - rect.top(), rect.bottom() - a->y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge, the segment is either wholly outside it or not cut by it; this
        // also avoids dividing by zero.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // Both ends derive from the original a, so it is overwritten last.
    const QPointF start = *a + t0 * d;
    *b = *a + t1 * d;
    *a = start;
    return true;
}

}  // namespace

// Rounding up keeps a partial last tile: a width of 100 gives (100 + 31) / 32 = 4 columns.
CanvasTiles::CanvasTiles(const QRect& canvas)
    : m_canvas(canvas),
      m_columns(canvas.isEmpty() ? 0 : (canvas.width() + kTileSize - 1) / kTileSize),
      m_rows(canvas.isEmpty() ? 0 : (canvas.height() + kTileSize - 1) / kTileSize),
      m_marked(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), 0)
{
}

void CanvasTiles::markAll()
{
    std::fill(m_marked.begin(), m_marked.end(), 1);
}

void CanvasTiles::add(const CanvasTiles& other)
{
    // Tile indices match only on the same canvas.
    if (other.m_canvas != m_canvas) {
        markAll();
        return;
    }
    for (size_t i = 0; i < m_marked.size(); ++i)
        m_marked[i] |= other.m_marked[i];
}

void CanvasTiles::mark(const QRectF& rect)
{
    if (m_marked.empty())
        return;
    // Where something without a place would be painted is not known.
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.right())
        || !std::isfinite(rect.bottom())) {
        markAll();
        return;
    }
    constexpr double kPerTile = 1.0 / kTileSize;
    const QRectF r = rect.normalized();
    // A plain cast would turn -0.5 into 0 and mark the first tile for something beside the canvas.
    const double left = std::floor((r.left() - m_canvas.left()) * kPerTile);
    const double right = std::floor((r.right() - m_canvas.left()) * kPerTile);
    const double top = std::floor((r.top() - m_canvas.top()) * kPerTile);
    const double bottom = std::floor((r.bottom() - m_canvas.top()) * kPerTile);
    if (right < 0 || bottom < 0 || left >= m_columns || top >= m_rows)
        return;
    // Limited while still double, as a coordinate far off the canvas may not fit an int.
    const int c0 = left > 0 ? static_cast<int>(left) : 0;
    const int c1 = right < m_columns - 1 ? static_cast<int>(right) : m_columns - 1;
    const int r0 = top > 0 ? static_cast<int>(top) : 0;
    const int r1 = bottom < m_rows - 1 ? static_cast<int>(bottom) : m_rows - 1;
    for (int row = r0; row <= r1; ++row) {
        char* tile = &m_marked[static_cast<size_t>(row * m_columns + c0)];
        for (int c = c0; c <= c1; ++c)
            *tile++ = 1;
    }
}

// Boxes around points at most half a tile apart along the part of the
// segment near the canvas: each box reaches half a step further than the
// width, so together they cover the whole thick segment.
void CanvasTiles::markSegment(const QPointF& a, const QPointF& b, double halfWidth)
{
    if (m_marked.empty())
        return;
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y())) {
        markAll();
        return;
    }
    const double step = 0.5 * kTileSize;
    const double reach = halfWidth + 0.5 * step;
    QPointF from = a;
    QPointF to = b;
    // Clipping bounds the number of boxes however long the segment is; the margin keeps a segment
    // outside the canvas whose width reaches in.
    if (!clipSegment(QRectF(m_canvas).adjusted(-reach, -reach, reach, reach), &from, &to))
        return;
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    const int steps = static_cast<int>(std::ceil(length / step));
    for (int i = 0; i <= steps; ++i) {
        // A length of 40 gives 3 steps and 4 boxes; a single point gives one box, without dividing
        // 0 by 0.
        const QPointF p = steps == 0 ? from : from + d * (static_cast<double>(i) / steps);
        mark(QRectF(p.x() - reach, p.y() - reach, 2 * reach, 2 * reach));
    }
}

bool CanvasTiles::isMarked(int column, int row) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return false;
    return m_marked[static_cast<size_t>(row * m_columns + column)] != 0;
}

// Row by row, runs of marked tiles left to right: the banded order a region
// takes its rectangles in.
QRegion CanvasTiles::region() const
{
    QVector<QRect> rects;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns;) {
            if (!isMarked(c, r)) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < m_columns && isMarked(c, r))
                ++c;
            const QRect run(m_canvas.left() + start * kTileSize, m_canvas.top() + r * kTileSize,
                            (c - start) * kTileSize, kTileSize);
            // Tiles in the last column or row may overhang the canvas, so the run is trimmed.
            rects.append(run.intersected(m_canvas));
        }
    }
    QRegion region;
    region.setRects(rects.constData(), rects.size());
    return region;
}
