#include "SymbolStamp.h"

#include <qwt_symbol.h>

#include <QImage>
#include <QPaintEngine>
#include <QPolygonF>
#include <QVector>

#include <cmath>

namespace {

// Room around the symbol in the images it is learnt on.
constexpr int kRoom = 24;
const QColor kGround(13, 34, 97);

// Positions around a whole pixel that the learning paints at: whole, the
// halves where rounding turns, and in between.
const QPointF kProbes[] = {{0, 0},       {0.25, 0.75}, {0.5, 0.5},   {0.49, 0.51},
                           {0.75, 0.25}, {-0.5, -0.5}, {-0.25, 1.5}, {1.5, -0.75}};

QSize learningArea(const QwtSymbol& symbol)
{
    const QRect bounds = symbol.boundingRect();
    const int side = std::max({bounds.width(), bounds.height(), symbol.size().width(), symbol.size().height(), 1});
    return QSize(side + 2 * kRoom, side + 2 * kRoom);
}

QPointF centreOf(const QSize& area)
{
    return QPointF(area.width() / 2, area.height() / 2);
}

// The symbol painted a number of times at one position; shift moves the
// painter, so that the position itself may be negative.
QImage paintSymbol(const QwtSymbol& symbol, QPainter::RenderHints hints, const QColor& ground, const QPointF& at,
                   const QPointF& shift, int times)
{
    const QSize area = learningArea(symbol);
    QImage image(area, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHints(hints);
    painter.translate(shift);
    QPolygonF spot;
    spot.append(at);
    for (int i = 0; i < times; ++i)
        symbol.drawSymbols(&painter, spot);
    return image;
}

}  // namespace

SymbolStamp::SymbolStamp(const QwtSymbol& symbol, QPainter::RenderHints hints) : m_hints(hints)
{
    learnBlock(symbol);
    if (m_isBlock) {
        m_repeatsHarmlessly = true;  // one opaque colour, painted again, stays
        return;
    }
    learnRepeats(symbol);
}

bool SymbolStamp::suits(const QPainter* painter)
{
    const QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform& t = painter->deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

QRect SymbolStamp::blockAt(const QPointF& position) const
{
    return m_block.translated(qRound(position.x()), qRound(position.y()));
}

void SymbolStamp::drawBlocks(QPainter* painter, const QPolygonF& points) const
{
    QVector<QRect> blocks;
    blocks.reserve(points.size());
    for (int i = 0; i < points.size(); ++i) {
        if (i == 0 || points[i] != points[i - 1])
            blocks.append(blockAt(points[i]));
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_colour);
    painter->drawRects(blocks.constData(), blocks.size());
    painter->restore();
}

// Painted once on a clear image at a whole pixel: every pixel it touches has
// to be fully covered and of one colour, and they have to fill a rectangle.
void SymbolStamp::learnBlock(const QwtSymbol& symbol)
{
    const QSize area = learningArea(symbol);
    const QPoint centre = centreOf(area).toPoint();
    const QImage image = paintSymbol(symbol, m_hints, Qt::transparent, centre, QPointF(), 1);
    QRect bounds;
    int painted = 0;
    QRgb colour = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            if (qAlpha(pixel) != 255 || (painted > 0 && pixel != colour))
                return;
            colour = pixel;
            bounds = bounds.united(QRect(x, y, 1, 1));
            ++painted;
        }
    }
    if (painted == 0 || painted != bounds.width() * bounds.height())
        return;
    m_block = bounds.translated(-centre);
    m_colour = QColor::fromRgba(colour);
    m_isBlock = blocksMatchTheSymbol(symbol);
}

// Where rounding could go another way than the symbol's own: the block drawn
// at each probe, also at negative positions, must cover the same pixels.
bool SymbolStamp::blocksMatchTheSymbol(const QwtSymbol& symbol) const
{
    const QSize area = learningArea(symbol);
    const QPointF centre = centreOf(area);
    for (const QPointF& probe : kProbes) {
        for (const QPointF& shift : {QPointF(), 2 * centre}) {
            const QPointF at = centre + probe - shift;
            const QImage expected = paintSymbol(symbol, m_hints, kGround, at, shift, 1);
            QImage stamped(area, QImage::Format_ARGB32_Premultiplied);
            stamped.fill(kGround);
            {
                QPainter painter(&stamped);
                painter.setRenderHints(m_hints);
                painter.translate(shift);
                QPolygonF spot;
                spot.append(at);
                drawBlocks(&painter, spot);
            }
            if (stamped != expected)
                return false;
        }
    }
    return true;
}

// Once and twice on the same spot, over a dark and a light ground: a pixel
// that is only partly covered comes out different the second time unless it
// has the symbol's colour, which one of the grounds rules out.
void SymbolStamp::learnRepeats(const QwtSymbol& symbol)
{
    const QPointF centre = centreOf(learningArea(symbol));
    for (const QColor& ground : {QColor(Qt::black), QColor(Qt::white)}) {
        for (const QPointF& probe : kProbes) {
            const QPointF at = centre + probe;
            if (paintSymbol(symbol, m_hints, ground, at, QPointF(), 1)
                != paintSymbol(symbol, m_hints, ground, at, QPointF(), 2))
                return;
        }
    }
    m_repeatsHarmlessly = true;
}
