// The live scan view: each revolution as white dots on a dark-blue polar
// diagram (azimuth 0 to 360 degrees, radius 0 to 16000 mm) with the track ray
// to the point under the mouse, the calibration base line, the readout, rate
// and frequency labels and the logo. Zoom with the wheel or Shift + right
// button, pan a zoomed view with the left button.
#pragma once

#include "PolarPlot.h"

#include <qwt_interval.h>

#include <QMap>
#include <QPointF>
#include <QString>
#include <QVector>

class CalceData;
class LineData;
class PolarCurve;
class PolarGrid;
class QwtLegendLabel;
class QwtTextLabel;
class ScanData;

// Radial scale of the plot, in millimetres.
extern const QwtInterval radialInterval;
// Azimuth scale of the plot, in degrees.
extern const QwtInterval azimuthInterval;

class Plot : public PolarPlot
{
    Q_OBJECT

public:
    // count is the number of points the scan series draws on every replot
    // (a negative count is taken as 0).
    Plot(QWidget* parent, int count);
    ~Plot() override;

public slots:
    void showGrid(bool show);
    // Turns the view a quarter degree counter-clockwise.
    void rotate();
    // Turns the view a quarter degree clockwise.
    void ClockwiseRotate();
    // Reverses the direction in which azimuths grow.
    void mirror();
    // A new revolution (x = azimuth in radians, y = distance in mm), and the
    // point under the mouse for the track ray and the readout (radians, mm).
    void updata(const QVector<QPointF>& data, double angle, double distance);
    void updateRate(const QString& rate);
    // Shows the scan frequency; magnitudes of 1 or less hide the label.
    void setFrequency(double frequency);
    // Distance of the calibration base line from the pole, in mm.
    void baseLine(double hight);
    int getCount();
    // Azimuth under the mouse, in radians.
    double getAngle();

public:
    // Where the revolution shown now is drawn, with the pole, in the plot's
    // own coordinates and within it: what a dialog should leave in sight.
    QRect drawnScanRect() const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void resetReadout();

    PolarGrid* grid = nullptr;
    QMap<QString, PolarCurve*> curves;
    ScanData* scanData = nullptr;
    CalceData* trackData = nullptr;
    LineData* lineData = nullptr;
    QwtTextLabel* readoutLabel = nullptr;
    QwtTextLabel* rateLabel = nullptr;
    QwtTextLabel* frequencyLabel = nullptr;
    int count = 0;
    // Degrees of the azimuth scale; 0 until the mouse first moves over the plot.
    double mouseAzimuth = 0.0;

private:
    QwtLegendLabel* logoLabel = nullptr;
    // The point the readout shows, while its text is the one made for it.
    bool readoutCurrent = false;
    bool readoutHasText = true;
    double readoutAngle = 0.0;
    double readoutDistance = 0.0;

    QwtTextLabel* makeLabel(const QString& objectName, const QString& text, int renderFlags,
                            int pixelSize);
    void createLabels();
    void createLogo();
    // Puts the rate and frequency labels and the logo in their corners of
    // the plot as it is now.
    void placeOverlays();
    void createGrid();
    void createCurves();
};
