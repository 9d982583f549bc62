// Cuts what a scanning device sends into scan packets, reply headers (with
// their payload) and stray bytes, with the arrival time of each item. Written
// for the tests from the packet format alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace emulator_test {

struct StreamItem {
    enum class Kind { Packet, Reply, Stray };
    Kind kind = Kind::Stray;
    std::chrono::steady_clock::time_point time;  // arrival of the byte that completed it

    // Packet
    uint8_t type = 0;
    uint16_t startField = 0;  // as sent: angle << 1 | 1
    uint16_t endField = 0;
    bool checkOk = false;
    std::vector<uint8_t> intensities;  // 3-byte samples only
    std::vector<uint16_t> distances;

    // Reply
    uint8_t replyType = 0;
    std::vector<uint8_t> payload;

    // Stray
    uint8_t byte = 0;

    uint16_t startAngle() const { return startField >> 1; }
    uint16_t endAngle() const { return endField >> 1; }
    size_t count() const { return distances.size(); }
    // Sample i in degrees, spread evenly from the start to the end angle.
    double sampleDegrees(size_t i) const;
};

class StreamDecoder {
public:
    explicit StreamDecoder(bool intensity) : intensity_(intensity) {}

    // Adds bytes; complete items go to items().
    void feed(const std::vector<uint8_t>& bytes,
              std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now());
    const std::vector<StreamItem>& items() const { return items_; }
    size_t packetCount() const;
    // Bytes that do not yet form a complete item.
    size_t pending() const { return buffer_.size(); }

private:
    // Takes one item from the front of the buffer; false when more bytes are needed.
    bool takeItem(std::chrono::steady_clock::time_point time);

    bool intensity_;
    std::vector<uint8_t> buffer_;
    std::vector<StreamItem> items_;
};

}  // namespace emulator_test
