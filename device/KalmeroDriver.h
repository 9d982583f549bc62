// The one object through which the program talks to the scanner: the serial
// link, the command frames and reply headers, the device queries and the
// notifications. Operations return 0 on success, -1 on a time-out and -2 on
// failure (also when not connected).
#pragma once

#include "AutoResetEvent.h"
#include "CommandLock.h"
#include "DeviceRecords.h"
#include "ScanDecoder.h"
#include "Stm32Session.h"
#include "lsignal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace serial {
class Serial;
enum class OpenError : int32_t;
enum class LinkState : int32_t;
}

namespace kalmero {

class KalmeroDriver;

// The scan thread as the driver keeps it.
struct Thread {
    virtual ~Thread() = default;

    KalmeroDriver* owner = nullptr;
    unsigned (*startRoutine)(void*) = nullptr;
    std::thread handle;

    static unsigned threadEntry(void* driver);
};

class KalmeroDriver {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 2000;
    static constexpr size_t kRevolutionCapacity = 2048;

    // Reply types of the reply header.
    static constexpr uint8_t kReplyValue = 4;
    static constexpr uint8_t kReplyHealth = 6;
    static constexpr uint8_t kReplyScanStart = 0x81;

    // The process's driver. Replaced only while no other thread uses it.
    static std::atomic<KalmeroDriver*> instance;
    static void createInstance();
    // Takes the process's driver away and deletes it, its event receivers
    // detached first. With disconnectFirst the scanner is stopped and the port
    // closed in order; without, the destructor just closes it (a broken port
    // is not written to). Nothing may be inside the object any more.
    static void destroyInstance(bool disconnectFirst);

    // For a crash handler: sends the stop command to the port that a driver
    // object has open and drops DTR (the motor stops), straight on the port's
    // descriptor or handle and without the driver's locks, so that it may run
    // inside a signal handler or an unhandled-exception filter. Does nothing
    // when no port is open.
    static void emergencyStop();

    KalmeroDriver();
    virtual ~KalmeroDriver();
    KalmeroDriver(const KalmeroDriver&) = delete;
    KalmeroDriver& operator=(const KalmeroDriver&) = delete;

    // Notifications: values found in the scan stream, and step counts of long
    // commands. Receivers run on the firing thread.
    lsignal::signal<void(unsigned int)> eventSignal;
    lsignal::signal<void(unsigned char)> progressSignal;

    std::atomic<bool> isConnected{false};

    // Link. The port is the driver's alone while it is open.
    int connect(const char* port, uint32_t baud, bool evenParity);
    // Why the last connect could not open the port (OpenError::None when it
    // opened); Serial.h names the reasons.
    serial::OpenError portOpenError() const;
    void disconnect();
    // What the open port says about itself now (Closed when not connected),
    // without reading or writing it; safe beside a running command.
    serial::LinkState checkLink();
    // A port that counts as connected but no longer works (gone, hung up,
    // failing) is closed without a word to it, so that the next connect
    // opens the port of that name afresh. True when it was closed so.
    bool dropBrokenLink();
    // Closes the port after a failed connect: a lost one without a word, a
    // working one as disconnect does (the scanner is stopped first).
    void releasePort();
    int stop();
    int startMotor();
    int stopMotor();
    void raiseDtr();
    void lowerDtr();
    void stopScanThread();
    int setTimeout(uint32_t ms);

    // Bytes and frames; callers hold the command lock where a sequence must
    // not be interleaved.
    int writeBytes(const uint8_t* data, size_t size);
    int readBytes(uint8_t* data, size_t size);
    int waitForData(size_t count, uint32_t timeout, size_t* available);
    // How many of those waits ran out of time so far: one that does while
    // the scanner streams is a silent line.
    uint64_t waitTimeOuts() const { return waitTimeOuts_.load(); }
    // How many revolutions the scan thread has handed over so far.
    uint64_t revolutionsHandedOver() const { return revolutionsHandedOver_.load(); }
    int sendCommand(uint8_t cmd, const uint8_t* payload = nullptr, size_t size = 0);
    int readReplyHeader(uint8_t header[7], uint32_t timeout);
    static uint32_t replySize(const uint8_t header[7]);

