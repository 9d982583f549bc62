// The bytes of revolutions as the scanner sends them: packets of 2-byte
// samples with start and end angles, the first packet of each revolution of
// type 1 and crossing 0 degrees a few samples in, distances following a
// room-like profile with a few missing measurements, correct check codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RevolutionStream {
public:
    RevolutionStream(size_t points, size_t samplesPerPacket);

    // One whole revolution; sending it repeatedly gives a continuous scan.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t points() const { return points_; }

    // Angle of point j in 1/64 degree, as the device measures it.
    int angle(size_t j) const;
    uint16_t distance(size_t j) const;

private:
    void appendPacket(size_t first, size_t count);

    size_t points_;
    std::vector<uint8_t> bytes_;
};
