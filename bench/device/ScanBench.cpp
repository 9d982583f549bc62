// Speed of the scan path.
//   BM_DecodeFromPty          the real driver decoding a pty stream written as
//                             fast as the line takes it; goal: at least 100
//                             times the 9000 points/s of the fastest model
//                             (x_fastest_model >= 100).
//   BM_SortNearlySorted       sortRevolutionByAngle on 2047 points in the
//                             order the device sends them (one wrap past 0
//                             degrees, a few adjacent swaps, a few missing
//                             distances); CPU time per revolution.
//   BM_SortDecodedRevolution  the same on a revolution decoded from packets,
//                             with the distance-dependent angle correction.
//   BM_SortShuffled, BM_SortReversed, BM_SortEqualAngles, BM_SortEqualAmongSmaller
//                             the same 2047 points shuffled, in falling order,
//                             all at one angle, and every other point at one
//                             angle with the rest shuffled below it.
//                             Goal for every order: at most 0.1 ms
//                             (x_goal = 0.1 ms / time per sort >= 1).
//   BM_ScanThreadHandOver     the whole path: a device stand-in answers the
//                             start command and sends revolutions, the scan
//                             thread decodes and assembles them, the consumer
//                             takes and sorts each one. Time = the consumer's
//                             CPU per revolution (take + sort);
//                             scan_thread_cpu_us_per_rev = decoding from the
//                             pty and assembly; driver_cpu_us_per_rev = both.
// Goal for the revolution: well under 1 ms of CPU.
#include "KalmeroDriver.h"
#include "PtyPair.h"
#include "RevolutionStream.h"
#include "ScanDecoder.h"
#include "ScanResponder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr size_t kRevolutionPoints = 2047;
constexpr size_t kSamplesPerPacket = 40;
constexpr size_t kBatchSize = 128;
constexpr uint32_t kBatchTimeoutMs = 2000;
constexpr uint32_t kLinkBaud = 230400;
constexpr double kFastestModelPointsPerSecond = 9000;
constexpr size_t kSwapEvery = 150;
constexpr auto kFinishTimeout = std::chrono::seconds(5);
constexpr double kSortGoalSeconds = 100e-6;

