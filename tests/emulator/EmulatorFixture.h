// An emulator started on its own pty with the program's end of the port open.
#pragma once

#include "ProgramSide.h"
#include "ScannerEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace emulator_test {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Generous bounds: replies normally take well under a millisecond, but the
// sanitizer builds on a busy machine are slow.
constexpr milliseconds kReplyTimeout{2000};
// How long a test listens to be sure nothing comes.
constexpr milliseconds kQuietTime{150};

class EmulatorFixture : public ::testing::Test {
protected:
    void startEmulator(const emulator::Options& options = emulator::Options()) {
        scanner = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        ASSERT_TRUE(scanner->start(&error)) << error;
        port = std::make_unique<ProgramSide>(scanner->portPath());
        ASSERT_TRUE(port->isOpen()) << scanner->portPath();
    }

    // Sends bytes and reads the expected number of reply bytes.
    Bytes exchange(const Bytes& command, size_t replySize) {
        EXPECT_TRUE(port->write(command));
        return port->readExactly(replySize, kReplyTimeout);
    }

    std::unique_ptr<emulator::ScannerEmulator> scanner;
    std::unique_ptr<ProgramSide> port;
};

}  // namespace emulator_test
