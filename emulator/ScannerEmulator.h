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
// sceneDistance there, turned by the zero angle (ConfigState::zeroAngleSteps,
// taken when a revolution begins): with a zero angle of z degrees the sample
// reported at a degrees measures the scene at a - z. Packets go out whole, back to back at the line's byte
// rate as the program set it on its end (start, data, parity and stop bits; an
// unknown rate counts as 115200 baud). While the stream runs, keep-alives
// (0x60/0x61) and the frequency steps 0x09 to 0x0C are answered between two
// packets and the stream goes on; a step counts from the next revolution.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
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

// Misbehaviour applied to the replies of framed commands. refuse and ignore
// act before the command is carried out and count the commands that match
// (after, count); the others count the replies that match.
struct ReplyFault {
    int command = -1;                  // command byte it applies to; -1 = any
    int count = -1;                    // replies it applies to; -1 = all following
    int after = 0;                     // matching replies that go out untouched before it applies
    std::vector<uint8_t> noiseBefore;  // bytes sent before the reply header
    int replyType = -1;                // >= 0: this type instead of the right one
    int replySize = -1;                // >= 0: this size in the header (payload cut or padded to it;
                                       // zero padding stops at 4096 bytes)
    int delayMs = 0;                   // the reply is sent this late
    int stallAfterBytes = -1;          // >= 0: after this many bytes (noise included) the reply
    int stallMs = 0;                   // ... pauses this long before the rest goes out
    int trickleMs = 0;                 // > 0: the reply's bytes (noise included) go out one at a
                                       // time, this many ms apart
    bool silent = false;               // no reply at all; the command is still carried out
                                       // (0x11 still switches the mode)
    bool hangUp = false;               // hang up instead of replying
    bool refuse = false;               // the command is not carried out; the device answers
                                       // "[Platform]:Zandor_Cmd Error\r\n" instead (also to 0x40)
    bool ignore = false;               // the command is neither carried out nor answered
    bool okFirst = false;              // with refuse: the answer comes in two lines, "[Platform]:ok\r\n"
                                       // before the error line
    bool emptyLine = false;            // an empty line "\r\n" follows the reply (a stall may hold it back)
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
    std::string linkPath;       // publish the slave under this name (symlink); empty: under a link
                                // in a private folder of the emulator's own, removed at stop, so
                                // that no program that kept the path reaches another pty that
                                // was given the same /dev/pts number
    bool intensity = false;     // 3-byte samples (intensity byte, then distance); else 2-byte
    int samplesPerPacket = 40;  // most samples in one ordinary scan packet, 1..255
    bool realTime = false;      // stream at the sampling rate, as a real scanner does, instead of
                                // as fast as the line carries (tests want revolutions quickly)
    bool pacedBootloaders = false;  // while a bootloader owns the line, take the program's bytes
                                    // and send the answers no faster than the line carries them
                                    // (8E1 at the rate set on the pty), so flash transfers take
                                    // their real time; else as fast as the pty goes
};