int64_t cpuNanos(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

const RevolutionStream& revolutionStream() {
    static const RevolutionStream stream(kRevolutionPoints, kSamplesPerPacket);
    return stream;
}

bool connectDriver(benchmark::State& state, PtyPair& pty, kalmero::KalmeroDriver& driver) {
    std::string error;
    if (!pty.open(&error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    if (driver.connect(pty.portPath().c_str(), kLinkBaud, false) != 0) {
        state.SkipWithError("connect failed");
        return false;
    }
    return true;
}

void BM_DecodeFromPty(benchmark::State& state) {
    PtyPair pty;
    kalmero::KalmeroDriver driver;
    if (!connectDriver(state, pty, driver)) return;

    const std::vector<uint8_t>& bytes = revolutionStream().bytes();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (pty.writeAll(bytes.data(), bytes.size(), stop)) {
        }
    });

    std::vector<node_info> batch(kBatchSize);
    size_t points = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    const int64_t cpuStart = cpuNanos(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        size_t count = kBatchSize;
        if (driver.readPoints(batch.data(), count, kBatchTimeoutMs) != 0) {
            state.SkipWithError("readPoints failed");
            break;
        }
        points += count;
    }
    const int64_t cpu = cpuNanos(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    stop = true;
    writer.join();

    state.SetItemsProcessed(static_cast<int64_t>(points));
    state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
    if (wall.count() > 0) state.counters["x_fastest_model"] = points / wall.count() / kFastestModelPointsPerSecond;
    if (points > 0) state.counters["reader_cpu_ns_per_point"] = static_cast<double>(cpu) / points;
}
BENCHMARK(BM_DecodeFromPty)->UseRealTime()->MinTime(2.0);

// As the device sends them: increasing angles that pass 0 degrees once, near
// the start; a few neighbours swapped; every 97th distance missing.
std::vector<node_info> nearlySortedRevolution() {
    const RevolutionStream& layout = revolutionStream();
    std::vector<node_info> nodes(layout.points());
    for (size_t j = 0; j < nodes.size(); ++j) {
        nodes[j].quality = j == 0 ? kalmero::ScanDecoder::kQualityRevolutionStart : kalmero::ScanDecoder::kQualityOther;
        nodes[j].angle = static_cast<uint16_t>(layout.angle(j) << 1 | 1);
        nodes[j].distance = layout.distance(j);
        nodes[j].stamp = j;
    }
    for (size_t j = kSwapEvery; j + 1 < nodes.size(); j += kSwapEvery) std::swap(nodes[j], nodes[j + 1]);
    return nodes;
}

// One revolution through the packet machine, as the driver would hand it out.
std::vector<node_info> decodedRevolution() {
    const std::vector<uint8_t>& bytes = revolutionStream().bytes();
    kalmero::ScanDecoder decoder;
    std::vector<node_info> nodes;
    size_t pos = 0;
    while (pos < bytes.size()) {
        decoder.beginHeader();
        while (!decoder.headerComplete() && pos < bytes.size()) decoder.acceptHeaderByte(bytes[pos++]);
        const size_t area = decoder.sampleAreaSize();
        if (!decoder.headerComplete() || bytes.size() - pos < area) break;
        decoder.acceptSampleBytes(bytes.data() + pos, area);
        pos += area;
        decoder.finishPacket(0);
        do {
            nodes.push_back(decoder.nextPoint());
        } while (!decoder.needsPacket());
    }
    return nodes;
}

void sortBenchmark(benchmark::State& state, const std::vector<node_info>& revolution) {
    std::vector<node_info> work;
    int64_t total = 0;
    int64_t sorts = 0;
    for (auto _ : state) {
        work = revolution;
        const int64_t start = cpuNanos(CLOCK_THREAD_CPUTIME_ID);
        const int r = kalmero::KalmeroDriver::sortRevolutionByAngle(work.data(), work.size());
        const int64_t used = cpuNanos(CLOCK_THREAD_CPUTIME_ID) - start;
        if (r != 0) {
            state.SkipWithError("sortRevolutionByAngle failed");
            break;
        }
        state.SetIterationTime(used * 1e-9);
        total += used;
        ++sorts;
    }
    state.counters["points"] = static_cast<double>(revolution.size());
    if (total > 0) state.counters["x_goal"] = kSortGoalSeconds / (total * 1e-9 / sorts);
}

void BM_SortNearlySorted(benchmark::State& state) {
    sortBenchmark(state, nearlySortedRevolution());
}
BENCHMARK(BM_SortNearlySorted)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SortDecodedRevolution(benchmark::State& state) {
    const std::vector<node_info> revolution = decodedRevolution();
    if (revolution.size() != kRevolutionPoints) {
        state.SkipWithError("the stream did not decode into one revolution");
        return;
    }
    sortBenchmark(state, revolution);
}
BENCHMARK(BM_SortDecodedRevolution)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The device's revolution rearranged; angles and distances stay the device's.
std::vector<node_info> rearranged(void (*arrange)(std::vector<node_info>&)) {
    std::vector<node_info> nodes = nearlySortedRevolution();
    for (node_info& node : nodes) {
        if (node.distance == 0) node.distance = 1;  // so that only the order is tested
    }
    arrange(nodes);
    return nodes;
}

void BM_SortShuffled(benchmark::State& state) {
    sortBenchmark(state, rearranged([](std::vector<node_info>& nodes) {
        std::mt19937 rng(1);
        std::shuffle(nodes.begin(), nodes.end(), rng);
    }));
}
BENCHMARK(BM_SortShuffled)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SortReversed(benchmark::State& state) {
    sortBenchmark(state, rearranged([](std::vector<node_info>& nodes) {
        std::sort(nodes.begin(), nodes.end(),
                  [](const node_info& a, const node_info& b) { return a.angle > b.angle; });
    }));
}
BENCHMARK(BM_SortReversed)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SortEqualAngles(benchmark::State& state) {
    sortBenchmark(state, rearranged([](std::vector<node_info>& nodes) {
        for (node_info& node : nodes) node.angle = 2 * 5760 + 1;
    }));
}
BENCHMARK(BM_SortEqualAngles)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SortEqualAmongSmaller(benchmark::State& state) {
    sortBenchmark(state, rearranged([](std::vector<node_info>& nodes) {
        std::mt19937 rng(2);
        std::shuffle(nodes.begin(), nodes.end(), rng);
        for (size_t j = 1; j < nodes.size(); j += 2) nodes[j].angle = 2 * 23000 + 1;
    }));
}
BENCHMARK(BM_SortEqualAmongSmaller)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ScanThreadHandOver(benchmark::State& state) {
    PtyPair pty;
    kalmero::KalmeroDriver driver;
    if (!connectDriver(state, pty, driver)) return;
    ScanResponder device(pty, revolutionStream());
    // The scan thread drops its first batch, and a revolution is handed over
    // when the next one starts: two revolutions ahead keeps one hand-over per
    // granted revolution.
    size_t granted = 2;
    device.grant(granted);
    if (driver.startScan(false, kBatchTimeoutMs) != 0) {
        state.SkipWithError("startScan failed");
        return;
    }

    std::vector<node_info> revolution(kalmero::KalmeroDriver::kRevolutionCapacity);
    const int64_t processStart = cpuNanos(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t deviceStart = device.cpuNanos();
    size_t taken = 0;
    int64_t consumerUsed = 0;
    for (auto _ : state) {
        device.grant(1);
        ++granted;
        size_t count = revolution.size();
        const int64_t start = cpuNanos(CLOCK_THREAD_CPUTIME_ID);
        const int took = driver.takeRevolution(revolution.data(), count, kBatchTimeoutMs);
        const int sorted = took == 0 ? kalmero::KalmeroDriver::sortRevolutionByAngle(revolution.data(), count) : -2;
        const int64_t used = cpuNanos(CLOCK_THREAD_CPUTIME_ID) - start;
        if (took != 0 || sorted != 0 || count != kRevolutionPoints) {
            state.SkipWithError("no complete revolution handed over");
            break;
        }
        ++taken;
        consumerUsed += used;
        state.SetIterationTime(used * 1e-9);
    }
    const int64_t processUsed = cpuNanos(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    device.waitWritten(granted, kFinishTimeout);
    const int64_t deviceUsed = device.cpuNanos() - deviceStart;

    device.flood();  // so that the scan thread's pending batch completes at once
    driver.stopScanThread();
    device.stop();

    if (taken > 0) {
        const double driverUsed = static_cast<double>(processUsed - deviceUsed);
        state.counters["driver_cpu_us_per_rev"] = driverUsed * 1e-3 / taken;
        state.counters["scan_thread_cpu_us_per_rev"] = (driverUsed - consumerUsed) * 1e-3 / taken;
    }
}
BENCHMARK(BM_ScanThreadHandOver)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
