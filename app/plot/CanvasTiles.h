// The parts of a canvas that something covers, in tiles of a few dozen
// pixels: what a replot needs to repaint. Marks are generous (a whole tile
// for any pixel touched), never short.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRegion>

#include <vector>

class CanvasTiles
{
public:
    static constexpr int kTileSize = 32;

    explicit CanvasTiles(const QRect& canvas);

    const QRect& canvas() const { return m_canvas; }

    void markAll();
    // The marks of other tiles of the same canvas.
    void add(const CanvasTiles& other);
    // Every tile the rectangle reaches into.
    void mark(const QRectF& rect);
    // Every tile within halfWidth pixels of the segment.
    void markSegment(const QPointF& a, const QPointF& b, double halfWidth);

    bool isMarked(int column, int row) const;
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }

    // The marked tiles, cut to the canvas.
    QRegion region() const;

private:
    QRect m_canvas;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<char> m_marked;
};
