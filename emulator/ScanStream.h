// The scanner's packet stream as a sequence of packets, one call at a time; no
// timing and no I/O. Layout of a revolution of P points: point j lies at
// round(j x 23040 / P) in 1/64 degree, so angles grow from 0 within every
// revolution whatever the rotation direction. The first packet (type 1) holds
// point 0 alone; packets of type 0 with up to samplesPerPacket points follow.
// Sample i of a packet with n samples lies at
// (start + (end - start) x i / (n - 1)) / 64 degrees and measures the scene there,
// turned by the zero angle: at a zero angle of z degrees, the scene at a - z.
#pragma once

#include "ScannerEmulator.h"

#include <cstdint>
#include <vector>

namespace emulator {

struct StreamPacket {
    std::vector<uint8_t> bytes;   // as sent, stray bytes included
    bool endsRevolution = false;  // the revolution's last point is in it
    uint32_t samples = 0;         // points measured in it
    uint32_t revolutionPoints = 0;
};

class ScanStream {
public:
    ScanStream(bool intensity, int samplesPerPacket);

    // Starts anew at the beginning of a revolution.
    void restart();
    // The zero angle in quarter degrees, from the next revolution on.
    void setZeroAngle(int quarterDegrees) { nextZeroAngle_ = quarterDegrees; }
    // The next packet; pointsIfNewRevolution is used when it starts one.
    StreamPacket next(const StreamFaults& faults, uint32_t pointsIfNewRevolution);

    // Rounded sampling rate / scan frequency; the frequency counts as at least
    // 1 Hz so that a state set by hand cannot divide by zero.
    static uint32_t pointsPerRevolution(uint32_t samplingRateHz, uint32_t frequencyX100);

    struct Sample {
        uint8_t intensity = 0;
        uint16_t distance = 0;
    };
    // Encodes one packet; angles in 1/64 degree (below 23040).
    static std::vector<uint8_t> encode(uint8_t type, uint16_t start, uint16_t end,
                                       const std::vector<Sample>& samples, bool intensity);

private:
    uint16_t angleOfPoint(uint32_t point) const;
    std::vector<Sample> measure(uint16_t start, uint16_t end, uint32_t count) const;

    const bool intensity_;
    const uint32_t samplesPerPacket_;
    uint32_t revolution_ = 0;      // 1-based number of the current revolution
    uint32_t points_ = 0;          // points of the current revolution
    uint32_t nextPoint_ = 0;       // 0 = a revolution starts with the next packet
    uint64_t dataPackets_ = 0;     // packets with samples sent so far
    bool emptyPacketSent_ = false; // the empty packet before the next one went out
    int nextZeroAngle_ = 0;        // quarter degrees
    double zeroAngle_ = 0;         // degrees, of the current revolution
};

}  // namespace emulator
