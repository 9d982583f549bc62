/*
 * Builds the packet sequence of a simulated rotating scanner. next() settles what the coming
 * packet holds and which faults hit it, measure() samples the scene at the packet's angles, and
 * encode() lays out the bytes with their check code. nextPoint_ carries the position from call to
 * call, and its return to 0 is what makes the next call begin a new revolution.
 */
#include "ScanStream.h"

#include <algorithm>
#include <cmath>

namespace emulator {

namespace {

constexpr uint32_t kFullCircle = 23040;  // 360 degrees in 1/64 degree
constexpr uint16_t kCheckSeed = 0x55AA;
constexpr uint16_t kWrongCheck = 0x5A5A;  // XORed in: any non-zero value makes the code wrong
constexpr uint8_t kStrayByte = 0xAA;
constexpr uint8_t kBadType = 2;
constexpr uint32_t kMaxSamples = 255;     // the sample count is one byte

bool isNth(int every, uint64_t index) {
    return every > 0 && index % static_cast<uint64_t>(every) == 0;
}

void appendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Bit 0 is set and the angle sits above it: 23039 becomes 46079, which still fits in 16 bits.
uint16_t angleField(uint16_t angle) {
    return static_cast<uint16_t>(angle << 1 | 1);
}

}  // namespace

ScanStream::ScanStream(bool intensity, int samplesPerPacket)
    : intensity_(intensity),
      samplesPerPacket_(static_cast<uint32_t>(std::clamp(samplesPerPacket, 1, 255))) {}

// The zero angles are kept, so one set before the restart holds for the first revolution.
void ScanStream::restart() {
    revolution_ = 0;
    points_ = 0;
    nextPoint_ = 0;
    dataPackets_ = 0;
    emptyPacketSent_ = false;
}

uint32_t ScanStream::pointsPerRevolution(uint32_t samplingRateHz, uint32_t frequencyX100) {
    const uint64_t frequency = std::max<uint32_t>(frequencyX100, 100);
    // Adding half the divisor rounds to the nearest: 4000 Hz at 600 gives (400000 + 300) / 600 =
    // 667.
    const uint64_t points = (uint64_t{samplingRateHz} * 100 + frequency / 2) / frequency;
    return static_cast<uint32_t>(std::max<uint64_t>(points, 1));
}

StreamPacket ScanStream::next(const StreamFaults& faults, uint32_t pointsIfNewRevolution) {
    // An empty packet at the start leaves nextPoint_ at 0; the flag keeps the call after it from
    // counting the revolution twice.
    if (nextPoint_ == 0 && !emptyPacketSent_) {
        ++revolution_;
        points_ = std::max<uint32_t>(pointsIfNewRevolution, 1);
        zeroAngle_ = nextZeroAngle_ * 0.25;
    }
    const uint64_t index = dataPackets_ + 1;
    StreamPacket packet;
    packet.revolutionPoints = points_;
    if (isNth(faults.emptyPacketEvery, index) && !emptyPacketSent_) {
        // dataPackets_ does not move here, so the next call sees the same index and the flag lets
        // the data packet through.
        emptyPacketSent_ = true;
        const uint16_t angle = angleOfPoint(nextPoint_);
        packet.bytes = encode(0, angle, angle, {}, intensity_);
        return packet;
    }
    emptyPacketSent_ = false;

    const bool startsRevolution = nextPoint_ == 0;
    uint32_t count = samplesPerPacket_;
    if (startsRevolution) {
        count = faults.revolutionStartSamples > 1 ? static_cast<uint32_t>(faults.revolutionStartSamples) : 1;
    }
    // nextPoint_ is below points_ here, so count is at least 1. With one start point, 100 points
    // at 40 per packet split into 1, 40, 40 and 19.
    count = std::min({count, kMaxSamples, points_ - nextPoint_});
    const uint16_t start = angleOfPoint(nextPoint_);
    const uint16_t end = angleOfPoint(nextPoint_ + count - 1);

    uint8_t type = startsRevolution ? 1 : 0;
    if (startsRevolution && faults.missingStartRevolution > 0 &&
        revolution_ == static_cast<uint32_t>(faults.missingStartRevolution)) {
        type = 0;
    }
    // The two packet faults count either every packet or only start packets.
    const bool counted = !faults.faultsOnStartPackets || startsRevolution;
    const uint64_t faultIndex = faults.faultsOnStartPackets ? revolution_ : index;
    if (counted && isNth(faults.badTypeEvery, faultIndex)) {
        type = kBadType;
    }
    if (isNth(faults.strayByteEvery, index)) {
        packet.bytes.push_back(kStrayByte);
    }
    // Encoded apart from packet.bytes, where a stray byte would move the check code away from
    // offsets 8 and 9.
    std::vector<uint8_t> encoded = encode(type, start, end, measure(start, end, count), intensity_);
    if (counted && isNth(faults.badCheckEvery, faultIndex)) {
        encoded[8] ^= static_cast<uint8_t>(kWrongCheck & 0xFF);
        encoded[9] ^= static_cast<uint8_t>(kWrongCheck >> 8);
    }
    packet.bytes.insert(packet.bytes.end(), encoded.begin(), encoded.end());

    packet.samples = count;
    ++dataPackets_;
    nextPoint_ += count;
    if (nextPoint_ >= points_) {
        nextPoint_ = 0;
        packet.endsRevolution = true;
    }
    return packet;
}

uint16_t ScanStream::angleOfPoint(uint32_t point) const {
    const double angle = std::round(static_cast<double>(point) * kFullCircle / points_);
    // The last point can round up to a full circle: point 49999 of 50000 gives 23039.54, rounds to
    // 23040 and is capped at 23039.
    return static_cast<uint16_t>(std::min<double>(angle, kFullCircle - 1));
}

std::vector<ScanStream::Sample> ScanStream::measure(uint16_t start, uint16_t end, uint32_t count) const {
    std::vector<Sample> samples(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A lone sample would divide by zero. Three samples from 0 to 90 lie at 0, 45 and 90.
        const double angle = count == 1 ? start : (start + (end - start) * static_cast<double>(i) / (count - 1));
        const double degrees = angle / 64.0 - zeroAngle_;
        samples[i].distance = sceneDistance(degrees);
        samples[i].intensity = intensity_ ? sceneIntensity(degrees) : 0;
    }
    return samples;
}

std::vector<uint8_t> ScanStream::encode(uint8_t type, uint16_t start, uint16_t end,
                                        const std::vector<Sample>& samples, bool intensity) {
    const uint16_t startField = angleField(start);
    const uint16_t endField = angleField(end);
    const auto count = static_cast<uint8_t>(samples.size());
    // Type and count enter as one word, type in the low byte: type 0 with 40 samples gives 0x2800.
    uint16_t check = kCheckSeed ^ startField ^ endField ^ static_cast<uint16_t>(type | count << 8);
    for (const Sample& sample : samples) {
        check ^= sample.distance;
        if (intensity) {
            check ^= sample.intensity;
        }
    }
    std::vector<uint8_t> bytes{0xAA, 0x55, type, count};
    appendU16(bytes, startField);
    appendU16(bytes, endField);
    appendU16(bytes, check);
    for (const Sample& sample : samples) {
        if (intensity) {
            bytes.push_back(sample.intensity);
        }
        appendU16(bytes, sample.distance);
    }
    return bytes;
}

}  // namespace emulator
