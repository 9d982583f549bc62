// Identifiers shared by the polar plot layer: the two scales and the five
// axes a polar grid can draw.
#pragma once

namespace Polar {

enum Scale {
    Azimuth = 0,
    Radius = 1,
    ScaleCount
};

// The azimuth axis is the outer circle; the other four are radial axes that
// leave the pole towards the canvas side they are named after.
enum Axis {
    AxisAzimuth = 0,
    AxisLeft,
    AxisRight,
    AxisTop,
    AxisBottom,
    AxisCount
};

inline bool isValidScale(int scaleId) { return scaleId >= 0 && scaleId < ScaleCount; }
inline bool isValidAxis(int axisId) { return axisId >= 0 && axisId < AxisCount; }

}  // namespace Polar
