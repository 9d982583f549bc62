/*
 * Plays the chip's side of the STM32 serial protocol. run() loops on its own thread: it reads a
 * command code and its complement, answers ACK or NACK, and passes accepted codes to handle(),
 * which reads the rest of the command with take() and takeAddress() and answers through put(). The
 * memory and the recorded lists have no lock; only stop_ and delayedAckSent are atomic and may be
 * touched while the thread runs.
 */
#include "FakeBootloader.h"

#include <chrono>

namespace {

constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
constexpr int kPollMs = 20;

// CRC-32 with polynomial 0x04C11DB7, most significant bit first, taken a byte
// at a time over each word's bytes from the most significant one: what the
// chip's CRC unit gives for little-endian words in memory.
uint32_t crcByteWise(uint32_t crc, uint8_t byte) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    return crc;
}

}  // namespace

FakeBootloader::FakeBootloader(PtyPair& pty, Options options) : pty_(pty), options_(std::move(options)) {}

FakeBootloader::~FakeBootloader() {
    stop();
}

void FakeBootloader::start() {
    // stop_ is never cleared, so a thread started after stop() ends at once: an object serves for
    // one run.
    thread_ = std::thread([this] { run(); });
}

void FakeBootloader::stop() {
    // The flag must be set before the join, because the thread ends only once it sees it. An
    // object never started or already stopped is not joinable, so the destructor may call this
    // again.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void FakeBootloader::fill(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memory_[address + static_cast<uint32_t>(i)] = bytes[i];
}

std::vector<uint8_t> FakeBootloader::peek(uint32_t address, size_t size) const {
    std::vector<uint8_t> out(size, 0xFF);
    for (size_t i = 0; i < size; ++i) {
        auto it = memory_.find(address + static_cast<uint32_t>(i));
        if (it != memory_.end()) out[i] = it->second;
    }
    return out;
}

bool FakeBootloader::take(uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        if (stop_) return false;
        // A read may bring part of a frame or nothing; the loop adds up the pieces. False
        // therefore means that stop_ was set, not that time ran out.
        got += pty_.read(out + got, size - got, kPollMs);
    }
    return true;
}

bool FakeBootloader::takeAddress(uint32_t* address) {
    uint8_t frame[5];
    if (!take(frame, sizeof frame)) return false;
    if ((frame[0] ^ frame[1] ^ frame[2] ^ frame[3]) != frame[4]) return false;
    *address = static_cast<uint32_t>(frame[0]) << 24 | static_cast<uint32_t>(frame[1]) << 16 |
               static_cast<uint32_t>(frame[2]) << 8 | frame[3];
    return true;
}

void FakeBootloader::put(const std::vector<uint8_t>& bytes) {
    pty_.writeAll(bytes.data(), bytes.size());
}

void FakeBootloader::run() {
    while (!stop_) {
        uint8_t code = 0;
        if (!take(&code, 1)) return;
        // The wake-up byte comes alone; waiting for a complement here would swallow the first byte
        // of the next command.
        if (code == 0x7F) {
            put({options_.wakeUpAnswer});
            continue;
        }
        uint8_t complement = 0;
        if (!take(&complement, 1)) return;
        bool offered = false;
        for (uint8_t c : options_.commands) offered = offered || c == code;
        // The cast matters: ~ works on int, so ~0x31 is 0xFFFFFFCE and would not equal the
        // complement 0xCE.
        if (static_cast<uint8_t>(~code) != complement || !offered) {
            put({kNack});
            continue;
        }
        commandsSeen.push_back(code);
        put({kAck});
        handle(code);
    }
}

