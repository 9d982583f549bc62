// A series of polar points drawn as connected lines and/or symbols.
#pragma once

#include "CanvasTiles.h"
#include "PolarItem.h"
#include "PolarTransform.h"

#include <qwt_point_polar.h>
#include <qwt_series_data.h>

#include <QPen>
#include <QPolygonF>
#include <QVector>

#include <memory>
#include <optional>

class QPainter;
class QPolygonF;
class QwtSymbol;
class SymbolStamp;

class PolarCurve : public PolarItem
{
public:
    enum CurveStyle {
        NoCurve,  // symbols only
        Lines     // a polyline through the samples, symbols on top
    };

    explicit PolarCurve(const QwtText& title = QwtText());
    ~PolarCurve() override;

    // Takes ownership of the series; the previous one is deleted.
    void setData(QwtSeriesData<QwtPointPolar>* data);
    QwtSeriesData<QwtPointPolar>* data() const { return m_data.get(); }
    size_t dataSize() const { return m_data ? m_data->size() : 0; }
    QwtPointPolar sample(size_t i) const { return m_data ? m_data->sample(i) : QwtPointPolar(); }

    void setStyle(CurveStyle style);
    CurveStyle style() const { return m_style; }

    void setPen(const QPen& pen);
    const QPen& pen() const { return m_pen; }

    // Takes ownership of the symbol; null draws no symbols.
    void setSymbol(QwtSymbol* symbol);
    const QwtSymbol* symbol() const { return m_symbol.get(); }

    void draw(QPainter* painter, const PolarTransform& transform,
              const QRectF& canvasRect) const override;
    void markFootprint(const PolarTransform& transform, const QRectF& canvasRect, CanvasTiles& tiles) const override;

private:
    QPolygonF transformed(const PolarTransform& transform) const;
    void markPoints(const QPolygonF& points, CanvasTiles& tiles) const;
    void drawSymbols(QPainter* painter, const QPolygonF& points) const;
    // What is known of the symbol for this painter; null when the painter
    // paints in a way the knowledge does not cover.
    const SymbolStamp* stampFor(const QPainter* painter) const;

    std::unique_ptr<QwtSeriesData<QwtPointPolar>> m_data;
    std::unique_ptr<QwtSymbol> m_symbol;
    CurveStyle m_style = Lines;
    QPen m_pen;
    mutable std::unique_ptr<SymbolStamp> m_stamp;
    // The last series transformed, with the values it came from: a replot
    // finds out where the curve will be and the paint right after draws it.
    // With it, once worked out, the tiles the curve covers on a canvas.
    struct Transformed {
        PolarTransform transform;
        QVector<QwtPointPolar> values;
        QPolygonF points;
        std::optional<CanvasTiles> footprint;
    };
    mutable Transformed m_transformed;
};
