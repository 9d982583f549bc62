// scanner-emulator: runs the scanner stand-in on a pseudo-terminal until
// SIGINT or SIGTERM, for manual runs of the program against it.
#include "ScannerEmulator.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr int kExitUsage = 2;

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: scanner-emulator [options]\n"
                 "Runs a scanner stand-in on a pseudo-terminal and prints the port path.\n"
                 "  --model NAME     R5, W8, N6, J9, M7, K3, M7Vex, R5Vex or M7L (default M7)\n"
                 "  --link PATH      also publish the port as this symbolic link\n"
                 "  --firmware N     firmware version word, e.g. 0x0139 (default 0x0139)\n"
                 "  --hardware N     hardware version 0..255 (default 1)\n"
                 "  --serial DIGITS  serial number, 16 decimal digits\n"
                 "  --health N       health status 0..255 (0 good, 2 internal error)\n"
                 "  --intensity      scan samples of 3 bytes (intensity, distance) instead of 2\n"
                 "  --real-time      stream at the sampling rate, as a real scanner does (default:\n"
                 "                   as fast as the line carries)\n"
                 "  --paced-bootloaders  the bootloaders take and send bytes no faster than the\n"
                 "                   line carries them (8E1 at the rate the program set), so\n"
                 "                   that flashing takes its real time (default: as fast as\n"
                 "                   the pseudo-terminal goes)\n"
                 "  --mode-reply R   how 0x11 is answered: byte (default), text or silent\n"
                 "  --bootloader-baud N  the first processor's bootloader rate that 0x13 reports\n"
                 "                   (default 115200)\n"
                 "  --standby-mv N   the voltage check's standby reading in millivolts (default 3300)\n"
                 "  --load-mv N      its reading under load (default 3100)\n"
                 "  --voltage-error W  readings answer \"Zandor_Cmd Error\": all or load (default\n"
                 "                   none)\n"
                 "  --module-id N    STM32 product id of the first processor (default 0x410)\n"
                 "  --base-id N      STM32 product id of the base processor (default 0x412)\n"
                 "  --flash-file PATH       the first processor's flash: loaded at start when\n"
                 "                   the file exists, written back at exit (raw binary)\n"
                 "  --base-flash-file PATH  the same for the base processor\n"
                 "  --help           show this text\n"
                 "Runs until SIGINT or SIGTERM.\n");
}

