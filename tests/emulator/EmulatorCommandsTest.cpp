// What the emulated scanner answers to each framed command, and how it cuts
// the program's bytes into frames.
#include "EmulatorFixture.h"

#include <ostream>

namespace emulator_test {
namespace {

using emulator::DeviceState;
using emulator::Identity;

// Apart from the model code, the values are fixed and chosen to show byte order in a reply:
// firmware 0x0142 goes out as 42 01, and error code 0x1234 as 34 12.
Identity testIdentity(const std::string& model) {
    Identity identity;
    identity.modelCode = emulator::modelCodeForName(model);
    identity.firmware = 0x0142;
    identity.hardware = 3;
    identity.serialNumber = {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};
    identity.healthStatus = 2;
    identity.healthErrorCode = 0x1234;
    return identity;
}

// Frequencies are in hundredths of a hertz, so 1000 is 10 Hz. The defaults describe an idle device
// with protection state 1, which lets a table row spell out just what differs.
DeviceState stateWith(uint32_t frequencyX100, uint8_t rate = 0, uint8_t direction = 0,
                      uint8_t protection = 1, bool scanning = false) {
    DeviceState state;
    state.scanFrequencyX100 = frequencyX100;
    state.samplingRateCode = rate;
    state.direction = direction;
    state.protectionState = protection;
    state.scanning = scanning;
    return state;
}

// Works on its own copy of the state, so it can wrap a stateWith call directly in the table.
DeviceState locked(DeviceState state) {
    state.protectionLocked = true;
    return state;
}

// Builds the seven bytes that open a reply: two sync bytes, the payload size in four bytes with
// the lowest first, and the type. A size of 20 is sent as 14 00 00 00.
Bytes header(uint32_t size, uint8_t type) {
    return {0xA5, 0x5A, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24), type};
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Type 4 replies take their size from the payload, so the two cannot disagree in the table.
Bytes valueReply(const Bytes& payload) {
    return concat(header(static_cast<uint32_t>(payload.size()), 4), payload);
}

// The frequency goes out as four bytes, lowest first: 1100 is 0x044C and becomes 4C 04 00 00.
Bytes frequencyReply(uint32_t x100) {
    return valueReply({static_cast<uint8_t>(x100), static_cast<uint8_t>(x100 >> 8),
                       static_cast<uint8_t>(x100 >> 16), static_cast<uint8_t>(x100 >> 24)});
}

struct CommandCase {
    // Also used as the test's name by the suite below, so it must be unique in the table and hold
    // just letters, digits or underscores, as GoogleTest requires.
    const char* name;
    std::string model;
    DeviceState before;
    // A frame with a payload ends in the XOR of all bytes before it. For A5 E8 02 01 02 that is
    // 4C, and for the empty payload A5 E8 00 it is 4D. The row with a bad check sends 00 where 4B
    // would be right. The framing rows append A5 90 to show that the next command is still found.
    Bytes sent;
    Bytes reply;             // expected bytes, exactly
    bool anyPayload;         // only the header and the payload length are fixed
    // A change beyond a limit is clamped, not refused: 1450 plus 100 stops at 1500. Sampling-rate
    // codes wrap instead, after 2 on the M7 and after 1 on the R5Vex.
    DeviceState after;
};

// GoogleTest prints parameters through this operator; without it, a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CommandCase& c) {
    return out << c.name;
}

// The payload is 20 bytes: model code, firmware low byte first, hardware, then the 16 serial
// digits from testIdentity. It must stay above the table, which copies it during start-up in order
// of definition.
const Bytes kInfoR5 = valueReply({1, 0x42, 0x01, 3, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6});

const CommandCase kCommandCases[] = {
    {"Health", "M7", stateWith(1000), {0xA5, 0x92},
     concat(header(3, 6), {0x02, 0x34, 0x12}), false, stateWith(1000)},
    {"DeviceInfoR5", "R5", stateWith(1000), {0xA5, 0x90}, kInfoR5, false, stateWith(1000)},
    {"DeviceInfoM7L", "M7L", stateWith(1000), {0xA5, 0x90},
     valueReply({9, 0x42, 0x01, 3, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}), false, stateWith(1000)},
    {"GetFrequency", "M7", stateWith(1000), {0xA5, 0x0D}, frequencyReply(1000), false, stateWith(1000)},
    {"FrequencyUp1Hz", "M7", stateWith(1000), {0xA5, 0x0B}, frequencyReply(1100), false, stateWith(1100)},
    {"FrequencyDown1Hz", "M7", stateWith(1000), {0xA5, 0x0C}, frequencyReply(900), false, stateWith(900)},
    {"FrequencyUpFine", "M7", stateWith(1000), {0xA5, 0x09}, frequencyReply(1010), false, stateWith(1010)},
    {"FrequencyDownFine", "M7", stateWith(1000), {0xA5, 0x0A}, frequencyReply(990), false, stateWith(990)},
    {"FrequencyUpStopsAtTop", "M7", stateWith(1450), {0xA5, 0x0B}, frequencyReply(1500), false, stateWith(1500)},
    {"FrequencyUpFineAtTop", "M7", stateWith(1500), {0xA5, 0x09}, frequencyReply(1500), false, stateWith(1500)},
    {"FrequencyDownStopsAtBottom", "M7", stateWith(550), {0xA5, 0x0C}, frequencyReply(500), false, stateWith(500)},
    {"FrequencyDownFineAtBottom", "M7", stateWith(500), {0xA5, 0x0A}, frequencyReply(500), false, stateWith(500)},
    {"GetSamplingRate", "M7", stateWith(1000, 2), {0xA5, 0xD1}, valueReply({2}), false, stateWith(1000, 2)},
    {"CycleSamplingRateM7", "M7", stateWith(1000, 0), {0xA5, 0xD0}, valueReply({1}), false, stateWith(1000, 1)},
    {"CycleSamplingRateM7Wraps", "M7", stateWith(1000, 2), {0xA5, 0xD0}, valueReply({0}), false, stateWith(1000, 0)},
    {"CycleSamplingRateR5VexWraps", "R5Vex", stateWith(1000, 1), {0xA5, 0xD0}, valueReply({0}), false, stateWith(1000, 0)},
    {"CycleSamplingRateK3Stays", "K3", stateWith(1000, 0), {0xA5, 0xD0}, valueReply({0}), false, stateWith(1000, 0)},
    {"SetClockwise", "M7", stateWith(1000, 0, 1), {0xA5, 0x06}, valueReply({0}), false, stateWith(1000, 0, 0)},
    {"SetCounterClockwise", "M7", stateWith(1000, 0, 0), {0xA5, 0x07}, valueReply({1}), false, stateWith(1000, 0, 1)},
    {"GetDirection", "M7", stateWith(1000, 0, 1), {0xA5, 0x08}, valueReply({1}), false, stateWith(1000, 0, 1)},
    {"ProtectionOn", "M7", stateWith(1000, 0, 0, 1), {0xA5, 0xD9}, valueReply({0}), false, stateWith(1000, 0, 0, 0)},
    {"ProtectionOff", "M7", stateWith(1000, 0, 0, 0), {0xA5, 0xD9}, valueReply({1}), false, stateWith(1000, 0, 0, 1)},
    {"ProtectionLockedStays", "M7", locked(stateWith(1000, 0, 0, 1)), {0xA5, 0xD9}, valueReply({1}), false,
     locked(stateWith(1000, 0, 0, 1))},
    {"StartScan", "M7", stateWith(1000), {0xA5, 0x60}, concat(header(5, 0x81), Bytes(5)), true,
     stateWith(1000, 0, 0, 1, true)},
    {"StartScanForced", "M7", stateWith(1000), {0xA5, 0x61}, concat(header(5, 0x81), Bytes(5)), true,
     stateWith(1000, 0, 0, 1, true)},
    {"UnknownCommand", "M7", stateWith(1000), {0xA5, 0x42}, {}, false, stateWith(1000)},
    // Framing.
    {"NoiseBeforeFrame", "R5", stateWith(1000), {0x00, 0x13, 0x5A, 0xA5, 0x90}, kInfoR5, false, stateWith(1000)},
    {"RepeatedSyncByte", "R5", stateWith(1000), {0xA5, 0xA5, 0x90}, kInfoR5, false, stateWith(1000)},
    {"PayloadFrameIsConsumed", "R5", stateWith(1000), {0xA5, 0xE8, 0x02, 0x01, 0x02, 0x4C, 0xA5, 0x90}, kInfoR5,
     false, stateWith(1000)},
    {"EmptyPayloadFrameIsConsumed", "R5", stateWith(1000), {0xA5, 0xE8, 0x00, 0x4D, 0xA5, 0x90}, kInfoR5, false,
     stateWith(1000)},
    {"PayloadFrameWithBadCheckIsDropped", "R5", stateWith(1000), {0xA5, 0xE8, 0x01, 0x07, 0x00, 0xA5, 0x90},
     kInfoR5, false, stateWith(1000)},
    {"TwoCommandsInOneWrite", "M7", stateWith(1000), {0xA5, 0x0B, 0xA5, 0x07},
     concat(frequencyReply(1100), valueReply({1})), false, stateWith(1100, 0, 1)},
};

class EmulatorCommands : public EmulatorFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EmulatorCommands, RepliesAndChangesState) {
    const CommandCase& c = GetParam();
    emulator::Options options;
    options.model = c.model;
    // A fatal failure inside startEmulator would return from that function alone. This macro ends
    // the test too, before scanner and port are used.
    ASSERT_NO_FATAL_FAILURE(startEmulator(options));
    // Identity and state are set before the first byte is written, so the reply cannot be built
    // from the start-up values.
    scanner->setIdentity(testIdentity(c.model));
    scanner->setState(c.before);

