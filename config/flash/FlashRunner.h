// One operation on the flash of one STM32 processor through its system
// bootloader: write an image that is in memory already (FirmwareImage) with
// erase, retries and read-back verification, read a flash range into a file,
// or one of the protection, erase and CRC operations. A write never opens a
// file: what it writes is exactly the image its caller checked. The caller
// has put the processor into its bootloader and connected the driver at the
// bootloader's rate with even parity. Runs on the caller's thread; the host
// keeps the window alive between the steps.
#pragma once

#include "FirmwareImage.h"
#include "FlashRange.h"
#include "FlashTarget.h"
#include "RawBinaryParser.h"
#include "Stm32Session.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <memory>

struct Settings;
class FlashRunnerHost;

namespace kalmero {
class KalmeroDriver;
}

class FlashRunner {
    Q_DECLARE_TR_FUNCTIONS(FlashRunner)

public:
    // Operation codes.
    enum Operation : int32_t {
        None = 0,
        Read = 1,  // the range into the output file
        Write = 2, // the image into the range
        WriteUnprotect = 3,
        ReadoutProtect = 4,
        ReadoutUnprotect = 5,
        Erase = 6,
        Crc = 7,
    };

    // How far a run got; what the caller finds in *stage afterwards.
    enum Stage : int {
        StageSetup = 0,      // no image to write, or the output file could not be set up
        StageSession = 1,    // the bootloader session did not open
        StageRange = 2,      // the range lies beyond the flash, does not fit the image, or the image is no program for
                             // this processor (the program in flash restarted); or the bootloader named another
                             // processor than the target's (left as found), or the target's step before the change
                             // failed (the program in flash restarted)
        StageReady = 3,      // range computed, operation about to start
        StageTransfer = 4,   // a read or write has started
        StageFlash = 5,      // erasing (write) or reading the flash (read) failed
        StageFile = 6,       // the output file failed during a read
        StageBlock = 7,      // a block could not be written or verified
        StageFinished = 8,   // the final phase ran
    };

    static constexpr uint32_t kBlockSize = 256;
    // The progress bar's scale: 1000 when the last block is done, 1004 at the end.
    static constexpr int kProgressMaximum = 1004;

    FlashRunner(kalmero::KalmeroDriver& driver, Settings& settings, FlashRunnerHost& host);
    ~FlashRunner();
    FlashRunner(const FlashRunner&) = delete;
    FlashRunner& operator=(const FlashRunner&) = delete;

    // Runs the operation with the options of the settings record; true on
    // success. firstAttempt adds a 5 s pause before the bootloader is woken.
    // A write writes `image` (which must start where the range does; one
    // that starts at the flash's start must be a program for the connected
    // processor); the other operations take none. `target`, when given, says
    // which processor the run must find and takes what it hands back.
    bool run(int32_t operation, int* stage, bool firstAttempt, const FirmwareImage* image = nullptr,
             FlashTarget* target = nullptr);

private:
    bool openImage(int32_t operation);
    bool openRawOutput();
    void reportRawError(RawBinaryParser::Status status);
    bool imageFits();
    bool bootsThisProcessor();
    bool restartOldProgram();
    bool refuseRange();
    bool refuseForeignProgram();
    bool refuseOtherProcessor();
    bool allowChange();

    bool readRange();
    bool writeImage();
    bool writeBlock(uint32_t address, const uint8_t* data, uint32_t size, bool firstBlock);
    bool verifyBlock(uint32_t address, const uint8_t* data, uint32_t size);
    bool protect(int32_t operation);
    bool eraseRange();
    bool computeCrc();
    bool reopenSession();
    bool startPhase();
    bool finalPhase(bool result);
    void release();
    bool fail(Stage stage, const QString& message = QString());

    void setProgress(int value);
    void out(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void err(const char* format, ...) __attribute__((format(printf, 2, 3)));

    kalmero::KalmeroDriver& driver_;
    Settings& settings_;
    FlashRunnerHost& host_;

    int* stage_ = nullptr;
    stm32_session session_;
    FlashRange range_;
    const FirmwareImage* image_ = nullptr;  // the image of a write
    std::unique_ptr<RawBinaryParser> raw_;  // the output of a read
    FlashTarget* target_ = nullptr;
    FILE* out_ = stdout;  // the standard error while a read goes to the standard output
    const stm32_device* device_ = nullptr;  // from the first session; a failed reopen keeps it
    bool writeUnprotectTried_ = false;
    // The first difference the last verification found, or none when the
    // block could not be read back.
    bool mismatchFound_ = false;
    uint32_t mismatchAddress_ = 0;
    uint8_t mismatchExpected_ = 0;
    uint8_t mismatchActual_ = 0;
};
