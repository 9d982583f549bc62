/*
 * Computes where the polar diagram lies on the canvas and maps values to pixels and back. Each
 * scale has a linear map: azimuth values to directions over one turn, radial values to pixel
 * distances from the pole. layoutPlotRect() finds the square first; the constructor then builds
 * the maps from it, and transform() and invTransform() pass through both maps.
 */
#include "PolarTransform.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

// A scale from 0 to 360 with origin pi/2 puts 90 at pi; bounds of 360 and 0 put 270 there, a
// quarter turn on.
QwtScaleMap azimuthMapFor(const QwtScaleDiv& div, double origin)
{
    QwtScaleMap map;
    map.setScaleInterval(div.lowerBound(), div.upperBound());
    map.setPaintInterval(origin, origin + kTwoPi);
    return map;
}

QwtScaleMap radialMapFor(const QwtScaleDiv& div, double pixelRadius)
{
    QwtScaleMap map;
    map.setScaleInterval(div.lowerBound(), div.upperBound());
    map.setPaintInterval(0.0, pixelRadius);
    return map;
}

// Offset from the pole, in pixels, of a polar value on a circle of the given
// pixel radius.
QPointF offsetFromPole(double direction, double pixels)
{
    // Canvas y grows downwards, so the sine is negated to turn counter-clockwise.
    return QPointF(pixels * std::cos(direction), -pixels * std::sin(direction));
}

double distanceToRect(const QPointF& p, const QRectF& r)
{
    // Each distance is 0 while the point lies between the two edges, so a point inside the
    // rectangle gives 0.
    const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
    const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}

}  // namespace

PolarTransform::PolarTransform(const QRectF& plotRect, const QwtScaleDiv& azimuthDiv,
                               const QwtScaleDiv& radialDiv, double origin)
    : m_plotRect(plotRect),
      m_azimuthMap(azimuthMapFor(azimuthDiv, origin)),
      m_radialMap(radialMapFor(radialDiv, 0.5 * plotRect.width()))
{
}

QRectF PolarTransform::layoutPlotRect(const QRectF& canvasRect, double margin,
                                      const QwtScaleDiv& azimuthDiv, const QwtScaleDiv& radialDiv,
                                      double origin, const QwtPointPolar& zoomPos,
                                      double zoomFactor)
{
    const double side = std::max(0.0, std::min(canvasRect.width(), canvasRect.height()) - 2.0 * margin);
    const double factor = zoomFactor > 0.0 ? zoomFactor : 1.0;
    // A canvas of 400 by 300 with margin 20 leaves a side of 260; zoom factor 0.5 makes the radius
    // 260 instead of 130.
    const double pixelRadius = 0.5 * side / factor;

    const QwtScaleMap azimuthMap = azimuthMapFor(azimuthDiv, origin);
    const QwtScaleMap radialMap = radialMapFor(radialDiv, pixelRadius);
    const QPointF zoomOffset = offsetFromPole(azimuthMap.transform(zoomPos.azimuth()),
                                              radialMap.transform(zoomPos.radius()));
    const QPointF pole = canvasRect.center() - zoomOffset;
    return QRectF(pole.x() - pixelRadius, pole.y() - pixelRadius, 2.0 * pixelRadius,
                  2.0 * pixelRadius);
}

namespace {

bool sameMap(const QwtScaleMap& a, const QwtScaleMap& b)
{
    return a.s1() == b.s1() && a.s2() == b.s2() && a.p1() == b.p1() && a.p2() == b.p2()
           && (a.transformation() == nullptr) == (b.transformation() == nullptr);
}

}  // namespace

bool PolarTransform::operator==(const PolarTransform& other) const
{
    // Exactly, not QRectF's fuzzy equality: results are reused on it.
    const QRectF& a = m_plotRect;
    const QRectF& b = other.m_plotRect;
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height()
           && sameMap(m_azimuthMap, other.m_azimuthMap)
           && sameMap(m_radialMap, other.m_radialMap);
}

QPointF PolarTransform::transform(const QwtPointPolar& value) const
{
    const double direction = m_azimuthMap.transform(value.azimuth());
    const double pixels = m_radialMap.transform(value.radius());
    return pole() + offsetFromPole(direction, pixels);
}

QwtPointPolar PolarTransform::invTransform(const QPointF& pos) const
{
    const QPointF d = pos - pole();
    const double pixels = std::hypot(d.x(), d.y());

    // Bring the direction into the one turn that the azimuth map covers.
    double direction = std::atan2(-d.y(), d.x());
    // With origin pi/2, a point to the right has direction 0: the remainder -pi/2 becomes 3*pi/2
    // and the direction 2*pi, which a scale from 0 to 360 reads as 270.
    double turn = std::fmod(direction - origin(), kTwoPi);
    if (turn < 0.0)
        turn += kTwoPi;
    direction = origin() + turn;

    double azimuth = m_azimuthMap.invTransform(direction);
    const double lo = std::min(m_azimuthMap.s1(), m_azimuthMap.s2());
    const double hi = std::max(m_azimuthMap.s1(), m_azimuthMap.s2());
    // Rounding or a clockwise scale can put the result on the upper end, which is the same ray as
    // the lower one: 360 becomes 0.
    if (azimuth >= hi)
        azimuth -= hi - lo;
    if (azimuth < lo)
        azimuth = lo;

    return QwtPointPolar(azimuth, m_radialMap.invTransform(pixels));
}

QwtInterval PolarTransform::visibleRadialInterval(const QRectF& rect) const
{
    const QPointF p = pole();
    const double nearest = distanceToRect(p, rect);
    double farthest = 0.0;
    for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
        farthest = std::max(farthest, std::hypot(corner.x() - p.x(), corner.y() - p.y()));

    const QwtInterval scale = QwtInterval(m_radialMap.s1(), m_radialMap.s2()).normalized();
    // A map onto zero pixels cannot be inverted, so the whole scale counts as visible.
    if (radius() <= 0.0)
        return scale;
    const QwtInterval seen = QwtInterval(m_radialMap.invTransform(nearest),
                                         m_radialMap.invTransform(farthest)).normalized();
    // With a scale from 0 to 50 on 100 pixels, a corner 140 pixels away reads 70 and is cut to 50.
    return seen.intersect(scale);
}