bool parseNumber(const std::string& text, unsigned long max, unsigned long* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-' || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

bool parseSerial(const std::string& text, std::array<uint8_t, 16>* serial) {
    if (text.size() != serial->size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        (*serial)[i] = static_cast<uint8_t>(text[i] - '0');
    }
    return true;
}

struct Arguments {
    emulator::Options options;
    emulator::Identity identity;
    emulator::ConfigSettings config;
    uint16_t moduleId = 0x410;
    uint16_t baseId = 0x412;
    std::string moduleFlashFile;
    std::string baseFlashFile;
    bool help = false;
};

bool parseModeReply(const std::string& text, emulator::ModeSwitchReply* reply) {
    if (text == "byte") {
        *reply = emulator::ModeSwitchReply::Byte;
    } else if (text == "text") {
        *reply = emulator::ModeSwitchReply::Text;
    } else if (text == "silent") {
        *reply = emulator::ModeSwitchReply::Silent;
    } else {
        return false;
    }
    return true;
}

// The voltage check's answers.
bool applyVoltageOption(const std::string& name, const std::string& value, emulator::ConfigSettings* config) {
    unsigned long number = 0;
    if (name == "--voltage-error") {
        config->voltageError = value == "all";
        config->loadVoltageError = value == "load";
        return value == "all" || value == "load" || value == "none";
    }
    if (!parseNumber(value, 0xFFFFFFFF, &number)) {
        return false;
    }
    (name == "--standby-mv" ? config->standbyMillivolts : config->loadMillivolts) = static_cast<uint32_t>(number);
    return true;
}

bool parsePartId(const std::string& text, uint16_t* id) {
    unsigned long number = 0;
    if (!parseNumber(text, 0xFFFF, &number) || !emulator::isKnownStm32Part(static_cast<uint16_t>(number))) {
        return false;
    }
    *id = static_cast<uint16_t>(number);
    return true;
}

bool applyOption(const std::string& name, const std::string& value, Arguments* args) {
    unsigned long number = 0;
    if (name == "--model") {
        args->options.model = value;
        return true;
    }
    if (name == "--link") {
        args->options.linkPath = value;
        return !value.empty();
    }
    if (name == "--firmware" && parseNumber(value, 0xFFFF, &number)) {
        args->identity.firmware = static_cast<uint16_t>(number);
        return true;
    }
    if (name == "--hardware" && parseNumber(value, 0xFF, &number)) {
        args->identity.hardware = static_cast<uint8_t>(number);
        return true;
    }
    if (name == "--health" && parseNumber(value, 0xFF, &number)) {
        args->identity.healthStatus = static_cast<uint8_t>(number);
        return true;
    }
    if (name == "--mode-reply") {
        return parseModeReply(value, &args->config.modeSwitchReply);
    }
    if (name == "--bootloader-baud" && parseNumber(value, 0xFFFFFFFF, &number) && number > 0) {
        args->config.bootloaderBaud = static_cast<uint32_t>(number);
        return true;
    }
    if (name == "--standby-mv" || name == "--load-mv" || name == "--voltage-error") {
        return applyVoltageOption(name, value, &args->config);
    }
    if (name == "--module-id") {
        return parsePartId(value, &args->moduleId);
    }
    if (name == "--base-id") {
        return parsePartId(value, &args->baseId);
    }
    if (name == "--flash-file" || name == "--base-flash-file") {
        (name == "--flash-file" ? args->moduleFlashFile : args->baseFlashFile) = value;
        return !value.empty();
    }
    return name == "--serial" && parseSerial(value, &args->identity.serialNumber);
}

// Fills args from argv; false with a message on stderr for a bad command line.
bool parseArguments(int argc, char** argv, Arguments* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            args->help = true;
            return true;
        }
        if (name == "--real-time") {
            args->options.realTime = true;
            continue;
        }
        if (name == "--paced-bootloaders") {
            args->options.pacedBootloaders = true;
            continue;
        }
        if (name == "--intensity") {
            args->options.intensity = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "scanner-emulator: %s needs a value (see --help)\n", name.c_str());
            return false;
        }
        const std::string value = argv[++i];
        if (!applyOption(name, value, args)) {
            std::fprintf(stderr, "scanner-emulator: bad option or value: %s %s (see --help)\n",
                         name.c_str(), value.c_str());
            return false;
        }
    }
    args->identity.modelCode = emulator::modelCodeForName(args->options.model);
    if (args->identity.modelCode == 0) {
        std::fprintf(stderr,
                     "scanner-emulator: unknown model \"%s\" (known: R5, W8, N6, J9, M7, K3, M7Vex, R5Vex, M7L)\n",
                     args->options.model.c_str());
        return false;
    }
    return true;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Sets up both processors; false with a message on stderr.
bool setUpProcessors(const Arguments& args, emulator::ScannerEmulator* scanner) {
    const std::pair<emulator::Processor, uint16_t> parts[] = {{emulator::Processor::Module, args.moduleId},
                                                              {emulator::Processor::Base, args.baseId}};
    for (const auto& [processor, id] : parts) {
        emulator::BootloaderSettings settings = scanner->bootloaderSettings(processor);
        settings.productId = id;
        scanner->setBootloaderSettings(processor, settings);
    }
    const std::pair<emulator::Processor, std::string> files[] = {{emulator::Processor::Module, args.moduleFlashFile},
                                                                 {emulator::Processor::Base, args.baseFlashFile}};
    for (const auto& [processor, path] : files) {
        std::string error;
        if (!path.empty() && fileExists(path) && !scanner->loadFlash(processor, path, &error)) {
            std::fprintf(stderr, "scanner-emulator: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

// Writes the flash files back; false when one could not be written.
bool saveFlashFiles(const Arguments& args, const emulator::ScannerEmulator& scanner) {
    bool ok = true;
    const std::pair<emulator::Processor, std::string> files[] = {{emulator::Processor::Module, args.moduleFlashFile},
                                                                 {emulator::Processor::Base, args.baseFlashFile}};
    for (const auto& [processor, path] : files) {
        std::string error;
        if (!path.empty() && !scanner.saveFlash(processor, path, &error)) {
            std::fprintf(stderr, "scanner-emulator: %s\n", error.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parseArguments(argc, argv, &args)) {
        return kExitUsage;
    }
    if (args.help) {
        printUsage(stdout);
        return 0;
    }

    // Blocked before the emulator's thread starts, so that only sigwait below
    // takes them and the emulator can stop cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    emulator::ScannerEmulator scanner(args.options);
    scanner.setIdentity(args.identity);
    scanner.setConfigSettings(args.config);
    if (!setUpProcessors(args, &scanner)) {
        return 1;
    }
    std::string error;
    if (!scanner.start(&error)) {
        std::fprintf(stderr, "scanner-emulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", scanner.portPath().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    scanner.stop();
    return saveFlashFiles(args, scanner) ? 0 : 1;
}
