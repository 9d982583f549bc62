/*
 * Decides when each scan packet may leave, with two running clocks in nanoseconds since start():
 * one for the bytes carried, one for the points measured. produce() takes a packet from the
 * stream, holds it in pending_ until it is due, then appends or drops it, and afterPacket() says
 * whether a pause, stop or hang-up follows. nextDeadline() gives the time for the next call.
 * Before start() and after stop(), produce() yields nothing.
 */
#include "ScanStreamer.h"

#include <algorithm>
#include <cmath>

namespace emulator {

namespace {

// A late I/O thread catches up at most this much at once; older arrears are
// forgiven rather than sent as one long burst.
constexpr double kMaxLagNs = 100e6;
// A program that has stopped reading loses packets beyond this many queued
// bytes, as it would at a real receiver, instead of the queue growing without end.
constexpr size_t kMaxBacklog = 16384;

}  // namespace

ScanStreamer::ScanStreamer(StreamControl& control, bool intensity, int samplesPerPacket)
    : control_(control), stream_(intensity, samplesPerPacket) {}

// The sampling rate is not reset, so one set earlier holds for the new stream.
void ScanStreamer::start(Clock::time_point now) {
    stream_.restart();
    active_ = true;
    origin_ = now;
    lineFreeNs_ = 0;
    measuredNs_ = 0;
    pending_.reset();
    packetsSent_ = 0;
    paused_ = false;
}

void ScanStreamer::stop() {
    active_ = false;
    pending_.reset();
}

void ScanStreamer::occupyLine(size_t bytes, const LineStatus& line) {
    if (active_) {
        // This also delays a packet already held in pending_, whose due time is worked out anew on
        // each call.
        lineFreeNs_ += static_cast<double>(bytes) * line.byteTimeNs;
    }
}

void ScanStreamer::setSamplingRate(uint32_t hz) {
    sampleNs_ = hz > 0 ? 1e9 / hz : 0;
}

double ScanStreamer::dueNs(const StreamPacket& packet, const LineStatus& line) const {
    const double carried = lineFreeNs_ + static_cast<double>(packet.bytes.size()) * line.byteTimeNs;
    const double measured = measuredNs_ + static_cast<double>(packet.samples) * sampleNs_;
    // The later limit wins: from equal clocks, 90 bytes at the default byte time take 7.8 ms, but
    // 40 samples at 4000 Hz take 10 ms.
    return sampleNs_ > 0 ? std::max(carried, measured) : carried;
}

double ScanStreamer::nanosSinceOrigin(Clock::time_point time) const {
    return std::chrono::duration<double, std::nano>(time - origin_).count();
}

ScanStreamer::Clock::time_point ScanStreamer::timeAt(double nanos) const {
    // Rounded up, so that a caller waking at this time does not find the packet still a fraction
    // of a nanosecond away.
    return origin_ + std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(nanos)));
}

ScanStreamer::Event ScanStreamer::produce(Clock::time_point now, const LineStatus& line,
                                          uint32_t pointsIfNewRevolution, std::vector<uint8_t>* out) {
    if (!active_) {
        return Event::None;
    }
    const double nowNs = nanosSinceOrigin(now);
    // A clock that lies ahead of now, as during a pause, is left as it is.
    lineFreeNs_ = std::max(lineFreeNs_, nowNs - kMaxLagNs);
    measuredNs_ = std::max(measuredNs_, nowNs - kMaxLagNs);
    const StreamFaults faults = control_.faults();
    uint64_t sent = 0;
    uint64_t dropped = 0;
    uint64_t revolutions = 0;
    uint32_t lastPoints = 0;
    Event event = Event::None;
    while (event == Event::None) {
        if (!pending_) {
            if (nowNs < lineFreeNs_) {
                break;
            }
            pending_ = stream_.next(faults, pointsIfNewRevolution);
        }
        const double due = dueNs(*pending_, line);
        if (due > nowNs) {
            break;
        }
        lineFreeNs_ = lineFreeNs_ + static_cast<double>(pending_->bytes.size()) * line.byteTimeNs;
        measuredNs_ = due;
        // Both clocks have already advanced, and a dropped packet still counts in packetsSent_, so
        // a stalled reader changes neither the pace nor the packet at which a fault strikes.
        if (line.backlog + out->size() > kMaxBacklog) {
            ++dropped;
        } else {
            out->insert(out->end(), pending_->bytes.begin(), pending_->bytes.end());
            ++sent;
        }
        if (pending_->endsRevolution) {
            ++revolutions;
            lastPoints = pending_->revolutionPoints;
        }
        pending_.reset();
        ++packetsSent_;
        event = afterPacket(faults, nowNs);
    }
    if (sent + dropped + revolutions > 0) {
        control_.record(sent, dropped, revolutions, lastPoints);
    }
    return event;
}

ScanStreamer::Event ScanStreamer::afterPacket(const StreamFaults& faults, double nowNs) {
    // Tested before the pause, so the hang-up wins when both are set to the same packet count.
    if (faults.hangUpAfterPackets > 0 && packetsSent_ == static_cast<uint64_t>(faults.hangUpAfterPackets)) {
        stop();
        return Event::HangUp;
    }
    if (!paused_ && faults.pauseAfterPackets > 0 &&
        packetsSent_ == static_cast<uint64_t>(faults.pauseAfterPackets)) {
        paused_ = true;
        if (!faults.resumeAfterPause) {
            stop();
            return Event::StopScanning;
        }
        // With the line free at 20 ms, now at 25 ms and a pause of 50 ms, the line is free again
        // at 75 ms. measuredNs_ follows, or points would count as measured during the pause.
        lineFreeNs_ = std::max(lineFreeNs_, nowNs) + std::max(faults.pauseMs, 0) * 1e6;
        measuredNs_ = std::max(measuredNs_, lineFreeNs_);
    }
    return Event::None;
}

std::optional<ScanStreamer::Clock::time_point> ScanStreamer::nextDeadline(const LineStatus& line) const {
    if (!active_) {
        return std::nullopt;
    }
    if (!pending_) {
        // Nothing is sent at this time yet; it is when produce() will fetch the next packet and
        // learn its due time.
        return timeAt(lineFreeNs_);
    }
    return timeAt(dueNs(*pending_, line));
}

}  // namespace emulator
