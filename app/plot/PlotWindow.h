// The main window's central widget: holds one Plot in a grid layout.
#pragma once

#include <QWidget>

class Plot;
class QGridLayout;

class PlotWindow : public QWidget
{
public:
    // Builds a plot for 2048 points.
    explicit PlotWindow(QWidget* parent = nullptr);
    ~PlotWindow() override;

    // Replaces the plot by a new one built for count points.
    void resetPlot(int count);

    Plot* plot = nullptr;
    QGridLayout* layout = nullptr;
};
