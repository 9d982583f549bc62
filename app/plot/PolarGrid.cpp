/*
 * Draws the polar diagram behind the curves: rings at the radial ticks, rays at the azimuth ticks,
 * the labelled outer circle and up to four radial axes. Pens, fonts and visibility sit in two
 * arrays indexed by Polar::Scale and Polar::Axis; the setters for one scale or axis ignore invalid
 * ids and unchanged values and otherwise report through itemChanged(). draw() works out the radial
 * division once and hands it to both rings and radial axes, so that their ticks agree, while
 * azimuth ticks come straight from the plot's scale. Directions are radians, counter-clockwise
 * from the right-hand side of the canvas.
 */
#include "PolarGrid.h"

#include "PolarPlot.h"
#include "PolarTransform.h"

#include <qwt_scale_engine.h>

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Lengths in pixels. marginHint() and drawAzimuthAxis() share the major tick length and the label
// spacing, so a change here moves the labels and the space asked for them together.
constexpr int kMajorTick = 8;
constexpr int kMinorTick = 4;
constexpr int kRadialTick = 4;
constexpr int kLabelSpacing = 3;
constexpr double kTwoPi = 2.0 * M_PI;

QString tickLabel(double value)
{
    // Computed ticks can miss zero by a rounding error and would print as something like 1e-17.
    // Adding 1 to both sides is needed because qFuzzyCompare() compares relatively and is no use
    // against 0.
    if (qFuzzyCompare(value + 1.0, 1.0))
        value = 0.0;
    // Six significant digits: 16000 stays "16000", but 1234567 becomes "1.23457e+06".
    return QString::number(value, 'g', 6);
}

QPointF onCircle(const QPointF& pole, double pixels, double direction)
{
    // The sine is subtracted because y grows downwards: 50 pixels at direction pi/2 from a pole at
    // (100, 100) gives (100, 50).
    return pole + QPointF(pixels * std::cos(direction), -pixels * std::sin(direction));
}

double normalizedDirection(double azimuth, const PolarTransform& transform)
{
    // fmod() keeps the sign of its argument, so a negative direction needs one more turn: -pi/2
    // becomes 3*pi/2.
    double d = std::fmod(transform.direction(azimuth), kTwoPi);
    return d < 0.0 ? d + kTwoPi : d;
}

bool sameDirection(double a, double b)
{
    const double diff = std::abs(a - b);
    // Expects normalized directions. The second term measures across the wrap: 1e-10 and 2*pi -
    // 1e-10 differ by nearly a full turn one way but by only 2e-10 the other, so they count as the
    // same.
    return std::min(diff, kTwoPi - diff) < 1e-9;
}

// Azimuth ticks by direction. A full turn has its first and last tick in the
// same direction, which is drawn once and named by the smaller value (0, not 360).
struct AzimuthTick {
    double direction;
    double value;
};

std::vector<AzimuthTick> uniqueTicks(const QList<double>& ticks, const PolarTransform& transform)
{
    std::vector<AzimuthTick> unique;
    for (double tick : ticks) {
        const double d = normalizedDirection(tick, transform);
        // Ticks keep their order, and the first one in a direction fixes the position; a later one
        // can only change the value. Equal magnitudes keep the first, so -180 followed by 180 is
        // labelled -180.
        auto same = std::find_if(unique.begin(), unique.end(),
                                 [d](const AzimuthTick& t) { return sameDirection(t.direction, d); });
        if (same == unique.end())
            unique.push_back({d, tick});
        else if (std::abs(tick) < std::abs(same->value))
            same->value = tick;
    }
    return unique;
}

QList<double> minorTicks(const QwtScaleDiv& div)
{
    return div.ticks(QwtScaleDiv::MinorTick) + div.ticks(QwtScaleDiv::MediumTick);
}

}  // namespace

PolarGrid::PolarGrid() : PolarItem(QwtText(QStringLiteral("Grid")))
{
    // Less than the 20 a PolarCurve sets for itself, which keeps grid and curves apart in the
    // stacking order.
    setZ(10.0);
    setPen(QPen(Qt::gray));
    m_axes[Polar::AxisAzimuth].visible = true;
    m_axes[Polar::AxisLeft].visible = true;
}

void PolarGrid::setGridAttribute(GridAttribute attribute, bool on)
{
    const int attributes = on ? (m_attributes | attribute) : (m_attributes & ~attribute);
    if (attributes == m_attributes)
        return;
    m_attributes = attributes;
    itemChanged();
}

bool PolarGrid::testGridAttribute(GridAttribute attribute) const
{
    return (m_attributes & attribute) != 0;
}