// Misbehaviour of the scan packet stream, for tests of the receiver. "Every
// Nth" counts the packets that carry samples since the stream started
// (1, 2, ...); 0 switches a knob off. Counters start again with each scan start.
struct StreamFaults {
    int badCheckEvery = 0;           // that packet carries a wrong check code
    int strayByteEvery = 0;          // one 0xAA goes out right before that packet's header
    int badTypeEvery = 0;            // that packet goes out with packet type 2 (check code to match)
    bool faultsOnStartPackets = false;  // the two knobs above count revolutions instead: every Nth
                                        // revolution's start packet carries the fault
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

// How the application answers the mode switch 0x11.
enum class ModeSwitchReply {
    Byte,    // a framed reply of type 4 with one byte: the mode after the switch (1 = configuration mode)
    Text,    // the line "[Master]:config mode on" or "... off"; the mode switches all the same
    Silent,  // no answer and no switch, like firmware that does not know the command
};

// What the application answers in configuration mode. The mode is a session:
// 0xF0, or the mode switch 0x11 turning its flag on, opens it; only 0x40 (or
// a restart) ends it. The switch's flag is the switch's own: turning it off
// leaves an open session open. In the session the device answers the text
// commands and refuses the normal mode's queries. Every framed command is
// 0xA5 + byte; replies of text commands are one line "[Platform]:...\r\n"
// unless said otherwise (or replyTexts names the text), answered only in the
// session:
//   0x11     switches the flag and answers it (modeSwitchReply)
//   0xF0     (any mode) opens the session; one line "[Platform]:config mode\r\n"
//            per burst: a run of 0xF0 commands less than kBurstGap apart is
//            answered once, kBurstGap after its last command
//   0xA5 0xA5 (any mode) a burst of them likewise gets one line
//            "[Platform]:firmware ready\r\n"
//   0xDA     moduleParameterDump as it stands
//   0x13     "[Platform]:Boot BaudRate=<bootloaderBaud>\r\n", then the line
//            belongs to the first processor's bootloader
//   0x14     "[Platform]:boot\r\n", then the same hand-over
//   0xAA     "[Platform]:module boot\r\n", then the same hand-over
//   0x3F     "[Platform]:base boot\r\n", then the line belongs to the base
//            processor's bootloader
//   0x38     "[Platform]:sampling\r\n"
//   0x39     "[Platform]:<mV>mv\r\n": standbyMillivolts after 0x02,
//            loadMillivolts after 0x03; "[Platform]:Zandor_Cmd Error\r\n" with
//            voltageError set, with loadVoltageError set during the load
//            test, or when no test runs
//   0x18     "[Platform]:<ratio>\r\n" (three decimals), loadRatios in turn
//            from the last 0x03 on; the last one repeats; with no ratios
//            "[Platform]:Zandor_Cmd Error\r\n"
//   0xC8..0xCB one 0.25 degree step of the zero angle (ConfigState), then
//            "[Platform]:zero angle <degrees>\r\n"
//   0xD5     stores the zero angle; "[Platform]:save ok\r\n"
//   0x40     (no reply) ends the configuration session and turns the
//            switch's flag off; a mode switch right behind it (how a program
//            closes a session it entered with the switch) finds the flag off
//            and keeps it off
// Framed one-byte replies (type 4), in any mode, each the state after it:
// 0x02 standby test (1), 0x03 load test (2), 0x04 test ended (0), 0x3C load on
// (1), 0x3D load off (0). On the two-processor models (M7, M7Vex, M7L, R5,
// R5Vex) the load switch is the first processor's power, switched by the
// base: it is answered also while the first processor's bootloader has the
// line (between its commands), 0x3D then gives the line back to the base's
// application and both restart the first processor's bootloader; 0x3C to the
// base's application hands the line to a first processor whose bootloader
// holds it (BootloaderSettings::holdsLine). 0x01, 0x19, 0x94..0x97, 0xAE and 0xCE are taken as
// commands but not answered. In configuration mode the device answers in
// text: the queries 0x90 and 0x92 and the scan starts 0x60/0x61 get
// "[Platform]:Zandor_Cmd Error\r\n" and are not carried out, so the device
// does not stream in the mode. Reply faults (ReplyFault) apply to these replies
// too; for text lines only noiseBefore, delayMs, the stall, the trickle, silent,
// hangUp and emptyLine matter. A silent reply still carries the command out (0x3C switches the load
// on all the same); refuse and ignore keep it from being carried out, also
// for 0x40 and for a burst of 0xF0 (all of it).
struct ConfigSettings {
    static constexpr int kBurstGapMs = 200;