    // Queries and settings.
    int getHealth(device_health* health, uint32_t timeout);
    int getDeviceInfo(device_info* info, uint32_t timeout);
    int getScanFrequency(uint32_t* frequencyX100, uint32_t timeout);
    int raiseScanFrequency1Hz(uint32_t* frequencyX100, uint32_t timeout);
    int lowerScanFrequency1Hz(uint32_t* frequencyX100, uint32_t timeout);
    int raiseScanFrequencyFine(uint32_t* frequencyX100, uint32_t timeout);
    int lowerScanFrequencyFine(uint32_t* frequencyX100, uint32_t timeout);
    int raiseScanFrequencyAsync(bool fine, uint32_t timeout = kDefaultTimeoutMs);
    int lowerScanFrequencyAsync(bool fine, uint32_t timeout = kDefaultTimeoutMs);
    int getSamplingRate(uint8_t* rateCode, uint32_t timeout);
    int cycleSamplingRate(uint8_t* rateCode, uint32_t timeout);
    int setClockwise(uint8_t* direction, uint32_t timeout);
    int setCounterClockwise(uint8_t* direction, uint32_t timeout);
    int getMotorDirection(uint8_t* direction, uint32_t timeout);
    int toggleHeartbeat(uint8_t* state, uint32_t timeout);
    int resetDevice(uint32_t timeout = kDefaultTimeoutMs);
    static std::string libraryVersion();

    // Scanning. The scan thread decodes the stream and hands over one
    // revolution at a time; takeRevolution waits for it.
    static constexpr uint32_t kWaitForever = 0x0FFFFFFF;
    int startScan(bool force, uint32_t timeout);
    int startScanThread();
    int sendHeartbeat();
    void setIntensityMode(bool on);
    int decodeNextPoint(node_info* out, uint32_t timeout);
    // decoded (optional): points stored by this call, also when it fails.
    int readPoints(node_info* nodes, size_t& count, uint32_t timeout, size_t* decoded = nullptr);
    int takeRevolution(node_info* nodes, size_t& count, uint32_t timeout);
    static int sortRevolutionByAngle(node_info* nodes, size_t count);

    // Flags and callback, safe from any thread.
    bool isScanning() const;
    bool isHeartbeatEnabled() const;
    bool isAwaitingReply() const;
    bool setAwaitingReply(bool on);
    bool setHeartbeatEnabled(bool on);
    void setScanErrorCallback(std::function<void()> callback);
    void clearScanErrorCallback();

    // Configuration mode. Before a command goes out, whatever is queued is
    // dropped (it cannot answer it); the answer is everything that arrives
    // until the line has been quiet for kAnswerGapMs after a line end, within
    // the command's time-out. The one-byte commands read a framed value reply
    // of exactly one byte (-2 when the device answers in text instead). The
    // text commands append the whole answer to line and put its byte count
    // into length; 0 when it ends with a line end, -1 when nothing or only
    // part of a line came in time, -2 when the line failed. Send-only
    // commands read nothing; their time-out is unused.
    static constexpr uint32_t kAnswerGapMs = 150;
    int switchConfigMode(uint8_t* reply, uint32_t timeout);
    int startStandbyVoltageTest(uint8_t* reply, uint32_t timeout);
    int startLoadVoltageTest(uint8_t* reply, uint32_t timeout);
    int endVoltageTest(uint8_t* reply, uint32_t timeout);
    int switchLoadOn(uint8_t* reply, uint32_t timeout);
    int switchLoadOff(uint8_t* reply, uint32_t timeout);
    int switchLoadOnAlias(uint8_t* reply, uint32_t timeout);
    int switchLoadOffAlias(uint8_t* reply, uint32_t timeout);
    int queryCommand01(uint8_t* reply, uint32_t timeout);
    int queryCommand94(uint8_t* reply, uint32_t timeout);
    int queryCommand95(uint8_t* reply, uint32_t timeout);
    int queryCommand96(uint8_t* reply, uint32_t timeout);
    int queryCommand97(uint8_t* reply, uint32_t timeout);
    int queryCommandAE(uint8_t* reply, uint32_t timeout);

    int switchConfigModeText(std::string& line, int& length, uint32_t timeout);
    int sendTextCommandF0(std::string& line, int& length, uint32_t timeout);
    int stepZeroAngleCwPositive(std::string& line, int& length, uint32_t timeout);
    int stepZeroAngleCwPositiveAlias(std::string& line, int& length, uint32_t timeout);
    int stepZeroAngleCwNegative(std::string& line, int& length, uint32_t timeout);
    int stepZeroAngleCcwPositive(std::string& line, int& length, uint32_t timeout);
    int stepZeroAngleCcwNegative(std::string& line, int& length, uint32_t timeout);
    int saveParameters(std::string& line, int& length, uint32_t timeout);
    int readLoadRatio(std::string& line, int& length, uint32_t timeout);
    int requestVoltageReading(std::string& line, int& length, uint32_t timeout);
    int readVoltageReading(std::string& line, int& length, uint32_t timeout);
    int readModuleParameters(std::string& line, int& length, uint32_t timeout);
    int enterBaseBootloader(std::string& line, int& length, uint32_t timeout);
    int enterBootloader(std::string& line, int& length, uint32_t timeout);
    int sendTextCommand14(std::string& line, int& length, uint32_t timeout);
    int sendTextCommand19(std::string& line, int& length, uint32_t timeout);
    int sendTextCommandCE(std::string& line, int& length, uint32_t timeout);