void PolarGrid::setPen(const QPen& pen)
{
    // Overwrites every pen set for a single grid or axis, so individual pens have to be set after
    // this call.
    for (GridData& grid : m_grids) {
        grid.majorPen = pen;
        grid.minorPen = pen;
    }
    for (AxisData& axis : m_axes)
        axis.pen = pen;
    itemChanged();
}

void PolarGrid::setMajorGridPen(int scaleId, const QPen& pen)
{
    // The id test must come first: it keeps an invalid id from indexing the array.
    if (!Polar::isValidScale(scaleId) || m_grids[scaleId].majorPen == pen)
        return;
    m_grids[scaleId].majorPen = pen;
    itemChanged();
}

QPen PolarGrid::majorGridPen(int scaleId) const
{
    // The default QPen returned for an invalid id is solid black, not an invisible pen.
    return Polar::isValidScale(scaleId) ? m_grids[scaleId].majorPen : QPen();
}

void PolarGrid::setMinorGridPen(int scaleId, const QPen& pen)
{
    if (!Polar::isValidScale(scaleId) || m_grids[scaleId].minorPen == pen)
        return;
    m_grids[scaleId].minorPen = pen;
    itemChanged();
}

QPen PolarGrid::minorGridPen(int scaleId) const
{
    return Polar::isValidScale(scaleId) ? m_grids[scaleId].minorPen : QPen();
}

void PolarGrid::showGrid(int scaleId, bool show)
{
    if (!Polar::isValidScale(scaleId) || m_grids[scaleId].visible == show)
        return;
    m_grids[scaleId].visible = show;
    itemChanged();
}

bool PolarGrid::isGridVisible(int scaleId) const
{
    return Polar::isValidScale(scaleId) && m_grids[scaleId].visible;
}

void PolarGrid::showMinorGrid(int scaleId, bool show)
{
    // The flag shows only while the scale's grid itself is visible; drawRings() and drawRays()
    // require both.
    if (!Polar::isValidScale(scaleId) || m_grids[scaleId].minorVisible == show)
        return;
    m_grids[scaleId].minorVisible = show;
    itemChanged();
}

bool PolarGrid::isMinorGridVisible(int scaleId) const
{
    return Polar::isValidScale(scaleId) && m_grids[scaleId].minorVisible;
}

void PolarGrid::showAxis(int axisId, bool show)
{
    if (!Polar::isValidAxis(axisId) || m_axes[axisId].visible == show)
        return;
    m_axes[axisId].visible = show;
    itemChanged();
}

bool PolarGrid::isAxisVisible(int axisId) const
{
    return Polar::isValidAxis(axisId) && m_axes[axisId].visible;
}

void PolarGrid::setAxisPen(int axisId, const QPen& pen)
{
    if (!Polar::isValidAxis(axisId) || m_axes[axisId].pen == pen)
        return;
    m_axes[axisId].pen = pen;
    itemChanged();
}

QPen PolarGrid::axisPen(int axisId) const
{
    return Polar::isValidAxis(axisId) ? m_axes[axisId].pen : QPen();
}

void PolarGrid::setAxisFont(int axisId, const QFont& font)
{
    if (!Polar::isValidAxis(axisId) || m_axes[axisId].font == font)
        return;
    m_axes[axisId].font = font;
    itemChanged();
}

QFont PolarGrid::axisFont(int axisId) const
{
    return Polar::isValidAxis(axisId) ? m_axes[axisId].font : QFont();
}

QwtScaleDiv PolarGrid::radialGridDiv(const PolarTransform& transform, const QRectF& canvasRect) const
{
    const PolarPlot* p = plot();
    if (!p)
        return QwtScaleDiv();
    // Without AutoScaling the ticks are those of the plot's scale, however small the part of it in
    // sight.
    if (!testGridAttribute(AutoScaling))
        return *p->scaleDiv(Polar::Radius);

    // Dividing just the visible radii gives a zoomed view finer rings. With nothing in sight the
    // division is empty, so neither rings nor radial ticks are drawn.
    const QwtInterval visible = transform.visibleRadialInterval(canvasRect);
    if (!visible.isValid() || visible.width() <= 0.0)
        return QwtScaleDiv();
    // A step size of 0 lets the scale engine choose the step from the tick limits.
    return p->scaleEngine(Polar::Radius)
        ->divideScale(visible.minValue(), visible.maxValue(), p->scaleMaxMajor(Polar::Radius),
                      p->scaleMaxMinor(Polar::Radius), 0.0);
}