void FakeBootloader::handle(uint8_t code) {
    uint32_t address = 0;
    switch (code) {
    case 0x00: {
        // The count byte is one less than the bytes between it and the ACK: version plus 12
        // commands is 13, so the list's size, 12, is sent.
        std::vector<uint8_t> reply{static_cast<uint8_t>(options_.commands.size()), options_.version};
        reply.insert(reply.end(), options_.commands.begin(), options_.commands.end());
        reply.push_back(kAck);
        put(reply);
        return;
    }
    case 0x01:
        put({options_.version, 0x00, 0x00, kAck});
        return;
    case 0x02: {
        std::vector<uint8_t> reply{static_cast<uint8_t>(options_.productId.size() - 1)};
        reply.insert(reply.end(), options_.productId.begin(), options_.productId.end());
        reply.push_back(kAck);
        put(reply);
        return;
    }
    case 0x11: {
        if (!takeAddress(&address)) return put({kNack});
        put({kAck});
        uint8_t n[2];
        if (!take(n, 2) || static_cast<uint8_t>(~n[0]) != n[1]) return put({kNack});
        put({kAck});
        put(peek(address, size_t{n[0]} + 1));
        return;
    }
    case 0x31:
    case 0x32: {
        if (!takeAddress(&address)) return put({kNack});
        put({kAck});
        uint8_t n = 0;
        if (!take(&n, 1)) return;
        // Count byte, n + 1 data bytes and checksum: n = 3 makes 6 bytes, with the data at indexes
        // 1 to 4.
        std::vector<uint8_t> frame(size_t{n} + 3);
        frame[0] = n;
        if (!take(frame.data() + 1, frame.size() - 1)) return;
        // Recorded before the check, so a frame answered with NACK is listed too, though memory_
        // stays unchanged.
        writeFrames.push_back(frame);
        uint8_t check = 0;
        for (uint8_t b : frame) check ^= b;
        if (check != 0) return put({kNack});
        fill(address, std::vector<uint8_t>(frame.begin() + 1, frame.end() - 1));
        if (options_.writeAckDelayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.writeAckDelayMs));
            put({kAck});
            delayedAckSent = true;
            return;
        }
        put({kAck});
        return;
    }
    case 0x43:
    case 0x44:
    case 0x45:
        erase(code);
        return;
    case 0x21:
        if (!takeAddress(&address)) return put({kNack});
        goAddresses.push_back(address);
        put({kAck});
        return;
    case 0xA1: {
        uint32_t length = 0;
        if (!takeAddress(&address)) return put({kNack});
        put({kAck});
        // The length is laid out like an address, four bytes and their XOR, so takeAddress() reads
        // it too.
        if (!takeAddress(&length)) return put({kNack});
        put({kAck, kAck});
        const uint32_t crc = crcOf(address, length);
        std::vector<uint8_t> reply{static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
        reply.push_back(static_cast<uint8_t>(reply[0] ^ reply[1] ^ reply[2] ^ reply[3] ^
                                             (options_.badCrcCheck ? 1 : 0)));
        put(reply);
        return;
    }
    default:
        // Protection commands: a second ACK once the option bytes are set.
        put({kAck});
        return;
    }
}

void FakeBootloader::erase(uint8_t code) {
    const bool standard = code == 0x43;
    uint8_t head[2] = {};
    if (!take(head, standard ? 1 : 2)) return;
    const uint32_t field = standard ? head[0] : (uint32_t{head[0]} << 8 | head[1]);
    const uint32_t massCode = standard ? 0xFF : 0xFFFF;
    if (field == massCode) {
        uint8_t check = 0;
        if (!take(&check, 1)) return;
        if (check != 0x00) return put({kNack});  // complement of 0xFF, or XOR of 0xFF 0xFF
        erases.push_back({code, {}});
        memory_.clear();
        return put({kAck});
    }
    // The field is the page count minus one; as 0xFF and 0xFFFF mean mass erase, a frame names at
    // most 255 or 65535 pages.
    const size_t count = size_t{field} + 1;
    const size_t width = standard ? 1 : 2;
    std::vector<uint8_t> rest(count * width + 1);
    if (!take(rest.data(), rest.size())) return;
    uint8_t check = 0;
    // The checksum covers the count bytes too, so the XOR over the whole frame is 0. Page 5 alone
    // is 00 05 05 in the standard form and 00 00 00 05 05 in the extended one.
    for (size_t i = 0; i < (standard ? 1u : 2u); ++i) check ^= head[i];
    for (uint8_t b : rest) check ^= b;
    if (check != 0) return put({kNack});
    EraseFrame frame{code, {}};
    for (size_t i = 0; i < count; ++i) {
        const uint32_t page = standard ? rest[i] : (uint32_t{rest[2 * i]} << 8 | rest[2 * i + 1]);
        frame.pages.push_back(page);
        const uint32_t begin = options_.flashBase + page * options_.pageSize;
        // Dropping the entries is the erase, since peek() fills the gaps with 0xFF. With the
        // default options page 2 loses 0x08000800 up to, but not including, 0x08000C00.
        memory_.erase(memory_.lower_bound(begin), memory_.lower_bound(begin + options_.pageSize));
    }
    erases.push_back(frame);
    put({kAck});
}

uint32_t FakeBootloader::crcOf(uint32_t address, uint32_t length) const {
    const std::vector<uint8_t> bytes = peek(address, length);
    uint32_t crc = 0xFFFFFFFF;
    // Only whole words count: of 6 bytes the last 2 are left out. Each word is fed from its
    // highest address down, its most significant byte first.
    for (size_t word = 0; word + 4 <= bytes.size(); word += 4) {
        for (int i = 3; i >= 0; --i) crc = crcByteWise(crc, bytes[word + static_cast<size_t>(i)]);
    }
    return crc;
}
