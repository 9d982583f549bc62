// A stand-in for the scanner on a pseudo-terminal: the program under test opens
// the slave side as its serial port; the emulator answers on the master side.
// It is written from the protocol description alone and shares no code with
// the product's device layer, so tests do not restate the product's code.
//
// Scanning: 0x60/0x61 is answered with a reply header of type 0x81 (5 zero
// bytes) and then scan packets without pause, revolution after revolution,
// until 0x00, 0x80 or a command that reads a reply (the stream stops before
// that reply). A revolution has sampling rate / scan frequency points
// (rounded; see samplingRateHz), taken from the device state when it begins:
// a type-1 packet with its first point alone at 0 degrees, then type-0 packets
// of up to Options::samplesPerPacket points with angles growing toward 360
// degrees whatever the rotation direction. Point j of P lies at
// round(j * 23040 / P) in 1/64 degree; sample i of a packet of n lies at
// (start + (end - start) * i / (n - 1)) / 64 degrees and measures
// sceneDistance there. Packets go out whole, back to back at the line's byte
// rate as the program set it on its end (start, data, parity and stop bits; an
// unknown rate counts as 115200 baud). While the stream runs, keep-alives
// (0x60/0x61) and the frequency steps 0x09 to 0x0C are answered between two
// packets and the stream goes on; a step counts from the next revolution.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace emulator {

// What the device says about itself.
struct Identity {
    uint8_t modelCode = 5;      // 1 R5, 2 W8, 3 N6, 4 J9, 5 M7, 6 K3, 7 M7Vex, 8 R5Vex, 9 M7L
    uint16_t firmware = 0x0139; // high byte major, low byte minor*10+patch
    uint8_t hardware = 1;
    std::array<uint8_t, 16> serialNumber{{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6}};
    uint8_t healthStatus = 0;   // 0 good, 2 internal error
    uint16_t healthErrorCode = 0;
};

// The device's changeable state.
struct DeviceState {
    uint32_t scanFrequencyX100 = 1000;  // hertz times 100
    uint8_t samplingRateCode = 0;
    uint8_t direction = 0;              // 0 clockwise
    uint8_t protectionState = 1;        // power-off protection, 0 = on
    bool protectionLocked = false;      // 0xD9 answers the state without changing it
    bool scanning = false;
};

// Misbehaviour applied to the replies of framed commands.
struct ReplyFault {
    int command = -1;                  // command byte it applies to; -1 = any
    int count = -1;                    // replies it applies to; -1 = all following
    std::vector<uint8_t> noiseBefore;  // bytes sent before the reply header
    int replyType = -1;                // >= 0: this type instead of the right one
    int replySize = -1;                // >= 0: this size in the header (payload cut or padded to it;
                                       // zero padding stops at 4096 bytes)
    int delayMs = 0;                   // the reply is sent this late
    bool silent = false;               // no reply at all
    bool hangUp = false;               // hang up instead of replying
};

// The serial line as the program configured its end (read from the pty).
struct LineSettings {
    uint32_t baudRate = 0;
    int dataBits = 8;
    bool parityEnabled = false;  // note: the kernel drops PARENB on ptys
    bool parityOdd = false;
    bool twoStopBits = false;
    bool hardwareFlow = false;
};

struct ReceivedByte {
    uint8_t value;
    std::chrono::steady_clock::time_point time;
};

struct Options {
    std::string model = "M7";   // R5, W8, N6, J9, M7, K3, M7Vex, R5Vex, M7L
    std::string linkPath;       // also publish the slave under this name (symlink)
    bool intensity = false;     // 3-byte samples (intensity byte, then distance); else 2-byte
    int samplesPerPacket = 40;  // most samples in one ordinary scan packet, 1..255
};

