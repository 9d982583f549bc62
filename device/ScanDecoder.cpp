#include "ScanDecoder.h"

#include <cmath>
#include <cstring>

namespace kalmero {

namespace {

constexpr uint8_t kSync1 = 0xAA;
constexpr uint8_t kSync2 = 0x55;
constexpr uint16_t kCheckSeed = 0x55AA;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The angle correction (1/64 degree) for each distance in whole millimetres,
// in extended precision and truncated toward zero. Distances below 1 mm are
// not corrected.
class CorrectionTable {
public:
    static constexpr size_t kMillimetres = 65536 >> 2;

    CorrectionTable() {
        table_[0] = 0;
        for (size_t mm = 1; mm < kMillimetres; ++mm) {
            const long double d = static_cast<long double>(mm);
            table_[mm] = static_cast<int16_t>(std::atan(((155.3L - d) * 21.8L / 155.3L) / d) * 3666.93L);
        }
    }

    int of(uint16_t distance) const { return distance < 4 ? 0 : table_[distance >> 2]; }

private:
    int16_t table_[kMillimetres];
};

}  // namespace

void ScanDecoder::reset() {
    headerCount_ = 0;
    index_ = 0;
    havePacket_ = false;
    packetStamp_ = 0;
    revolutionStartStamp_ = 0;
    sampleCount_ = 0;
    interval_ = 0.0f;
    lastInterval_ = 0.0f;
    passed_ = true;
    turns_.reset();
    startsTurn_ = false;
}

void ScanDecoder::acceptHeaderByte(uint8_t byte) {
    switch (headerCount_) {
    case 0:
        if (byte != kSync1) return;
        break;
    case 1:
        check_ = kCheckSeed;
        if (byte != kSync2) return rejectHeader(byte);
        break;
    case 2:
        if (byte > 1) return rejectHeader(byte);
        packetType_ = byte;
        break;
    case 3:
        // The device never announces an empty packet; treat it as a bad header.
        if (byte == 0) return rejectHeader(byte);
        sampleCount_ = byte;
        break;
    case 4:
    case 6:
        if ((byte & 1) == 0) return rejectHeader(byte);
        break;
    case 5:
        startField_ = static_cast<uint16_t>(packet_[4] | byte << 8);
        check_ ^= startField_;
        start_ = startField_ >> 1;
        break;
    case 7:
        endField_ = static_cast<uint16_t>(packet_[6] | byte << 8);
        end_ = endField_ >> 1;
        computeInterval();
        break;
    case 9:
        checkCode_ = static_cast<uint16_t>(packet_[8] | byte << 8);
        break;
    default:
        break;
    }
    packet_[headerCount_++] = byte;
    if (headerCount_ == kHeaderSize) {
        sampleSize_ = intensityPending_ ? 3 : 2;
        sampleBytes_ = 0;
    }
}

// A stray byte in front of a packet breaks the match it started, but the
// packet's own header may already be among the bytes taken so far, or be the
// byte that broke it: they are searched again from the second one on, so that
// only bytes that cannot begin a header are lost.
void ScanDecoder::rejectHeader(uint8_t byte) {
    uint8_t pending[kHeaderSize];
    size_t count = 0;
    for (size_t i = 1; i < headerCount_; ++i) pending[count++] = packet_[i];
    pending[count++] = byte;
    headerCount_ = 0;
    for (size_t i = 0; i < count; ++i) acceptHeaderByte(pending[i]);
}

void ScanDecoder::computeInterval() {
    const long double n = static_cast<long double>(sampleCount_);
    if (sampleCount_ == 1) {
        interval_ = 0.0f;
        return;
    }
    long double span;
    if (end_ >= start_) {
        span = end_ - start_;
    } else if (start_ > 17280 && end_ < 5760) {
        span = end_ + kFullCircle - start_;  // the packet crosses 0 degrees
    } else {
        interval_ = lastInterval_;
        return;
    }
    interval_ = static_cast<float>(span / (n - 1));
    lastInterval_ = interval_;
}

void ScanDecoder::acceptSampleBytes(const uint8_t* bytes, size_t size) {
    const size_t room = sampleAreaSize() - sampleBytes_;
    if (size > room) size = room;
    std::memcpy(packet_ + kHeaderSize + sampleBytes_, bytes, size);
    sampleBytes_ += size;
}

void ScanDecoder::setTiming(uint32_t pointTimeNs, uint32_t transmissionDelayNs) {
    pointTimeNs_ = pointTimeNs;
    transmissionDelayNs_ = transmissionDelayNs;
}

void ScanDecoder::finishPacket(uint64_t packetTime) {
    uint16_t check = check_;
    const uint8_t* samples = packet_ + kHeaderSize;
    for (size_t i = 0; i < sampleCount_; ++i) {
        const uint8_t* s = samples + i * sampleSize_;
        if (sampleSize_ == 3) check ^= s[0];
        check ^= le16(s + sampleSize_ - 2);
    }
    check ^= static_cast<uint16_t>(packetType_ | sampleCount_ << 8);
    check ^= endField_;
    passed_ = check == checkCode_;
    // A damaged packet's angles are not to be trusted.
    startsTurn_ = passed_ && turns_.startsTurn(packetType_ != 0, start_, end_, packetTime);
    packetTime_ = packetTime;
    index_ = 0;
    havePacket_ = true;
}

uint16_t ScanDecoder::sampleDistance(size_t i) const {
    return le16(packet_ + kHeaderSize + i * sampleSize_ + sampleSize_ - 2);
}

uint8_t ScanDecoder::sampleIntensity(size_t i) const {
    return packet_[kHeaderSize + i * sampleSize_];
}

int ScanDecoder::correction(uint16_t distance) {
    // Worked out once for every whole millimetre: a long-double atan per point
    // was the costliest step of decoding.
    static const CorrectionTable table;
    return table.of(distance);
}

// Samples are taken at equal intervals and the last one just before the packet
// went out; no point is stamped earlier than the start of its revolution.
void ScanDecoder::stamp(node_info& node, size_t i) {
    const uint64_t n = sampleCount_;
    if (i == 0) packetStamp_ = packetTime_;
    const uint64_t sent = packetStamp_ - uint64_t{transmissionDelayNs_} * n;
    const uint64_t t = sent - (n - 1 - i) * uint64_t{pointTimeNs_};
    if (node.quality & 1) revolutionStartStamp_ = sent - (n - 1) * uint64_t{pointTimeNs_};
    node.stamp = t > revolutionStartStamp_ ? t : revolutionStartStamp_;
}

node_info ScanDecoder::nextPoint() {
    const size_t i = index_;
    node_info node{};
    const bool first = i == 0 && (packetType_ != 0 || startsTurn_);
    if (passed_) {
        node.distance = sampleDistance(i);
        // Only the packet's first point starts the revolution (also when the
        // packet stands in for a lost start packet). With 3-byte
        // samples the quality byte carries the intensity, with bit 0 given over
        // to the revolution-start mark.
        if (sampleSize_ == 3) {
            node.quality = static_cast<uint8_t>((sampleIntensity(i) & 0xFE) | (first ? 1 : 0));
        } else {
            node.quality = first ? kQualityRevolutionStart : kQualityOther;
        }
        long double a = (start_ + static_cast<long double>(i) * interval_) + correction(node.distance);
        if (a < 0) {
            a += kFullCircle;
        } else if (a > kFullCircle) {
            a -= kFullCircle;
        }
        node.angle = static_cast<uint16_t>(static_cast<int>(a) * 2 + 1);
    } else {
        node.quality = kQualityOther;
        node.angle = 1;
        node.distance = 0;
    }
    stamp(node, i);
    index_ = i + 1;
    if (index_ == sampleCount_) {
        index_ = 0;
        havePacket_ = false;
    }
    return node;
}

}  // namespace kalmero
