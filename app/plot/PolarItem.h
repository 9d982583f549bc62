// Base of everything drawn on a PolarPlot. Items attached to a plot are drawn
// in ascending z order and deleted by the plot when it is destroyed.
#pragma once

#include <qwt_text.h>

#include <QRectF>

class CanvasTiles;
class PolarPlot;
class PolarTransform;
class QPainter;

class PolarItem
{
public:
    explicit PolarItem(const QwtText& title = QwtText());
    virtual ~PolarItem();

    PolarItem(const PolarItem&) = delete;
    PolarItem& operator=(const PolarItem&) = delete;

    // Attaching to another plot detaches from the current one first; a null
    // plot only detaches.
    void attach(PolarPlot* plot);
    void detach() { attach(nullptr); }
    PolarPlot* plot() const { return m_plot; }

    void setTitle(const QwtText& title);
    const QwtText& title() const { return m_title; }

    void setZ(double z);
    double z() const { return m_z; }

    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    // Draws the item; the painter is clipped to canvasRect and restored after.
    virtual void draw(QPainter* painter, const PolarTransform& transform,
                      const QRectF& canvasRect) const = 0;

    // Pixels the item needs between the canvas border and the plot circle.
    virtual int marginHint() const { return 0; }

    // True when the item draws the same picture until it or the plot changes
    // (nothing it draws changes without itemChanged()); such items below all
    // others are drawn once into the plot's cached background.
    virtual bool isStatic() const { return false; }

    // Marks where on the canvas draw() would paint now, so that a replot can
    // repaint only there and where the item was before. By default: all of it.
    virtual void markFootprint(const PolarTransform& transform, const QRectF& canvasRect, CanvasTiles& tiles) const;

protected:
    // Asks the plot for a replot when it replots automatically.
    void itemChanged();

private:
    friend class PolarPlot;

    PolarPlot* m_plot = nullptr;
    QwtText m_title;
    double m_z = 0.0;
    bool m_visible = true;
};
