// Scanning: the packet reader on top of ScanDecoder, the scan thread with its
// revolution assembly and keep-alives, and the hand-over to the consumer.
#include "KalmeroDriver.h"

#include "AlternateSignalStack.h"
#include "Clock.h"
#include "ExchangeOrderSort.h"
#include "ReplyWatch.h"
#include "Serial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kalmero {

namespace {

constexpr uint8_t kStartScan = 0x60;
constexpr uint8_t kForceScan = 0x61;
constexpr uint32_t kMinScanReplySize = 5;
constexpr size_t kBatchSize = 128;
constexpr uint32_t kBatchTimeoutMs = 2000;
constexpr int kMaxConsecutiveTimeouts = 3;
constexpr int64_t kKeepAliveIntervalMs = 1000;
constexpr uint32_t kEventScanTimeouts = 0xFFFFFFFD;
constexpr uint32_t kDefaultPointTimeNs = 250000;

uint32_t remaining(int64_t start, uint32_t timeout) {
    const int64_t elapsed = getHighResMillis() - start;
    return elapsed >= static_cast<int64_t>(timeout) ? 0 : static_cast<uint32_t>(timeout - elapsed);
}

// The time left of one reading phase. Its first pass has the whole time-out;
// the clock is read again only when a phase needs more than one pass.
class PhaseTimer {
public:
    explicit PhaseTimer(uint32_t timeout) : start_(getHighResMillis()), timeout_(timeout) {}

    // False once more than the time-out has passed since the phase began.
    bool next(uint32_t* left) {
        if (first_) {
            first_ = false;
            *left = timeout_;
            return true;
        }
        const int64_t elapsed = getHighResMillis() - start_;
        if (elapsed > static_cast<int64_t>(timeout_)) return false;
        *left = elapsed >= static_cast<int64_t>(timeout_) ? 0 : static_cast<uint32_t>(timeout_ - elapsed);
        return true;
    }

private:
    const int64_t start_;
    const uint32_t timeout_;
    bool first_ = true;
};

}  // namespace

struct KalmeroDriver::Revolution {
    std::vector<node_info> nodes = std::vector<node_info>(kRevolutionCapacity, node_info{});
    size_t count = 0;
};

unsigned Thread::threadEntry(void* driver) {
    // A crash on this thread, a stack overflow too, still gets its report.
    const AlternateSignalStack signalStack;
    return static_cast<unsigned>(static_cast<KalmeroDriver*>(driver)->scanThreadLoop());
}

// ---------------------------------------------------------------- starting

int KalmeroDriver::startScan(bool force, uint32_t timeout) {
    if (!isConnected) return -2;
    if (scanning) return 0;
    if (commandLock.heldByCurrentThread()) return -2;

    stop();
    startMotor();
    chooseTiming();

    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    int r = sendCommand(force ? kForceScan : kStartScan);
    if (r != 0) return r;
    uint8_t header[7];
    r = readReplyHeader(header, timeout);
    if (r != 0) return r;
    // The reply's payload is left in the stream; the packet search skips it.
    if (header[6] != kReplyScanStart || replySize(header) < kMinScanReplySize) return -2;
    return startScanThread();
}

// Sample spacing by model and sampling rate; the transfer delay is one byte
// time of the line for the models that stamp their samples on sending.
void KalmeroDriver::chooseTiming() {
    const int model = modelCode;
    if ((model == 5 || model == 8) && samplingRateCode < 0) {
        uint8_t code = 0;
        getSamplingRate(&code, kDefaultTimeoutMs);
    }
    const int rate = samplingRateCode;
    uint32_t byteTime = 0;
    {
        std::lock_guard<std::mutex> guard(serialLock);
        if (serial) byteTime = serial->getByteTime();
    }
    uint32_t pointTime = kDefaultPointTimeNs;
    uint32_t delay = 0;
    switch (model) {
    case 1:
    case 9:
        delay = byteTime;
        break;
    case 5:
        pointTime = rate == 1 ? 125000 : rate == 2 ? 111111 : kDefaultPointTimeNs;
        delay = byteTime;
        break;
    case 6:
        pointTime = 200000;
        break;
    case 8:
        pointTime = rate == 1 ? 166666 : kDefaultPointTimeNs;
        delay = byteTime;
        break;
    default:
        break;
    }
    decoder.reset();
    decoder.setTiming(pointTime, delay);
}

