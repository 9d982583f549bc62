// Mapping between polar values (azimuth and radius in scale units) and canvas
// coordinates. A plain value type without widgets, so the geometry of the plot
// can be computed and tested on its own.
#pragma once

#include <qwt_interval.h>
#include <qwt_point_polar.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QPointF>
#include <QRectF>

class PolarTransform
{
public:
    PolarTransform() = default;

    // plotRect is the square around the full radial scale (pole in its centre,
    // the scale's upper bound on its border); origin is the direction, in
    // radians counter-clockwise from "right", where the azimuth scale's
    // lowerBound() lies. The azimuth scale runs through one full turn from
    // there; a scale with lowerBound > upperBound turns clockwise.
    PolarTransform(const QRectF& plotRect, const QwtScaleDiv& azimuthDiv,
                   const QwtScaleDiv& radialDiv, double origin);

    // The square of the full radial scale inside canvasRect: the largest
    // square that leaves margin pixels on every side, centred, then scaled by
    // 1 / zoomFactor and shifted so that zoomPos lies in the canvas centre.
    static QRectF layoutPlotRect(const QRectF& canvasRect, double margin,
                                 const QwtScaleDiv& azimuthDiv, const QwtScaleDiv& radialDiv,
                                 double origin, const QwtPointPolar& zoomPos, double zoomFactor);

    // Same plot rectangle, scales and origin: the same mapping.
    bool operator==(const PolarTransform& other) const;
    bool operator!=(const PolarTransform& other) const { return !(*this == other); }

    QPointF transform(const QwtPointPolar& value) const;
    // Inverse of transform. The azimuth comes back inside the azimuth scale's
    // interval, its maximum excluded; the radius is the radial value at the
    // pixel distance from the pole.
    QwtPointPolar invTransform(const QPointF& pos) const;

    // Transforms n values at once into out (room for n points).
    template <typename Series>
    void transformSeries(const Series& series, size_t n, QPointF* out) const;

    QPointF pole() const { return m_plotRect.center(); }
    // Pixels from the pole to the radial scale's upper bound.
    double radius() const { return 0.5 * m_plotRect.width(); }
    const QRectF& plotRect() const { return m_plotRect; }
    const QwtScaleMap& azimuthMap() const { return m_azimuthMap; }
    const QwtScaleMap& radialMap() const { return m_radialMap; }
    double origin() const { return m_azimuthMap.p1(); }

    // Radial values that fall inside rect, limited to the radial scale.
    QwtInterval visibleRadialInterval(const QRectF& rect) const;

    // Direction in radians (counter-clockwise from "right") of an azimuth value.
    double direction(double azimuth) const { return m_azimuthMap.transform(azimuth); }

private:
    QRectF m_plotRect;
    QwtScaleMap m_azimuthMap;
    QwtScaleMap m_radialMap;
};

// A sample equal to the one before it lands on the same point; a short
// revolution repeats its first point up to the series' size.
template <typename Series>
void PolarTransform::transformSeries(const Series& series, size_t n, QPointF* out) const
{
    QwtPointPolar previous;
    for (size_t i = 0; i < n; ++i) {
        const QwtPointPolar value = series.sample(i);
        const bool repeated = i > 0 && value.azimuth() == previous.azimuth() && value.radius() == previous.radius();
        out[i] = repeated ? out[i - 1] : transform(value);
        previous = value;
    }
}