// Misbehaviour of the scan packet stream, for tests of the receiver. "Every
// Nth" counts the packets that carry samples since the stream started
// (1, 2, ...); 0 switches a knob off. Counters start again with each scan start.
struct StreamFaults {
    int badCheckEvery = 0;           // that packet carries a wrong check code
    int strayByteEvery = 0;          // one 0xAA goes out right before that packet's header
    int badTypeEvery = 0;            // that packet goes out with packet type 2 (check code to match)
    int emptyPacketEvery = 0;        // a packet announcing 0 samples (header only, type 0, valid
                                     // check code, at the next packet's start angle) goes out before it
    int revolutionStartSamples = 0;  // > 1: every revolution's type-1 packet carries this many samples
    int missingStartRevolution = 0;  // K >= 1: revolution K of the stream starts with a type-0 packet
    int pauseAfterPackets = 0;       // after this many packets the stream falls silent ...
    int pauseMs = 2500;              // ... for this long (4 x 2000 ms and more: 9000) ...
    bool resumeAfterPause = true;    // ... and goes on; false: the device stops scanning instead
    int hangUpAfterPackets = 0;      // the line is hung up right after this many packets
};

// A reply that went out between two packets of a running stream.
struct InsertedReply {
    uint8_t command = 0;        // the command it answers
    uint64_t afterPacket = 0;   // packets of that stream sent before it
    std::vector<uint8_t> bytes; // header and payload as sent
};

// What the scan stream has sent since start().
struct StreamStats {
    uint64_t packets = 0;                 // packet headers sent, empty packets included
    uint64_t revolutions = 0;             // revolutions whose last packet has gone out
    uint32_t lastRevolutionPoints = 0;    // points of the last of them
    uint64_t packetsDropped = 0;          // not sent because the program left the line full
    std::vector<InsertedReply> insertedReplies;
};

// Model name to model code (1..9); 0 for an unknown name.
uint8_t modelCodeForName(const std::string& name);

// Points per second for a model code and sampling-rate code: the M7 family
// (M7, M7Vex, M7L) 4000, 8000, 9000 for codes 0, 1, 2; the R5 family (R5,
// R5Vex) 4000, 6000 for codes 0, 1; K3 5000; every other model 4000. A code
// the model does not have counts as code 0.
uint32_t samplingRateHz(uint8_t modelCode, uint8_t rateCode);

// The fixed scene the emulated scanner measures, so that tests can predict
// every sample. Angles in degrees (any value; taken modulo 360), 0 along the
// room's +x axis and growing toward +y. The scanner stands in a room whose walls
// are the lines x = +3000 mm, x = -5000 mm, y = +2000 mm and y = -3000 mm; an
// open doorway from 150 (included) to 165 degrees (excluded) gives no echo.
// Result: the distance to the nearest wall along the ray in quarter
// millimetres, rounded to nearest (at most 23324); 0 = no measurement.
uint16_t sceneDistance(double degrees);
// Intensity byte of 3-byte samples: 0 without an echo, else
// 255 - sceneDistance(degrees) / 100 (integer division; 22..255).
uint8_t sceneIntensity(double degrees);

class ScannerEmulator {
public:
    explicit ScannerEmulator(const Options& options = Options());
    ~ScannerEmulator();  // stops and removes the link

    ScannerEmulator(const ScannerEmulator&) = delete;
    ScannerEmulator& operator=(const ScannerEmulator&) = delete;

    // Creates the pty and starts answering; false with a reason on failure.
    bool start(std::string* error = nullptr);
    void stop();

    // The path the program opens: the link path when one was given, else /dev/pts/N.
    std::string portPath() const;
    std::string slavePath() const;

    Identity identity() const;
    void setIdentity(const Identity& identity);
    DeviceState state() const;
    void setState(const DeviceState& state);

    // Every byte the program sent, in order, with its arrival time.
    std::vector<uint8_t> received() const;
    std::vector<ReceivedByte> receivedLog() const;
    void clearReceived();
    // Bounded wait until at least count bytes have been received in total
    // (since the start or the last clearReceived).
    bool waitForReceived(size_t count, std::chrono::milliseconds timeout) const;

    LineSettings lineSettings() const;

    void addFault(const ReplyFault& fault);
    void clearFaults();

    // Scan stream faults; they apply from the next packet on.
    void setStreamFaults(const StreamFaults& faults);
    StreamStats streamStats() const;

    // Sends raw bytes to the program as they stand.
    void sendRaw(const std::vector<uint8_t>& bytes);
    // Closes the master side: the program sees a hang-up. Final for this run.
    void hangUp();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
