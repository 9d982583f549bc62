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
    bool help = false;
};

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
    return 0;
}
