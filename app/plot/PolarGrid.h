// Grid and axes of a polar diagram: circles at the radial ticks, rays at the
// azimuth ticks, the azimuth axis around the diagram and up to four radial
// axes from the pole, with labels.
#pragma once

#include "Polar.h"
#include "PolarItem.h"

#include <qwt_scale_div.h>

#include <QFont>
#include <QPen>

class PolarGrid : public PolarItem
{
public:
    enum GridAttribute {
        // Divide the radial values visible on the canvas anew for the radial
        // grid lines and axes, so zooming in gives finer rings.
        AutoScaling = 0x01
    };

    PolarGrid();

    void setGridAttribute(GridAttribute attribute, bool on = true);
    bool testGridAttribute(GridAttribute attribute) const;

    // One pen for all grid lines of both scales and for all axes.
    void setPen(const QPen& pen);

    void setMajorGridPen(int scaleId, const QPen& pen);
    QPen majorGridPen(int scaleId) const;
    void setMinorGridPen(int scaleId, const QPen& pen);
    QPen minorGridPen(int scaleId) const;

    void showGrid(int scaleId, bool show = true);
    bool isGridVisible(int scaleId) const;
    void showMinorGrid(int scaleId, bool show = true);
    bool isMinorGridVisible(int scaleId) const;

    void showAxis(int axisId, bool show = true);
    bool isAxisVisible(int axisId) const;
    void setAxisPen(int axisId, const QPen& pen);
    QPen axisPen(int axisId) const;
    void setAxisFont(int axisId, const QFont& font);
    QFont axisFont(int axisId) const;

    // Division used for the rings and the radial axes on a canvas: with
    // AutoScaling the visible radial values divided like the plot's radial
    // scale, otherwise the plot's radial division itself.
    QwtScaleDiv radialGridDiv(const PolarTransform& transform, const QRectF& canvasRect) const;

    void draw(QPainter* painter, const PolarTransform& transform,
              const QRectF& canvasRect) const override;
    int marginHint() const override;
    bool isStatic() const override { return true; }

private:
    struct GridData {
        bool visible = true;
        bool minorVisible = false;
        QPen majorPen;
        QPen minorPen;
    };
    struct AxisData {
        bool visible = false;
        QPen pen;
        QFont font;
    };

    void drawRings(QPainter* painter, const PolarTransform& transform, const QwtScaleDiv& radialDiv) const;
    void drawRays(QPainter* painter, const PolarTransform& transform) const;
    void drawAzimuthAxis(QPainter* painter, const PolarTransform& transform) const;
    void drawRadialAxis(QPainter* painter, int axisId, const PolarTransform& transform,
                        const QwtScaleDiv& radialDiv) const;
    bool hidesRadialLabel(double value, const PolarTransform& transform) const;

    GridData m_grids[Polar::ScaleCount];
    AxisData m_axes[Polar::AxisCount];
    int m_attributes = AutoScaling;
};