int KalmeroDriver::startScanThread() {
    std::lock_guard<std::mutex> guard(scanThreadLock);
    if (scanThread.handle.joinable()) {
        // A thread that ended by itself is joined before a new one starts.
        if (scanThread.handle.get_id() == std::this_thread::get_id()) return -2;
        scanThread.handle.join();
    }
    // A revolution handed over after the consumer's last take belongs to the
    // stream that ended: it must not pass for the first of this one. The
    // caller holds the command lock that guards the buffer.
    revolutionCount = 0;
    dataEvent.reset();
    scanning = true;
    try {
        scanThread.handle = std::thread(scanThread.startRoutine, this);
    } catch (const std::system_error&) {
        scanning = false;
        return -2;
    }
    return 0;
}

int KalmeroDriver::sendHeartbeat() {
    if (!isConnected) return -2;
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    return sendCommand(kStartScan);
}

void KalmeroDriver::setIntensityMode(bool on) {
    intensityMode = on;
}

// ---------------------------------------------------------------- decoding

int KalmeroDriver::decodeNextPoint(node_info* out, uint32_t timeout) {
    if (decoder.needsPacket()) {
        int r = readPacket(timeout);
        if (r != 0) return r;
    }
    *out = decoder.nextPoint();
    return 0;
}

int KalmeroDriver::readPacket(uint32_t timeout) {
    decoder.setIntensityMode(intensityMode);
    uint64_t packetTime = 0;
    int r = readPacketHeader(timeout, &packetTime);
    if (r != 0) return r;
    r = readPacketSamples(timeout);
    if (r != 0) return r;
    decoder.finishPacket(packetTime);
    return 0;
}

int KalmeroDriver::readPacketHeader(uint32_t timeout, uint64_t* packetTime) {
    PhaseTimer timer(timeout);
    ReplyWatch watch;
    uint8_t chunk[ScanDecoder::kHeaderSize];
    decoder.beginHeader();
    while (!decoder.headerComplete()) {
        uint32_t left = 0;
        if (!timer.next(&left)) return -2;
        const size_t missing = decoder.headerBytesMissing();
        int r = waitForData(missing, left, nullptr);
        if (r != 0) return r;
        *packetTime = getCurrentTime();
        if (readBytes(chunk, missing) != 0) return -2;
        for (size_t i = 0; i < missing; ++i) {
            if (awaitingReply) {
                const ReplyWatch::Result seen = watch.feed(chunk[i], decoder.headerBytesAccepted() == 0);
                if (seen.finished) awaitingReply = false;
                if (seen.fire) eventSignal.fire(seen.value);
                if (!seen.passOn) continue;
            }
            decoder.acceptHeaderByte(chunk[i]);
        }
    }
    return 0;
}

int KalmeroDriver::readPacketSamples(uint32_t timeout) {
    PhaseTimer timer(timeout);
    const size_t total = decoder.sampleAreaSize();
    uint8_t buffer[3 * ScanDecoder::kMaxSamples];
    size_t got = 0;
    while (got < total) {
        uint32_t left = 0;
        if (!timer.next(&left)) return -2;
        const size_t missing = total - got;
        int r = waitForData(missing, left, nullptr);
        if (r != 0) return r;
        if (readBytes(buffer, missing) != 0) return -2;
        decoder.acceptSampleBytes(buffer, missing);
        got += missing;
    }
    return 0;
}

int KalmeroDriver::readPoints(node_info* nodes, size_t& count, uint32_t timeout, size_t* decoded) {
    size_t stored = 0;
    if (decoded) *decoded = 0;
    if (!isConnected) {
        count = 0;
        return -2;
    }
    // Only reading a packet takes time, so the time left is looked at when a
    // packet is needed, not for every point of the packet in hand.
    const int64_t start = getHighResMillis();
    uint32_t left = timeout;
    while (stored < count) {
        if (stored > 0 && decoder.needsPacket()) left = remaining(start, timeout);
        if (left == 0) break;
        int r = decodeNextPoint(&nodes[stored], left);
        if (r != 0) return r;
        ++stored;
        if (decoded) *decoded = stored;
    }
    if (count > 0 && stored == count) return 0;
    count = stored;
    return -2;
}

// ---------------------------------------------------------------- scan thread