    ModeSwitchReply modeSwitchReply = ModeSwitchReply::Byte;
    std::string moduleParameterDump;  // empty: defaultModuleParameterDump()
    uint32_t bootloaderBaud = 115200;
    int32_t standbyMillivolts = 3300;  // a faulty sensor may report less than nothing
    int32_t loadMillivolts = 3100;
    bool voltageError = false;      // every reading answers the error text
    bool loadVoltageError = false;  // the readings of the load test do
    std::vector<double> loadRatios{0.5, 0.2, 0.05};
    // Text commands whose answer is "[Platform]:<text>\r\n" with this text
    // instead of their own (the command is carried out all the same), e.g.
    // 0x39 "3300.5mv" or 0x13 "Boot BaudRate=fast".
    std::map<uint8_t, std::string> replyTexts;
};

// The module parameter dump: one line of "[Master]:key=value" entries (the
// key "Period" twice), ending in "\r\n".
std::string defaultModuleParameterDump();

// The application's configuration state.
struct ConfigState {
    bool active = false;          // the configuration session is open (in configuration mode)
    bool switchOn = false;        // the mode switch's flag, the mode 0x11 reports
    int zeroAngleSteps = 0;       // quarter degrees: 0xC8 and 0xCA add one, 0xC9 and 0xCB take one off;
                                  // the scan stream's angles follow it from the next revolution on
    int storedZeroAngleSteps = 0; // what the last 0xD5 stored; the zero angle after a restart
    int saves = 0;                // 0xD5 commands
    bool sessionEnded = false;    // the last command was 0x40
    bool loadOn = false;
    int loadSwitches = 0;         // 0x3C and 0x3D commands carried out
    int voltageTest = 0;          // 0 none, 1 standby (0x02), 2 load (0x03)
};

// The scanner's two STM32 processors.
enum class Processor {
    Module,  // the first (main) processor
    Base,    // the base processor
};

// Who answers the program's bytes.
enum class LineOwner { Application, ModuleBootloader, BaseBootloader };

// One emulated STM32 system bootloader (USART protocol: wake-up 0x7F, ACK
// 0x79, NACK 0x1F, command byte + complement, addresses and lengths as four
// bytes most significant first + their XOR, data blocks as N-1, data, XOR).
// It answers the commands it offers with GET (others get a NACK): GET 0x00,
// GET VERSION 0x01 (version, 0x00, 0x00), GET ID 0x02, READ 0x11 (up to 256
// bytes of flash or RAM), GO 0x21, WRITE 0x31/0x32 (word-aligned address;
// flash programming only clears bits), ERASE 0x43 (0xFF 0x00 = all, or N-1 +
// one-byte page numbers + XOR), EXTENDED ERASE 0x44/0x45 (0xFFFF + XOR = all;
// bank erases 0xFFFE/0xFFFD are refused; or N-1 + two-byte page numbers +
// XOR), WRITE PROTECT 0x63/0x64 (N-1 + sector numbers + XOR; a sector is the
// part's pagesPerSector pages), WRITE UNPROTECT 0x73/0x74, READOUT PROTECT
// 0x82/0x83, READOUT UNPROTECT 0x92/0x93 (erases the whole flash and lifts
// every protection) and CRC 0xA1 (address, length; two ACKs, then the CRC of
// the STM32 CRC unit over the words, most significant byte first, and its
// XOR). The four protection commands end with a chip reset: the bootloader
// then waits for the wake-up byte again. While readout protection is on,
// READ, WRITE, GO, both erases, CRC and the write (un)protection are refused
// with a NACK. A wake-up byte to a bootloader that is already awake is
// answered with a NACK. GO to flash or RAM gives the line back to the
// application, which starts afresh (not scanning, out of configuration mode,
// load off, no voltage test, the stored zero angle) and ignores the GO frame and address that a
// program may send once more without waiting for an answer.
// What the bootloaders offer with GET unless told otherwise: the command set
// of the STM32F10x bootloaders (0x00 0x01 0x02 0x11 0x21 0x31 0x43 0x63 0x73
// 0x82 0x92).
std::vector<uint8_t> defaultBootloaderCommands();

struct BootloaderSettings {
    uint16_t productId = 0x410;  // the part emulated: flash, RAM and pages from the STM32 table
    int reportedProductId = -1;  // >= 0: GET ID reports this id instead (a part the program may not know)
    uint8_t version = 0x22;      // bootloader version in GET and GET VERSION
    // Offered by GET, in this order.
    std::vector<uint8_t> commands = defaultBootloaderCommands();
    bool present = true;         // false: after the hand-over nothing answers (absent bootloader)
    int eraseDelayMs = 0;        // an erase (and a readout unprotect) is acknowledged this late
    // When power returns while this processor's program cannot start, its
    // bootloader has the line, also the first processor's behind the base of
    // the two-processor models (there also when the base's load switch turns
    // it on again): a blank or half-written STM32 waiting to be written.
    bool holdsLine = false;
};

struct BootloaderState {
    bool awake = false;                       // the wake-up byte has been answered since the last reset
    // The processor's program can start: not blank (a flash set or loaded
    // with an erased first word) and not erased or written since the last GO.
    // The flash the emulator starts with holds a program.
    bool applicationIntact = true;
    bool readoutProtected = false;
    std::vector<uint32_t> writeProtectedPages;
    unsigned resets = 0;                      // chip resets after protection commands
};

// Where in a bootloader command a fault strikes.
enum class BootloaderStage {
    Command,  // the answer to the command byte and its complement (the wake-up byte is command 0x7F)
    Address,  // the answer to the address frame (READ, WRITE, GO, CRC)
    Final,    // the command's last answer (GO: the address answer)
};

enum class BootloaderFaultAction {
    Nack,         // a NACK instead of the ACK; the command ends there
    NoAnswer,     // nothing at all; the command ends there
    CorruptRead,  // READ data go out with the first byte inverted (stage does not matter)
    PowerCut,     // the scanner loses its power there: nothing answers until powerCycle()
};

struct BootloaderFault {
    int command = -1;        // command code (0x7F for the wake-up); -1 any
    int64_t address = -1;    // >= 0: only commands with this address (READ, WRITE, GO, CRC)
    BootloaderStage stage = BootloaderStage::Command;
    BootloaderFaultAction action = BootloaderFaultAction::Nack;
    int count = -1;          // times it applies; -1 all following
};

// Whether the STM32 table has this product id.
bool isKnownStm32Part(uint16_t productId);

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

