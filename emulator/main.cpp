// scanner-emulator: runs the scanner stand-in on a pseudo-terminal until
// SIGINT or SIGTERM, for manual runs of the program against it; its options
// (see --help) also play the faults of a misbehaving scanner.
#include "CommandLine.h"
#include "ScannerEmulator.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    emulator::CommandLine commandLine;
    std::string error;
    if (!commandLine.parse(std::vector<std::string>(argv + 1, argv + argc), &error)) {
        std::fprintf(stderr, "scanner-emulator: %s (see --help)\n", error.c_str());
        return kExitUsage;
    }
    if (commandLine.help) {
        std::fputs(emulator::CommandLine::usage().c_str(), stdout);
        return 0;
    }

    // Blocked before the emulator's thread starts, so that only sigwait below
    // takes them and the emulator can stop cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    emulator::ScannerEmulator scanner(commandLine.options);
    if (!commandLine.applyTo(scanner, &error) || !scanner.start(&error)) {
        std::fprintf(stderr, "scanner-emulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", scanner.portPath().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    scanner.stop();
    if (!commandLine.saveFlashFiles(scanner, &error)) {
        std::fprintf(stderr, "scanner-emulator: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