    int sendCommand40(uint32_t timeout);
    int sendCommand11(uint32_t timeout);

    // The same exchange with the device's text kept, for judging the whole
    // answer: a one-byte command (text receives what came that is no framed
    // reply, e.g. the device's error line); the health query, which the
    // device answers framed only outside the configuration mode; and a
    // command the device answers with nothing when it takes it (0x40):
    // whatever comes within listenMs is its answer, read within timeout.
    int configValueCommand(uint8_t command, uint8_t* value, std::string& text, uint32_t timeout);
    int configHealthQuery(device_health* health, std::string& text, uint32_t timeout);
    int configUnansweredCommand(uint8_t command, std::string& text, uint32_t listenMs, uint32_t timeout);

    // Throws away whatever the device has sent and nobody read, for example
    // the rest of a text line that a framed exchange gave up on; a text
    // command sent next then reads its own answer. Ends the scan thread first.
    int discardInput();

    // Repeated sends that fire progressSignal after each step (0xF0: 0..100,
    // 0xA5: 0..52; the bootloader baud request: 0, 2 .. 18 during its 2 s
    // pause), then read one line.
    int sendRepeatedCommandF0(std::string& line, int& length, uint32_t timeout);
    int sendRepeatedCommandA5(std::string& line, int& length, uint32_t timeout);
    int requestBootloaderBaud(std::string& line, int& length, uint32_t timeout);

    // STM32 system bootloader, spoken on a link opened with even parity.
    // 0 success, -2 failure; stm32_wait_ack also gives -1 for a NACK.
    // Diagnostics go to the standard error stream.
    int stm32_wait_ack(uint32_t timeout = 0);
    int stm32_command(uint8_t code, uint32_t timeout = 0);
    int stm32_command_quiet(uint8_t code, uint32_t timeout = 0);
    // buffer holds at least 257 bytes: the length byte N, then N + 1 bytes.
    int stm32_read_reply(uint8_t code, uint8_t* buffer);
    int stm32_send_init_seq();
    int stm32_start_session(stm32_session& session, bool sendWakeUp);
    int stm32_probe_version(stm32_session& session, int speed);
    int stm32_read_block(stm32_session& session, uint32_t address, uint8_t* data, uint32_t length);
    int stm32_write_block(stm32_session& session, uint32_t address, const uint8_t* data,
                          uint32_t length);
    int stm32_unprotect_write(stm32_session& session);
    int stm32_protect_write(stm32_session& session);
    int stm32_unprotect_readout(stm32_session& session);
    int stm32_protect_readout(stm32_session& session);
    int stm32_erase_all(stm32_session& session);
    int stm32_erase_page_group(stm32_session& session, uint32_t firstPage, uint32_t count);
    // count kStm32WholeFlash erases the whole flash.
    static constexpr uint32_t kStm32WholeFlash = 0x100000;
    int stm32_erase_pages(stm32_session& session, uint32_t firstPage, uint32_t count);
    int stm32_jump(stm32_session& session, uint32_t address);
    // Sends GO and the address without reading an answer: -1 once both went
    // out (nothing confirms the jump), -2 when they could not be sent.
    int stm32_jump_unchecked(stm32_session& session, uint32_t address);
    int stm32_run_code(stm32_session& session, uint32_t address, const uint8_t* code,
                       uint32_t size);
    int stm32_reset_chip(stm32_session& session);
    int stm32_crc_command(stm32_session& session, uint32_t address, uint32_t length, uint32_t* crc);
    int stm32_crc_range(stm32_session& session, uint32_t address, uint32_t length, uint32_t* crc);

    int cachedModelCode() const { return modelCode.load(); }
    int cachedSamplingRateCode() const { return samplingRateCode.load(); }
    uint32_t linkBaudRate() const { return baudRate.load(); }

private:
    friend struct Thread;
    struct Revolution;

