// What one QwtSymbol paints, found out by letting it paint, so that a curve
// of many symbols can be drawn faster without a pixel turning out different.
// A symbol that paints one opaque colour on a fixed block of pixels around
// its rounded position (the scan's 2 x 2 rectangle does) is drawn as filled
// rectangles in one call instead of one image per point; a symbol that paints
// the same when painted twice on one spot needs a run of equal points drawn
// only once. Anything else is left to the symbol itself.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

class QPolygonF;
class QwtSymbol;

class SymbolStamp
{
public:
    // Learns the symbol as a painter with these hints paints it.
    SymbolStamp(const QwtSymbol& symbol, QPainter::RenderHints hints);

    // Whether a painter paints the way the stamp was learnt for: on a raster
    // device, fully opaque, plainly over what is there, at whole-pixel offsets.
    static bool suits(const QPainter* painter);

    QPainter::RenderHints hints() const { return m_hints; }
    bool isBlock() const { return m_isBlock; }
    bool repeatsHarmlessly() const { return m_repeatsHarmlessly; }

    // Only for a block: the points as filled rectangles, runs of equal points once.
    void drawBlocks(QPainter* painter, const QPolygonF& points) const;

private:
    QRect blockAt(const QPointF& position) const;
    void learnBlock(const QwtSymbol& symbol);
    bool blocksMatchTheSymbol(const QwtSymbol& symbol) const;
    void learnRepeats(const QwtSymbol& symbol);

    QPainter::RenderHints m_hints;
    bool m_isBlock = false;
    bool m_repeatsHarmlessly = false;
    QRect m_block;  // pixels painted around the rounded position (0, 0)
    QColor m_colour;
};
