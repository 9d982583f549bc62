/*
 * Keeps an item's link to its plot in step with the plot's item list, and passes changes of title,
 * order and visibility on, so that the plot drops what it keeps of the old picture.
 */
#include "PolarItem.h"

#include "CanvasTiles.h"
#include "PolarPlot.h"

PolarItem::PolarItem(const QwtText& title) : m_title(title) {}

PolarItem::~PolarItem()
{
    detach();
}

void PolarItem::attach(PolarPlot* plot)
{
    if (plot == m_plot)
        return;
    if (m_plot)
        m_plot->removeItem(this);
    m_plot = plot;
    if (m_plot)
        m_plot->insertItem(this);
}

void PolarItem::setTitle(const QwtText& title)
{
    if (title == m_title)
        return;
    m_title = title;
    itemChanged();
}

void PolarItem::setZ(double z)
{
    if (z == m_z)
        return;
    if (!m_plot) {
        m_z = z;
        return;
    }
    // Re-insert so the plot's list stays ordered by z.
    PolarPlot* plot = m_plot;
    plot->removeItem(this);
    // z may change only while the item is out of the list, because insertItem searches it by z.
    m_z = z;
    plot->insertItem(this);
}

void PolarItem::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    itemChanged();
}

void PolarItem::itemChanged()
{
    if (m_plot)
        m_plot->itemChanged();
}

void PolarItem::markFootprint(const PolarTransform&, const QRectF&, CanvasTiles& tiles) const
{
    tiles.markAll();
}
