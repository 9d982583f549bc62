#include "ScannerEmulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace emulator {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWallPlusX = 3000.0;   // millimetres
constexpr double kWallMinusX = -5000.0;
constexpr double kWallPlusY = 2000.0;
constexpr double kWallMinusY = -3000.0;
constexpr double kDoorwayFrom = 150.0;  // degrees
constexpr double kDoorwayTo = 165.0;
// Below this a direction component counts as parallel to the walls it would hit.
constexpr double kParallel = 1e-12;

// Distance along a ray with the component c to the wall at position wall, or
// infinity when the ray runs away from it.
double toWall(double c, double wall) {
    if (std::fabs(c) < kParallel || (wall > 0) != (c > 0)) {
        return std::numeric_limits<double>::infinity();
    }
    return wall / c;
}

}  // namespace

uint16_t sceneDistance(double degrees) {
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0) {
        angle += 360.0;
    }
    if (!(angle >= 0.0) || (angle >= kDoorwayFrom && angle < kDoorwayTo)) {
        return 0;  // no echo (or not a number)
    }
    const double radians = angle * kPi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double mm = std::min({toWall(c, kWallPlusX), toWall(c, kWallMinusX), toWall(s, kWallPlusY),
                                toWall(s, kWallMinusY)});
    return static_cast<uint16_t>(std::lround(mm * 4.0));
}

uint8_t sceneIntensity(double degrees) {
    const uint16_t distance = sceneDistance(degrees);
    return distance == 0 ? 0 : static_cast<uint8_t>(255 - distance / 100);
}

}  // namespace emulator
