/*
 * Keeps one Plot in a grid layout and swaps it for a new one when the point count changes.
 */
#include "PlotWindow.h"

#include "Plot.h"

#include <QGridLayout>

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent)
{
    plot = new Plot(this, 2048);
    layout = new QGridLayout(this);
    layout->addWidget(plot);
}

PlotWindow::~PlotWindow()
{
    delete plot;
    plot = nullptr;
}

void PlotWindow::resetPlot(int count)
{
    if (plot) {
        layout->removeWidget(plot);
        // Pointers to the old plot dangle from here.
        delete plot;
        plot = nullptr;
    }
    plot = new Plot(this, count);
    layout->addWidget(plot);
}