int KalmeroDriver::scanThreadLoop() {
    Revolution revolution;
    std::vector<node_info> batch(kBatchSize);
    size_t size = kBatchSize;
    readPoints(batch.data(), size, kBatchTimeoutMs);  // settles the stream; dropped
    int64_t lastKeepAlive = getHighResMillis();
    int consecutiveTimeouts = 0;

    while (scanning) {
        size = kBatchSize;
        size_t decoded = 0;
        const int r = readPoints(batch.data(), size, kBatchTimeoutMs, &decoded);
        if (r == 0) {
            consecutiveTimeouts = 0;
            assemble(revolution, batch.data(), size);
        } else if (r == -1) {
            std::fputs("wait scan data timeout\n", stderr);
            std::fflush(stderr);
            // Only what this call decoded: older batch contents would repeat points.
            assemble(revolution, batch.data(), decoded);
            if (++consecutiveTimeouts > kMaxConsecutiveTimeouts) {
                endScanning();
                eventSignal.fire(kEventScanTimeouts);
                consecutiveTimeouts = 0;
            }
        } else {
            std::fputs("exit scanning thread!!\n", stderr);
            std::fflush(stderr);
            endScanning();
            std::function<void()> callback;
            {
                std::lock_guard<std::mutex> guard(callbackLock);
                callback = scanErrorCallback;
            }
            if (callback) callback();
            return -2;
        }
        if (heartbeatEnabled && getHighResMillis() - lastKeepAlive > kKeepAliveIntervalMs) {
            sendHeartbeat();
            setAwaitingReply(true);
            lastKeepAlive = getHighResMillis();
        }
    }
    return 0;
}

// Stops scanning from the scan thread and wakes a waiting consumer with
// nothing to take.
void KalmeroDriver::endScanning() {
    CommandGuard guard(commandLock);
    scanning = false;
    revolutionCount = 0;
    dataEvent.set();
}

void KalmeroDriver::assemble(Revolution& revolution, const node_info* nodes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const node_info& node = nodes[i];
        if (node.quality & 1) {
            if (revolution.count > 0 && (revolution.nodes[0].quality & 1)) handOver(revolution);
            revolution.nodes[0] = node;
            revolution.count = 1;
            continue;
        }
        // An overlong revolution keeps overwriting its spare last slot.
        revolution.nodes[revolution.count] = node;
        if (revolution.count + 1 < kRevolutionCapacity) ++revolution.count;
    }
}

void KalmeroDriver::handOver(const Revolution& revolution) {
    CommandGuard guard(commandLock);
    std::memcpy(revolutionBuffer, revolution.nodes.data(), revolution.count * sizeof(node_info));
    revolutionCount = static_cast<uint32_t>(revolution.count);
    ++revolutionsHandedOver_;
    // Set under the lock, so that a consumer that takes this revolution also
    // clears its wake-up (see takeRevolution).
    dataEvent.set();
}

int KalmeroDriver::takeRevolution(node_info* nodes, size_t& count, uint32_t timeout) {
    if (!dataEvent.wait(timeout)) {
        count = 0;
        return -1;
    }
    CommandGuard guard(commandLock);
    if (!guard.owns()) return -2;
    if (revolutionCount == 0) return -2;  // the scan thread has ended
    const size_t n = std::min<size_t>(count, revolutionCount);
    std::memcpy(nodes, revolutionBuffer, n * sizeof(node_info));
    count = n;
    revolutionCount = 0;
    // A wake-up for the revolution just taken must not report an empty buffer
    // on the next call while scanning goes on.
    dataEvent.reset();
    return 0;
}

// ---------------------------------------------------------------- sorting

namespace {

long double degreesOf(const node_info& node) {
    return (node.angle >> 1) / 64.0L;
}

void setDegrees(node_info& node, long double degrees) {
    node.angle = static_cast<uint16_t>(static_cast<int>(degrees * 64) * 2 + (node.angle & 1));
}

}  // namespace

int KalmeroDriver::sortRevolutionByAngle(node_info* nodes, size_t count) {
    if (count == 0) return -2;
    const long double step = 360.0L / count;
    if (nodes[0].distance == 0) {
        size_t k = 0;
        while (k < count && nodes[k].distance == 0) ++k;
        if (k == count) return -2;
        for (size_t j = k; j-- > 0;) {
            const long double d = degreesOf(nodes[j + 1]) - step;
            setDegrees(nodes[j], d < 0 ? 0 : d);
        }
    }
    const long double first = degreesOf(nodes[0]);
    for (size_t j = 1; j < count; ++j) {
        if (nodes[j].distance != 0) continue;
        long double d = first + j * step;
        if (d > 360) d -= 360;
        setDegrees(nodes[j], d);
    }
    ExchangeOrderSort::sort(nodes, count);
    return 0;
}

}  // namespace kalmero
