// The scanner-emulator program's command line: the scanner it stands in for
// and the faults it shows, so that a fault seen in the field can be played
// again without writing code. One table of options gives both the parsing
// and the --help text.
#pragma once

#include "ScannerEmulator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

class CommandLine {
public:
    // One processor's bootloader as the command line sets it up.
    struct Bootloader {
        uint16_t productId = 0x410;
        bool absent = false;          // nothing answers after the hand-over
        int eraseDelayMs = 0;         // erases are acknowledged this late
        int reportedProductId = -1;   // >= 0: GET ID reports this id
        bool readoutProtected = false;
        bool writeProtected = false;  // every page
        bool holdsLine = false;       // a processor that cannot start keeps the line when power returns
        int fill = -1;                // >= 0: the flash starts with every byte this value
        std::string flashFile;        // raw binary, loaded at start, written at exit
        std::vector<BootloaderFault> faults;
    };

    CommandLine();

    Options options;
    Identity identity;
    ConfigSettings config;
    std::vector<ReplyFault> replyFaults;
    StreamFaults streamFaults;
    Bootloader module;
    Bootloader base;
    int samplingRateCode = -1;  // >= 0: the sampling-rate code the device starts with
    bool switchOn = false;      // the mode switch's flag starts on
    bool help = false;

    // Reads the arguments that follow the program name. False, with a message,
    // for a bad command line. A later value replaces an earlier one; every
    // --reply-fault and --bootloader-fault adds one fault.
    bool parse(const std::vector<std::string>& arguments, std::string* error);

    static std::string usage();

    // Sets up a scanner that has not started: identity, sampling rate, configuration mode,
    // both bootloaders (parts, flash files that exist, protections, faults)
    // and the reply and stream faults. False, with a message, when a flash
    // file cannot be loaded.
    bool applyTo(ScannerEmulator& scanner, std::string* error) const;
    // Writes both flash files back; false, with a message, if one fails.
    bool saveFlashFiles(const ScannerEmulator& scanner, std::string* error) const;
};

}  // namespace emulator