    ASSERT_TRUE(port->write(c.sent));
    Bytes reply = port->readExactly(c.reply.size(), kReplyTimeout);
    // Some rows expect no reply, and their read asks for zero bytes. Waiting until the scanner has
    // received everything keeps the checks below from running before the command arrived.
    ASSERT_TRUE(scanner->waitForReceived(c.sent.size(), kReplyTimeout));
    if (!c.after.scanning) {  // a started device streams behind its reply (EmulatorStream)
        // This is what proves silence for UnknownCommand, and that a dropped payload frame brings
        // no reply of its own.
        const Bytes extra = port->readFor(kQuietTime);
        EXPECT_TRUE(extra.empty()) << extra.size() << " bytes more than expected";
    }

    if (c.anyPayload) {
        // The length is checked before the cut to the seven header bytes, because resize would pad
        // a short reply with zeros.
        ASSERT_EQ(reply.size(), c.reply.size());
        reply.resize(7);
        EXPECT_EQ(reply, Bytes(c.reply.begin(), c.reply.begin() + 7));
    } else {
        EXPECT_EQ(reply, c.reply);
    }
    // The fields are compared one by one, so a failure names the one that differs, including those
    // a command should have left alone.
    const DeviceState after = scanner->state();
    EXPECT_EQ(after.scanFrequencyX100, c.after.scanFrequencyX100);
    EXPECT_EQ(after.samplingRateCode, c.after.samplingRateCode);
    EXPECT_EQ(after.direction, c.after.direction);
    EXPECT_EQ(after.protectionState, c.after.protectionState);
    EXPECT_EQ(after.protectionLocked, c.after.protectionLocked);
    EXPECT_EQ(after.scanning, c.after.scanning);
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorCommands, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(EmulatorModels, NamesToCodes) {
    const std::pair<const char*, uint8_t> known[] = {{"R5", 1}, {"W8", 2},    {"N6", 3},    {"J9", 4}, {"M7", 5},
                                                     {"K3", 6}, {"M7Vex", 7}, {"R5Vex", 8}, {"M7L", 9}};
    for (const auto& [name, code] : known) {
        EXPECT_EQ(emulator::modelCodeForName(name), code) << name;
    }
    // Names must match exactly: lower case, a trailing space or an unknown suffix all give 0,
    // which is free to mean unknown because the known codes start at 1.
    for (const char* unknown : {"", "m7", "J9Vex", "M7 ", "X1"}) {
        EXPECT_EQ(emulator::modelCodeForName(unknown), 0) << unknown;
    }
}

TEST(EmulatorModels, UnknownModelDoesNotStart) {
    emulator::Options options;
    options.model = "Z9";
    // The constructor accepts a bad model without complaint. The error comes from start, which
    // returns false and names the model in its text.
    emulator::ScannerEmulator scanner(options);
    std::string error;
    EXPECT_FALSE(scanner.start(&error));
    EXPECT_NE(error.find("Z9"), std::string::npos) << error;
}

TEST(EmulatorModels, ModelOptionSetsTheModelCode) {
    emulator::Options options;
    options.model = "K3";
    emulator::ScannerEmulator scanner(options);
    // The code is taken from the options on construction, so it can be read without calling start.
    EXPECT_EQ(scanner.identity().modelCode, 6);
}

}  // namespace
}  // namespace emulator_test
