/*
 * Scales each node's raw angle and distance, then shifts, wraps and mirrors the azimuth, and in
 * the same pass picks the point nearest the mouse.
 */
#include "ScanConversion.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

bool ScanConversion::accepted(const QVector<node_info>& nodes)
{
    return !nodes.isEmpty() && nodes.size() <= kMaxPoints;
}

double ScanConversion::angleDegrees(const node_info& node)
{
    // The lowest bit is dropped and the rest counts 1/64 degree: 11520 gives 5760, so 90 degrees.
    return (node.angle >> 1) * 0.015625;
}

double ScanConversion::distanceMm(const node_info& node)
{
    // Quarter millimetres: 4000 is 1000 mm.
    return node.distance * 0.25;
}

ScanConversion::Result ScanConversion::convert(const QVector<node_info>& nodes, double angleOffset,
                                               bool clockwise, double mouseAngle)
{
    Result result;
    result.points.resize(nodes.size());
    double tolerance = kMouseTolerance;
    for (int i = 0; i < nodes.size(); ++i) {
        const node_info& node = nodes[i];
        double theta = angleDegrees(node) * kPi / 180 + angleOffset * kPi / 180;
        // One wrap is enough: the offset stays within a turn.
        if (theta > kTwoPi)
            theta -= kTwoPi;
        else if (theta < 0)
            theta += kTwoPi;
        if (!clockwise)
            theta = kTwoPi - theta;
        const double r = distanceMm(node);
        result.points[i] = QPointF(theta, r);

        const double gap = std::fabs(theta - mouseAngle);
        // The tolerance shrinks to the best gap so far, so a later point must be strictly nearer:
        // of gaps 0.008, 0.003 and 0.005 the second wins.
        if (gap < tolerance) {
            tolerance = gap;
            result.found = true;
            result.azimuth = theta;
            result.distance = r;
        }
    }
    return result;
}