    // The path the program opens: the link (Options::linkPath or the private
    // one); it stays the same after stop() and while unplugged. slavePath()
    // is the pty's own name, /dev/pts/N, given again once the pty is gone.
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
    // Bytes sent to the program since the start.
    uint64_t bytesSent() const;
    // Bounded wait until at least count bytes have been received and handled in total
    // (since the start or the last clearReceived).
    bool waitForReceived(size_t count, std::chrono::milliseconds timeout) const;

    LineSettings lineSettings() const;

    void addFault(const ReplyFault& fault);
    void clearFaults();

    // Scan stream faults; they apply from the next packet on.
    void setStreamFaults(const StreamFaults& faults);
    StreamStats streamStats() const;

    // Configuration mode: what the device answers, and its state.
    ConfigSettings configSettings() const;
    void setConfigSettings(const ConfigSettings& settings);
    ConfigState configState() const;
    void setConfigState(const ConfigState& state);

    LineOwner lineOwner() const;
    // Power off and on: the application starts afresh as after a GO and both
    // bootloaders wait for a wake-up; flash and protection stay. A processor
    // whose program cannot start (BootloaderState::applicationIntact) stays in
    // its bootloader, as a blank STM32 does: on the one-processor models the
    // first processor's bootloader then has the line, on the two-processor
    // models the base's when the base's program cannot start (their first
    // processor sits behind the base, which hands the line over as usual,
    // unless its bootloader holds the line: BootloaderSettings::holdsLine).
    void powerCycle();
    // Whether the scanner has power (a PowerCut fault or unplug() takes it).
    bool powered() const;
    // The port vanishes as when the cable is pulled: the link is removed and
    // the scanner, without power, answers nothing. plugIn() brings the link
    // back and powers it up as powerCycle() does.
    bool unplug();
    bool plugIn(std::string* error = nullptr);

    // The processors' bootloaders. The module's part defaults to 0x410 (128 KiB,
    // 1 KiB pages), the base's to 0x412 (32 KiB, 1 KiB pages, last page at
    // 0x08007C00). Changing productId gives an erased flash; false (nothing
    // changed) for a product id the table does not have.
    BootloaderSettings bootloaderSettings(Processor processor) const;
    bool setBootloaderSettings(Processor processor, const BootloaderSettings& settings);
    BootloaderState bootloaderState(Processor processor) const;
    void setReadoutProtection(Processor processor, bool on);
    void setWriteProtection(Processor processor, bool allPages);
    void addBootloaderFault(Processor processor, const BootloaderFault& fault);
    void clearBootloaderFaults();

    // Flash contents from the flash's start address on.
    std::vector<uint8_t> flash(Processor processor) const;
    // data from the start of flash, 0xFF behind it; false when it does not fit.
    bool setFlash(Processor processor, const std::vector<uint8_t>& data);
    // Raw binary files of the whole flash; false with a reason on failure.
    bool loadFlash(Processor processor, const std::string& path, std::string* error = nullptr);
    bool saveFlash(Processor processor, const std::string& path, std::string* error = nullptr) const;

    // Sends raw bytes to the program as they stand.
    void sendRaw(const std::vector<uint8_t>& bytes);
    // Closes the master side: the program sees a hang-up, and the link is
    // removed. Final for this run.
    void hangUp();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
