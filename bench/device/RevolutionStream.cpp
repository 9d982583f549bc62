/*
 * Builds the bytes of one revolution in the constructor, which cuts the points into packets and
 * lets appendPacket encode each from angle and distance. Those two depend only on the point index
 * and points_, so a caller can recompute the values behind the bytes. Nothing changes bytes_ after
 * construction.
 */
#include "RevolutionStream.h"

#include <cmath>

namespace {

constexpr int kFullCircle = 23040;  // 1/64 degree
constexpr size_t kPointsBeforeZero = 20;
constexpr size_t kMissingEvery = 97;
constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

RevolutionStream::RevolutionStream(size_t points, size_t samplesPerPacket) : points_(points) {
    // samplesPerPacket must be 1 to 255: the loop steps by it and the count travels in one byte.
    // 2047 points at 40 give 51 full packets and a last one of 7.
    for (size_t first = 0; first < points; first += samplesPerPacket) {
        const size_t count = points - first < samplesPerPacket ? points - first : samplesPerPacket;
        appendPacket(first, count);
    }
}

int RevolutionStream::angle(size_t j) const {
    const double step = static_cast<double>(kFullCircle) / points_;
    const double a = kFullCircle - kPointsBeforeZero * step + j * step;
    // Rounding can reach 23040, which the modulo turns into 0. With 2047 points, point 0 lies at
    // 22815 and point 20 at 0.
    return static_cast<int>(std::lround(a)) % kFullCircle;
}

uint16_t RevolutionStream::distance(size_t j) const {
    if (j % kMissingEvery == kMissingEvery - 1) return 0;
    const double theta = 2 * kPi * j / points_;
    // Quarter millimetres: 0.5 m to 2.5 m.
    return static_cast<uint16_t>(6000 + 4000 * std::sin(3 * theta) * std::cos(theta));
}

void RevolutionStream::appendPacket(size_t first, size_t count) {
    const uint8_t type = first == 0 ? 1 : 0;
    const uint16_t startField = static_cast<uint16_t>(angle(first) << 1 | 1);
    const uint16_t endField = static_cast<uint16_t>(angle(first + count - 1) << 1 | 1);
    uint16_t check = 0x55AA ^ startField ^ endField ^ static_cast<uint16_t>(type | count << 8);
    bytes_.push_back(0xAA);
    bytes_.push_back(0x55);
    bytes_.push_back(type);
    bytes_.push_back(static_cast<uint8_t>(count));
    put16(bytes_, startField);
    put16(bytes_, endField);
    const size_t checkAt = bytes_.size();
    put16(bytes_, 0);
    for (size_t j = first; j < first + count; ++j) {
        put16(bytes_, distance(j));
        check ^= distance(j);
    }
    // The check code covers the samples too, so it is complete only now and replaces the zeros
    // reserved after the angles.
    bytes_[checkAt] = static_cast<uint8_t>(check);
    bytes_[checkAt + 1] = static_cast<uint8_t>(check >> 8);
}
