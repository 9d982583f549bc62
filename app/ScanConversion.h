// Turns one revolution from the worker into what the scan plot draws, and
// finds the point under the mouse. No widgets: the main window hands the result
// to the plot.
#pragma once

#include "DeviceRecords.h"

#include <QPointF>
#include <QVector>

class ScanConversion
{
public:
    // Revolutions with more points than this are not drawn, saved or timed.
    static constexpr int kMaxPoints = 10000;
    // How close (radians) a point must lie to the mouse azimuth to be read out.
    static constexpr double kMouseTolerance = 0.01;

    struct Result {
        QVector<QPointF> points;  // x = azimuth in radians (0 to 2 pi), y = distance in mm
        bool found = false;       // a point lay within kMouseTolerance of the mouse
        double azimuth = 0;       // of that point; 0 when none was found
        double distance = 0;      // of that point, mm; 0 when none was found
    };

    // A revolution is shown only with 1 to kMaxPoints points.
    static bool accepted(const QVector<node_info>& nodes);

    // The device's angle of a node in degrees, before any offset or mirror.
    static double angleDegrees(const node_info& node);
    // The node's distance in millimetres.
    static double distanceMm(const node_info& node);

    // angleOffset in degrees; a counter-clockwise motor mirrors the azimuth.
    // mouseAngle in radians. Ties keep the earlier point.
    static Result convert(const QVector<node_info>& nodes, double angleOffset, bool clockwise,
                          double mouseAngle);
};
