// The scan packet machine: accepts a packet's header byte by byte, checks the
// packet and hands out its samples as points. It does no I/O; the driver feeds
// it the bytes it reads.
//
// Packet: AA 55, type (0, or 1 = holds the first point of a revolution),
// sample count n, start angle, end angle, check code (all 16-bit little-endian,
// angles with bit 0 set and 1/64 degree above it), then n samples of 2 bytes
// (distance) or 3 bytes (intensity, distance).
//
// The first point of a type-1 packet starts a revolution. When that packet is
// lost, the first packet that has come round to where the revolution began
// starts the next one in its place, so that no revolution runs on into a
// second turn.
#pragma once

#include "DeviceRecords.h"
#include "TurnTracker.h"

#include <cstddef>
#include <cstdint>

namespace kalmero {

class ScanDecoder {
public:
    static constexpr size_t kHeaderSize = 10;
    static constexpr size_t kMaxSamples = 255;
    static constexpr uint8_t kQualityRevolutionStart = 41;
    static constexpr uint8_t kQualityOther = 42;
    static constexpr int kFullCircle = 23040;  // 360 degrees in 1/64 degree

    // Forgets any packet in progress; the next point needs a new packet.
    void reset();

    // 2-byte or 3-byte (intensity) samples; takes effect with the next packet.
    void setIntensityMode(bool on) { intensityPending_ = on; }

    bool needsPacket() const { return !havePacket_; }

    // Sample timing, set when scanning starts: time between two samples and
    // the transfer time of one sample on the line, in nanoseconds.
    void setTiming(uint32_t pointTimeNs, uint32_t transmissionDelayNs);
    uint64_t packetStamp() const { return packetStamp_; }
    uint64_t revolutionStartStamp() const { return revolutionStartStamp_; }

    // Header phase.
    void beginHeader() { headerCount_ = 0; }
    size_t headerBytesAccepted() const { return headerCount_; }
    size_t headerBytesMissing() const { return kHeaderSize - headerCount_; }
    bool headerComplete() const { return headerCount_ == kHeaderSize; }
    void acceptHeaderByte(uint8_t byte);

    // Sample phase: the size of the sample area, its bytes (in any number of
    // pieces), then the final check.
    size_t sampleAreaSize() const { return sampleCount_ * sampleSize_; }
    void acceptSampleBytes(const uint8_t* bytes, size_t size);
    // packetTime: wall-clock time (ns since 1601) just before the header's
    // last bytes were read.
    void finishPacket(uint64_t packetTime);

    // The next point of the current packet, time-stamped; advances.
    node_info nextPoint();

    // Angle correction for a distance in quarter millimetres, in 1/64 degree.
    static int correction(uint16_t distance);

private:
    void rejectHeader(uint8_t byte);
    void computeInterval();
    uint16_t sampleDistance(size_t i) const;
    uint8_t sampleIntensity(size_t i) const;
    void stamp(node_info& node, size_t i);

    uint8_t packet_[kHeaderSize + 3 * kMaxSamples] = {};
    size_t headerCount_ = 0;
    size_t index_ = 0;
    bool havePacket_ = false;
    size_t sampleCount_ = 0;
    size_t sampleSize_ = 2;
    bool intensityPending_ = false;
    uint8_t packetType_ = 0;
    uint16_t startField_ = 0;
    uint16_t endField_ = 0;
    uint16_t checkCode_ = 0;
    int start_ = 0;
    int end_ = 0;
    float interval_ = 0.0f;
    float lastInterval_ = 0.0f;
    uint16_t check_ = 0;
    size_t sampleBytes_ = 0;
    bool passed_ = true;
    // The packet in hand begins a turn whose start packet was lost.
    TurnTracker turns_;
    bool startsTurn_ = false;
    uint64_t packetTime_ = 0;
    uint64_t packetStamp_ = 0;
    uint64_t revolutionStartStamp_ = 0;
    uint32_t pointTimeNs_ = 0;
    uint32_t transmissionDelayNs_ = 0;
};

}  // namespace kalmero