void PolarGrid::draw(QPainter* painter, const PolarTransform& transform, const QRectF& canvasRect) const
{
    // drawRays() and drawAzimuthAxis() dereference plot() without a test of their own and rely on
    // this one.
    if (!plot() || transform.radius() <= 0.0)
        return;
    const QwtScaleDiv radialDiv = radialGridDiv(transform, canvasRect);

    // Circles are drawn as ellipses, which a brush left in the painter would fill.
    painter->setBrush(Qt::NoBrush);
    // Rings and rays go first so that axis lines and labels end up on top of them.
    drawRings(painter, transform, radialDiv);
    drawRays(painter, transform);
    if (m_axes[Polar::AxisAzimuth].visible)
        drawAzimuthAxis(painter, transform);
    for (int axisId : {Polar::AxisLeft, Polar::AxisRight, Polar::AxisTop, Polar::AxisBottom}) {
        if (m_axes[axisId].visible)
            drawRadialAxis(painter, axisId, transform, radialDiv);
    }
}

int PolarGrid::marginHint() const
{
    const PolarPlot* p = plot();
    if (!p || !m_axes[Polar::AxisAzimuth].visible)
        return 0;
    // A label beside the circle sticks out by its width, one above or below by its height, so the
    // larger extent counts. With a font height of 14 and a widest label of 21 the hint is 8 + 3 +
    // 21 + 1 = 33 pixels.
    const QFontMetrics fm(m_axes[Polar::AxisAzimuth].font);
    int extent = fm.height();
    for (double tick : p->scaleDiv(Polar::Azimuth)->ticks(QwtScaleDiv::MajorTick))
        extent = std::max(extent, fm.horizontalAdvance(tickLabel(tick)));
    return kMajorTick + kLabelSpacing + extent + 1;
}

void PolarGrid::drawRings(QPainter* painter, const PolarTransform& transform,
                          const QwtScaleDiv& radialDiv) const
{
    const GridData& grid = m_grids[Polar::Radius];
    const QPointF pole = transform.pole();
    const QwtScaleMap& map = transform.radialMap();
    // The map may run from high to low, and contains() needs the smaller limit first.
    const QwtInterval scale = QwtInterval(map.s1(), map.s2()).normalized();
    // The azimuth axis draws the outermost circle itself.
    const bool outerIsAxis = m_axes[Polar::AxisAzimuth].visible;

    auto drawTicks = [&](QwtScaleDiv::TickType type, const QPen& pen) {
        painter->setPen(pen);
        for (double tick : radialDiv.ticks(type)) {
            // On a scale of 0 to 16000 the ring at 16000 is left to the azimuth axis while that is
            // visible.
            if (!scale.contains(tick) || (outerIsAxis && qFuzzyCompare(tick, scale.maxValue())))
                continue;
            const double pixels = map.transform(tick);
            if (pixels > 0.0)
                painter->drawEllipse(pole, pixels, pixels);
        }
    };
    // Minor and medium rings share a pen and come before the major ones, which therefore paint
    // over them.
    if (grid.visible && grid.minorVisible) {
        drawTicks(QwtScaleDiv::MinorTick, grid.minorPen);
        drawTicks(QwtScaleDiv::MediumTick, grid.minorPen);
    }
    if (grid.visible)
        drawTicks(QwtScaleDiv::MajorTick, grid.majorPen);
}

void PolarGrid::drawRays(QPainter* painter, const PolarTransform& transform) const
{
    const GridData& grid = m_grids[Polar::Azimuth];
    if (!grid.visible)
        return;
    const QwtScaleDiv& div = *plot()->scaleDiv(Polar::Azimuth);
    const QPointF pole = transform.pole();
    const double outer = transform.radius();

    auto drawRaysAt = [&](const QList<double>& ticks, const QPen& pen) {
        painter->setPen(pen);
        // Drawing a direction twice would make a translucent or antialiased ray look heavier.
        // Ticks every 30 degrees over a full turn are 13 values but 12 rays.
        for (const AzimuthTick& tick : uniqueTicks(ticks, transform))
            painter->drawLine(pole, onCircle(pole, outer, tick.direction));
    };
    if (grid.minorVisible)
        drawRaysAt(minorTicks(div), grid.minorPen);
    drawRaysAt(div.ticks(QwtScaleDiv::MajorTick), grid.majorPen);
}

