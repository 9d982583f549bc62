// libFuzzer target: arbitrary bytes as the serial stream of a scanning device,
// read by the real driver through a pseudo-terminal.
//
// Input layout:
//   byte 0   control: bit 0 = a command reply is awaited (reply watch on),
//            bit 1 = 3-byte samples, bit 2 = read through readPoints instead
//            of decodeNextPoint, bits 3-7 = readPoints batch size - 1
//   byte 1   split: the first (rest * split / 255) bytes of the rest go to the
//            packet decoder, the others to the reply-header search
//   rest     the stream
//
// Checked beyond the sanitizers: every point has bit 0 of its angle field set;
// with 2-byte samples the quality is 41 or 42; the reply watch reports at most
// one reply per awaited reply and only while one is awaited; a found reply
// header starts with A5 5A; a revolution the sort accepts comes out in angle
// order, and the sort refuses only a revolution without any distance.
#include "KalmeroDriver.h"
#include "PtyPair.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kControlBytes = 2;
// Far above the points a 3 KiB stream can hold; only guards against a loop
// that would not end.
constexpr size_t kMaxCalls = 1u << 20;
constexpr uint32_t kDeliveryTimeoutMs = 2000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "scan_fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

class Rig {
public:
    Rig() {
        std::string error;
        if (!pty_.open(&error)) fail(error.c_str());
        if (driver_.connect(pty_.portPath().c_str(), 230400, false) != 0) fail("connect failed");
        driver_.eventSignal.connect([this](unsigned int) {
            ++fired_;
            check(!driver_.isAwaitingReply(), "a reply was reported while the watch stayed on");
        });
    }

    void run(const uint8_t* data, size_t size) {
        if (size < kControlBytes) return;
        const uint8_t control = data[0];
        const size_t rest = size - kControlBytes;
        const size_t toDecoder = rest * data[1] / 255;
        const uint8_t* stream = data + kControlBytes;

        decode(stream, toDecoder, control);
        searchReplies(stream + toDecoder, rest - toDecoder);
    }

private:
    // Puts the bytes into the line and waits until the driver's side holds all
    // of them, so that a zero time-out sees the whole input every run.
    void deliver(const uint8_t* bytes, size_t size) {
        if (!pty_.writeAll(bytes, size)) fail("writing to the pty master failed");
        size_t available = 0;
        if (driver_.waitForData(size, kDeliveryTimeoutMs, &available) != 0 || available != size)
            fail("the pty did not deliver the input intact");
    }

    // Whatever this input left unread must not reach the next one.
    void drain() {
        uint8_t sink[4096];
        size_t available = 0;
        while (driver_.waitForData(1, 0, &available) == 0) {
            if (driver_.readBytes(sink, std::min(available, sizeof sink)) != 0) fail("drain read failed");
        }
    }

    bool bytesLeft() {
        size_t available = 0;
        return driver_.waitForData(1, 0, &available) == 0;
    }

    void decode(const uint8_t* stream, size_t size, uint8_t control) {
        const bool watch = control & 1;
        const bool intensity = control & 2;
        const bool batched = control & 4;
        const size_t batchSize = (control >> 3) + 1u;

        driver_.setIntensityMode(intensity);
        driver_.setAwaitingReply(watch);
        fired_ = 0;
        points_.clear();
        if (size > 0) deliver(stream, size);

        std::vector<node_info> batch(batchSize);
        for (size_t calls = 0; calls < kMaxCalls; ++calls) {
            size_t got = 0;
            int r;
            if (batched) {
                size_t count = batchSize;
                // 1 ms: readPoints treats a zero time limit as already used up.
                r = driver_.readPoints(batch.data(), count, 1, &got);
                check(r != 0 || got == batchSize, "readPoints reported success short of its count");
                check(got <= batchSize, "readPoints stored more than asked");
            } else {
                r = driver_.decodeNextPoint(batch.data(), 0);
                got = r == 0 ? 1 : 0;
            }
            for (size_t i = 0; i < got; ++i) checkPoint(batch[i], intensity);
            if (r == -1) break;
            // -2 may only mean that the millisecond counter moved on.
            if (r == -2 && !bytesLeft()) break;
        }
        check(fired_ <= (watch ? 1u : 0u), "the reply watch reported more replies than were awaited");
        drain();
        driver_.setAwaitingReply(false);
        sortRevolution();
    }

    void checkPoint(const node_info& point, bool intensity) {
        check((point.angle & 1) != 0, "angle field without bit 0");
        if (!intensity)
            check(point.quality == 41 || point.quality == 42, "unexpected quality with 2-byte samples");
        if (points_.size() < kalmero::KalmeroDriver::kRevolutionCapacity) points_.push_back(point);
    }

    void sortRevolution() {
        const bool anyDistance =
            std::any_of(points_.begin(), points_.end(), [](const node_info& n) { return n.distance != 0; });
        const int r = kalmero::KalmeroDriver::sortRevolutionByAngle(points_.data(), points_.size());
        if (r != 0) {
            check(!anyDistance, "sort refused a revolution with distances");
            return;
        }
        for (size_t i = 1; i < points_.size(); ++i)
            check(points_[i - 1].angle <= points_[i].angle, "sorted revolution out of order");
    }

    void searchReplies(const uint8_t* stream, size_t size) {
        if (size > 0) deliver(stream, size);
        for (size_t calls = 0; calls < kMaxCalls; ++calls) {
            uint8_t header[7] = {};
            const int r = driver_.readReplyHeader(header, 0);
            if (r == 0) {
                check(header[0] == 0xA5 && header[1] == 0x5A, "reply header without A5 5A");
                continue;
            }
            if (r == -1) break;
            if (r == -2 && !bytesLeft()) break;
        }
        drain();
    }

    PtyPair pty_;
    kalmero::KalmeroDriver driver_;
    unsigned fired_ = 0;
    std::vector<node_info> points_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    rig.run(data, size);
    return 0;
}