    int scanThreadLoop();
    int readPacket(uint32_t timeout);
    int readPacketHeader(uint32_t timeout, uint64_t* packetTime);
    int readPacketSamples(uint32_t timeout);
    void chooseTiming();
    void assemble(Revolution& revolution, const node_info* nodes, size_t count);
    void handOver(const Revolution& revolution);
    void endScanning();

    // How a framed reply's size is judged: at least minSize (wait for the whole
    // reply) or exactly minSize (wait for that many bytes).
    struct SizeRule {
        uint32_t minSize;
        bool exact;
    };

    int framedExchange(uint8_t cmd, uint8_t expectedType, SizeRule rule, void* buffer,
                       size_t bytesToRead, uint32_t timeout);
    void dropReplyRest(size_t count, uint32_t timeout);
    int sendUnanswered(uint8_t cmd);
    void dropStaleInput();
    int samplingRateExchange(uint8_t command, uint8_t* rateCode, uint32_t timeout);

    struct TextCommand {
        uint8_t command;
        int sends;         // times the command is sent before the answer is read
        bool resetLength;  // length is set to 0 before anything is sent
    };
    enum class Collected { Whole, QuietAfterLine, TimedOut, LineFailed };
    Collected collectAnswer(std::string& received, int64_t deadline,
                            const std::function<bool(const std::string&)>& whole);
    int textAnswer(std::string& line, int& length, uint32_t timeout);
    int oneByteExchange(uint8_t cmd, uint8_t* reply, uint32_t timeout);
    int framedOrTextExchange(uint8_t cmd, uint8_t type, SizeRule rule, uint8_t* buffer, size_t bytes,
                             std::string& text, uint32_t timeout);
    int textExchange(const TextCommand& command, std::string& line, int& length,
                     uint32_t timeout);
    int sendOnly(uint8_t cmd);
    int repeatedSend(uint8_t cmd, int lastStep, int failureLimit, bool stayAtZero,
                     std::string& line, int& length, uint32_t timeout);
    bool beginCommand();

    int stm32Begin();
    int stm32WriteFrame(const uint8_t* data, size_t size);
    int stm32SendAddress(uint32_t address);
    int stm32ReadAnswer(uint8_t* data, size_t size);
    int stm32CommandFrame(uint8_t code, uint32_t timeout, bool report);
    int stm32Protection(uint8_t code, const char* missing, const char* failed, uint32_t timeout);
    int motorSwitch(bool on);
    void setDtr(bool level);
    // The descriptor (or handle) emergencyStop() writes to: published once the port is
    // open, withdrawn before it is closed. Callers hold serialLock.
    void publishPort();
    void withdrawPort();
    static std::atomic<int> emergencyPort;

    std::atomic<bool> scanning{false};
    std::atomic<bool> heartbeatEnabled{false};
    std::atomic<bool> awaitingReply{false};

    node_info revolutionBuffer[kRevolutionCapacity] = {};
    uint32_t revolutionCount = 0;
    AutoResetEvent dataEvent;
    CommandLock commandLock;
    std::mutex serialLock;
    // Waits for received bytes run without serialLock, so that another
    // thread's command (a frequency step sent into the stream) is not held up
    // by the scan thread's wait on a silent line. They hold portLock shared,
    // which keeps the serial object and its open port in place: creating,
    // deleting, opening and closing it take portLock exclusively (before
    // serialLock). waitLock keeps two waits apart.
    std::shared_mutex portLock;
    std::mutex waitLock;
    std::atomic<uint64_t> waitTimeOuts_{0};
    std::atomic<uint64_t> revolutionsHandedOver_{0};

    std::mutex scanThreadLock;  // guards scanThread.handle
    Thread scanThread;

    std::unique_ptr<serial::Serial> serial;

    std::atomic<int32_t> portOpenError_{0};  // a serial::OpenError
    std::atomic<bool> intensityMode{false};
    std::atomic<int32_t> samplingRateCode{-1};
    std::atomic<int32_t> modelCode{-1};
    std::atomic<uint32_t> baudRate{115200};
    // Packet state, time stamps and point timing; used by the scan thread only
    // and reset when scanning starts.
    ScanDecoder decoder;

    std::mutex callbackLock;
    std::function<void()> scanErrorCallback;

    uint32_t bootloaderLinkFlags = 15;
};

// Replaces points by the nodes that carry a distance, in degrees and
// millimetres; points gives back its old storage first.
void convertNodesToPoints(std::vector<scan_point>& points, const node_info* nodes, int count);

}  // namespace kalmero