void PolarGrid::drawAzimuthAxis(QPainter* painter, const PolarTransform& transform) const
{
    const AxisData& axis = m_axes[Polar::AxisAzimuth];
    const QwtScaleDiv& div = *plot()->scaleDiv(Polar::Azimuth);
    const QPointF pole = transform.pole();
    const double r = transform.radius();

    painter->setPen(axis.pen);
    painter->drawEllipse(pole, r, r);

    for (const AzimuthTick& tick : uniqueTicks(minorTicks(div), transform))
        painter->drawLine(onCircle(pole, r, tick.direction), onCircle(pole, r + kMinorTick, tick.direction));
    const std::vector<AzimuthTick> major = uniqueTicks(div.ticks(QwtScaleDiv::MajorTick), transform);
    for (const AzimuthTick& tick : major)
        painter->drawLine(onCircle(pole, r, tick.direction), onCircle(pole, r + kMajorTick, tick.direction));

    // Each label touches the circle of its anchor with the side facing the pole.
    painter->setFont(axis.font);
    const QFontMetricsF fm(axis.font);
    const double labelRadius = r + kMajorTick + kLabelSpacing;
    for (const AzimuthTick& tick : major) {
        const QString text = tickLabel(tick.value);
        const QSizeF size(fm.horizontalAdvance(text), fm.height());
        const QPointF anchor = onCircle(pole, labelRadius, tick.direction);
        // Shifts the box outwards by half its size along each axis. A label 20 wide moves 10 to
        // the right at direction 0, so its left edge meets the anchor; at pi/2 it moves up by half
        // its height and rests on its bottom edge.
        const QPointF centre = anchor + QPointF(0.5 * size.width() * std::cos(tick.direction),
                                                -0.5 * size.height() * std::sin(tick.direction));
        const QRectF box(centre.x() - 0.5 * size.width(), centre.y() - 0.5 * size.height(),
                         size.width(), size.height());
        painter->drawText(box, Qt::AlignCenter, text);
    }
}

void PolarGrid::drawRadialAxis(QPainter* painter, int axisId, const PolarTransform& transform,
                               const QwtScaleDiv& radialDiv) const
{
    const AxisData& axis = m_axes[axisId];
    const QPointF pole = transform.pole();
    const QwtScaleMap& map = transform.radialMap();
    const QwtInterval scale = QwtInterval(map.s1(), map.s2()).normalized();

    // These directions are fixed on the canvas and bypass the transform's azimuth mapping, so
    // turning the azimuth scale leaves the radial axes where they are.
    double direction = 0.0;
    switch (axisId) {
    case Polar::AxisRight: direction = 0.0; break;
    case Polar::AxisTop: direction = 0.5 * M_PI; break;
    case Polar::AxisLeft: direction = M_PI; break;
    default: direction = 1.5 * M_PI; break;
    }
    const bool horizontal = axisId == Polar::AxisLeft || axisId == Polar::AxisRight;

    painter->setPen(axis.pen);
    painter->drawLine(pole, onCircle(pole, transform.radius(), direction));

    painter->setFont(axis.font);
    const QFontMetricsF fm(axis.font);
    // Labels that would run into the previous one are left out.
    QRectF lastLabel;
    for (double tick : radialDiv.ticks(QwtScaleDiv::MajorTick)) {
        if (!scale.contains(tick))
            continue;
        const QPointF at = onCircle(pole, map.transform(tick), direction);
        // Ticks and labels below horizontal axes, right of vertical ones.
        const QPointF tickEnd = at + (horizontal ? QPointF(0, kRadialTick) : QPointF(kRadialTick, 0));
        painter->drawLine(at, tickEnd);
        // Only the label is dropped; the tick mark is already drawn.
        if (hidesRadialLabel(tick, transform))
            continue;
        const QString text = tickLabel(tick);
        const QSizeF size(fm.horizontalAdvance(text), fm.height());
        const QRectF box = horizontal
            ? QRectF(at.x() - 0.5 * size.width(), tickEnd.y() + 1, size.width(), size.height())
            : QRectF(tickEnd.x() + kLabelSpacing, at.y() - 0.5 * size.height(), size.width(), size.height());
        // Compares with the last label drawn, not the last one tried, so labels resume as soon as
        // there is room. If that label ends at x = 100 and the next would start at 102, the
        // widened box starts at 99 and the label is skipped.
        if (!lastLabel.isNull() && box.adjusted(-kLabelSpacing, 0, kLabelSpacing, 0).intersects(lastLabel))
            continue;
        painter->drawText(box, Qt::AlignCenter, text);
        lastLabel = box;
    }
}

bool PolarGrid::hidesRadialLabel(double value, const PolarTransform& transform) const
{
    // The pole needs no label, and the outermost one would crowd the azimuth labels.
    const QwtScaleMap& map = transform.radialMap();
    // Tests the pixel distance, not the value, because a scale need not start at 0: if 1000 maps
    // to the pole, 1000 is the label to hide.
    if (qFuzzyCompare(map.transform(value) + 1.0, 1.0))
        return true;
    return m_axes[Polar::AxisAzimuth].visible && qFuzzyCompare(value, std::max(map.s1(), map.s2()));
}
