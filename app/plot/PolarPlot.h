// A polar diagram widget: an azimuth scale that makes one full turn around the
// pole and a radial scale from the pole outwards, a canvas that draws the
// attached items (grid, curves) over the plot background, and zooming and
// panning of the view.
#pragma once

#include "Polar.h"
#include "PolarTransform.h"

#include <qwt_point_polar.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QFrame>
#include <QList>
#include <QRegion>

#include <memory>

class PolarCanvas;
class PolarItem;
class QPainter;
class QwtScaleEngine;

class PolarPlot : public QFrame
{
    Q_OBJECT

public:
    explicit PolarPlot(QWidget* parent = nullptr);
    ~PolarPlot() override;

    // Fills the canvas behind everything the items draw.
    void setPlotBackground(const QBrush& brush);
    const QBrush& plotBackground() const { return m_background; }

    // With auto replot on, every setter of the plot and of its items replots.
    void setAutoReplot(bool on = true) { m_autoReplot = on; }
    bool autoReplot() const { return m_autoReplot; }

    // Direction of the azimuth scale's lowerBound(), in radians
    // counter-clockwise from "right"; kept in [0, 2*pi).
    void setAzimuthOrigin(double origin);
    double azimuthOrigin() const { return m_origin; }

    // Divides [min, max] with the linear scale engine. A step of 0 lets the
    // engine choose; the step's sign is ignored. min > max gives an inverted
    // division (for the azimuth: a clockwise scale).
    void setScale(int scaleId, double min, double max, double step = 0.0);
    void setScaleMaxMajor(int scaleId, int maxMajor);
    int scaleMaxMajor(int scaleId) const;
    void setScaleMaxMinor(int scaleId, int maxMinor);
    int scaleMaxMinor(int scaleId) const;
    const QwtScaleDiv* scaleDiv(int scaleId) const;
    const QwtScaleEngine* scaleEngine(int scaleId) const;
    // The scale's map for the canvas as it is now (azimuth: radians,
    // radius: pixels from the pole).
    QwtScaleMap scaleMap(int scaleId) const;

    // Shows the area around zoomPos, magnified by 1 / zoomFactor (0 < factor;
    // 1 is the whole diagram).
    void zoom(const QwtPointPolar& zoomPos, double zoomFactor);
    void unzoom();
    QwtPointPolar zoomPos() const { return m_zoomPos; }
    double zoomFactor() const { return m_zoomFactor; }

    PolarCanvas* canvas() { return m_canvas; }
    const PolarCanvas* canvas() const { return m_canvas; }

    // Geometry of the diagram for a canvas of the given size (or the canvas as
    // it is now).
    PolarTransform polarTransform(const QRectF& canvasRect) const;
    PolarTransform polarTransform() const;
    QRectF plotRect() const { return polarTransform().plotRect(); }
    int plotMarginHint() const;

    const QList<PolarItem*>& items() const { return m_items; }

    // Paints background and items into canvasRect: what the canvas shows, and
    // usable on any paint device (images, printers).
    void drawCanvas(QPainter* painter, const QRectF& canvasRect) const;

    // The canvas tells what it has just painted (in its coordinates).
    void canvasPainted(const QRegion& painted);

public slots:
    // Redraws the canvas. The paint is queued, so several replots in one pass
    // of the event loop cost one paint. When only the items' data changed
    // since the canvas was painted, only where they were and are is redrawn.
    virtual void replot();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PolarItem;

    struct ScaleData {
        double min = 0.0;
        double max = 1000.0;
        double step = 0.0;
        int maxMajor = 8;
        int maxMinor = 5;
        QwtScaleDiv div;
        std::unique_ptr<QwtScaleEngine> engine;
    };

    // The background with the static items drawn over it, kept between paints.
    struct BackgroundCache {
        QImage image;
        quint64 generation = 0;
        qreal ratio = 0.0;
        QPainter::RenderHints hints;
    };

    void insertItem(PolarItem* item);
    void removeItem(PolarItem* item);
    void autoRefresh();
    // Something that the background, the static items or the layout depend
    // on has changed: what is kept of them is drawn anew.
    void plotChanged();
    void itemChanged();
    void updateScale(int scaleId);
    static void drawItem(QPainter* painter, const PolarItem* item, const PolarTransform& transform,
                         const QRectF& canvasRect);
    size_t leadingStaticItems() const;
    bool canUseBackgroundCache(const QPainter* painter, const QRectF& canvasRect) const;
    size_t drawBackground(QPainter* painter, const QRectF& canvasRect, const PolarTransform& transform) const;
    bool screenMatches(const QRect& canvasRect) const;
    // Where the items above the kept background paint on a canvas of that size.
    QRegion contentsFootprint(const QRect& canvasRect) const;

    PolarCanvas* m_canvas = nullptr;
    QBrush m_background;
    bool m_autoReplot = false;
    double m_origin = 0.0;
    QwtPointPolar m_zoomPos;
    double m_zoomFactor = 1.0;
    ScaleData m_scales[Polar::ScaleCount];
    QList<PolarItem*> m_items;
    quint64 m_generation = 1;
    mutable quint64 m_marginGeneration = 0;
    mutable int m_margin = 0;
    mutable BackgroundCache m_backgroundCache;

    // What the canvas shows: known after a paint of the whole canvas, for the
    // generation and size it was painted with; m_onScreen holds (at least)
    // where the items above the background are on it.
    bool m_screenKnown = false;
    quint64 m_screenGeneration = 0;
    QSize m_screenSize;
    QRegion m_onScreen;
    // Where those items paint now, as the last replot found.
    QRegion m_contentsFootprint;
    quint64 m_footprintGeneration = 0;
    QSize m_footprintSize;
};
