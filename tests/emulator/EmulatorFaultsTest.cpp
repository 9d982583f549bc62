// The reply faults that tests of the program's error paths rely on.
#include "EmulatorFixture.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <thread>

namespace emulator_test {
namespace {

using emulator::ReplyFault;

const Bytes kGetFrequency{0xA5, 0x0D};
const Bytes kGetDirection{0xA5, 0x08};
// The default state answers 0x0D with 10.00 Hz and 0x08 with clockwise.
const Bytes kFrequencyReply{0xA5, 0x5A, 0x04, 0x00, 0x00, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00};
// Numbers in these frames are little-endian. In the frequency reply E8 03 00 00 is 1000, which is
// 10.00 Hz in hundredths. That reply has 11 bytes and this one 8, and several tests below count on
// these lengths.
const Bytes kDirectionReply{0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Covers one reply only, so the reply after it shows that the fault is used up. The command is an
// int so that -1 can stand for any command.
ReplyFault faultOn(int command) {
    ReplyFault fault;
    fault.command = command;
    fault.count = 1;
    return fault;
}

struct FaultCase {
    const char* name;
    ReplyFault fault;
    Bytes firstReply;  // to the first 0x0D; the second one is answered normally
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

// Each expected reply is written out or built from the normal one, so a row shows exactly which
// bytes its fault alters.
std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases;
    ReplyFault noise = faultOn(0x0D);
    // The last noise byte equals the first byte of a frame, so the line carries A5 A5 5A and the
    // real start comes one byte later than it seems.
    noise.noiseBefore = {0x00, 0x13, 0xA5};
    cases.push_back({"Noise", noise, concat({0x00, 0x13, 0xA5}, kFrequencyReply)});

    ReplyFault type = faultOn(0x0D);
    type.replyType = 6;
    cases.push_back({"WrongType", type, {0xA5, 0x5A, 0x04, 0x00, 0x00, 0x00, 0x06, 0xE8, 0x03, 0x00, 0x00}});

    ReplyFault shortSize = faultOn(0x0D);
    // The size field and the payload change together: 2 is announced and the two bytes E8 03
    // follow. The frame is shorter but agrees with itself.
    shortSize.replySize = 2;
    cases.push_back({"SizeCutsPayload", shortSize, {0xA5, 0x5A, 0x02, 0x00, 0x00, 0x00, 0x04, 0xE8, 0x03}});

    ReplyFault longSize = faultOn(0x0D);
    // The four real bytes are filled up with zeros to the announced six.
    longSize.replySize = 6;
    cases.push_back({"SizePadsPayload", longSize,
                     {0xA5, 0x5A, 0x06, 0x00, 0x00, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00}});

    ReplyFault zeroSize = faultOn(0x0D);
    // Zero is a size like any other and does not mean "leave it as it is": the seven header bytes
    // go out alone.
    zeroSize.replySize = 0;
    cases.push_back({"ZeroSize", zeroSize, {0xA5, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x04}});

    ReplyFault silent = faultOn(0x0D);
    silent.silent = true;
    cases.push_back({"Silent", silent, {}});

    // -1 matches whatever command comes. The noise goes in front, then the frame with the changed
    // type and one byte left of the payload, E8.
    ReplyFault combined = faultOn(-1);
    combined.noiseBefore = {0x5A};
    combined.replyType = 0x81;
    combined.replySize = 1;
    cases.push_back({"NoiseTypeAndSizeTogether", combined, {0x5A, 0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x81, 0xE8}});
    return cases;
}

class EmulatorFaultTable : public EmulatorFixture, public ::testing::WithParamInterface<FaultCase> {};

// Two equal requests, one faulted reply. Both answers are compared as one stream, so a fault that
// hit the second reply, or both, would show.
TEST_P(EmulatorFaultTable, FaultsOneReplyThenAnswersNormally) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->addFault(GetParam().fault);
    const Bytes expected = concat(GetParam().firstReply, kFrequencyReply);

    ASSERT_TRUE(port->write(kGetFrequency));
    ASSERT_TRUE(port->write(kGetFrequency));
    EXPECT_EQ(port->readExactly(expected.size(), kReplyTimeout), expected);
    EXPECT_TRUE(port->readFor(kQuietTime).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorFaultTable, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

class EmulatorFaults : public EmulatorFixture {};

TEST_F(EmulatorFaults, FaultForAnotherCommandDoesNotApply) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // If this fault were applied to the wrong command, the exchange would get no answer.
    ReplyFault fault = faultOn(0x90);
    fault.silent = true;
    scanner->addFault(fault);
    EXPECT_EQ(exchange(kGetFrequency, kFrequencyReply.size()), kFrequencyReply);
}

TEST_F(EmulatorFaults, FirstMatchingFaultAppliesUntilItsCountRunsOut) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault twice = faultOn(0x0D);
    twice.count = 2;
    twice.noiseBefore = {0x11};
    ReplyFault always;  // any command, every reply
    always.noiseBefore = {0x22};
    // The order of adding matters. The two-reply fault comes first and takes two frequency
    // replies; the third falls through to the general one. The direction request does not match
    // the first fault and gets 0x22 as well.
    scanner->addFault(twice);
    scanner->addFault(always);

    const Bytes expected = concat(concat(concat({0x11}, kFrequencyReply), concat({0x11}, kFrequencyReply)),
                                  concat(concat({0x22}, kFrequencyReply), concat({0x22}, kDirectionReply)));
    ASSERT_TRUE(port->write(concat(concat(kGetFrequency, kGetFrequency), concat(kGetFrequency, kGetDirection))));
    EXPECT_EQ(port->readExactly(expected.size(), kReplyTimeout), expected);

    // The general fault does not run out, so it has to be removed before a normal reply can come.
    scanner->clearFaults();
    EXPECT_EQ(exchange(kGetFrequency, kFrequencyReply.size()), kFrequencyReply);
}

// A fault can wait for a later reply: the second save that fails, say.
TEST_F(EmulatorFaults, FaultLetsTheFirstRepliesThroughUntouched) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault second = faultOn(0x0D);
    // One matching reply passes before the fault acts. Of three frequency requests the first is
    // normal, the second has 0x11 in front, the third is normal again. The direction reply does
    // not count, being for another command.
    second.after = 1;
    second.noiseBefore = {0x11};
    ReplyFault other = faultOn(0x08);
    other.noiseBefore = {0x22};
    scanner->addFault(second);
    scanner->addFault(other);

    const Bytes expected = concat(concat(concat({0x22}, kDirectionReply), kFrequencyReply),
                                  concat(concat({0x11}, kFrequencyReply), kFrequencyReply));
    ASSERT_TRUE(port->write(concat(concat(kGetDirection, kGetFrequency), concat(kGetFrequency, kGetFrequency))));
    EXPECT_EQ(port->readExactly(expected.size(), kReplyTimeout), expected);
}

TEST_F(EmulatorFaults, CommandsWithoutReplyUseNoFault) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault fault;
    fault.count = 1;
    fault.noiseBefore = {0x33};
    scanner->addFault(fault);
    // Stop and an unknown command are not answered, so the fault waits for
    // the first reply.
    ASSERT_TRUE(port->write({0xA5, 0x00, 0xA5, 0x42}));
    // Asks for one byte more than the normal reply, for the noise in front of it.
    EXPECT_EQ(exchange(kGetFrequency, kFrequencyReply.size() + 1), concat({0x33}, kFrequencyReply));
}

TEST_F(EmulatorFaults, LateReplyKeepsRecordingAndOrder) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault late = faultOn(0x0D);
    late.delayMs = 3000;
    scanner->addFault(late);

    // Taken before the write, so the measured time cannot come out shorter than the delay because
    // of a slow test thread.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->write(kGetFrequency));
    ASSERT_TRUE(scanner->waitForReceived(2, milliseconds(2000)));
    // Bytes that come while the reply waits are recorded at once, not when it
    // has gone out.
    ASSERT_TRUE(port->write(kGetDirection));
    // The count covers everything received so far: two bytes of each command. The 2000 ms are
    // shorter than the delay, so recording that waited for the reply would fail here.
    EXPECT_TRUE(scanner->waitForReceived(4, milliseconds(2000)));
    EXPECT_TRUE(port->readFor(milliseconds(0)).empty());

    // The direction reply queues behind the late one, as on a real device.
    const Bytes expected = concat(kFrequencyReply, kDirectionReply);
    EXPECT_EQ(port->readExactly(expected.size(), milliseconds(10000)), expected);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(3000));
}

TEST_F(EmulatorFaults, StalledReplyPausesAfterItsFirstBytesAndKeepsTheOrder) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault stall = faultOn(0x0D);
    stall.noiseBefore = {0x33};
    // The noise counts too: the first four bytes are 33 A5 5A 04.
    stall.stallAfterBytes = 4;
    stall.stallMs = 2500;
    scanner->addFault(stall);

    const auto sent = std::chrono::steady_clock::now();
    // The direction request is already waiting during the pause, and its reply must not slip into
    // the gap.
    ASSERT_TRUE(port->write(concat(kGetFrequency, kGetDirection)));
    const Bytes whole = concat(concat({0x33}, kFrequencyReply), kDirectionReply);
    EXPECT_EQ(port->readExactly(4, kReplyTimeout), Bytes(whole.begin(), whole.begin() + 4));
    EXPECT_TRUE(port->readFor(milliseconds(100)).empty()) << "the rest came without the pause";
    EXPECT_EQ(port->readExactly(whole.size() - 4, milliseconds(10000)), Bytes(whole.begin() + 4, whole.end()));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(2500));
}

TEST_F(EmulatorFaults, TricklingReplyComesOneByteAtATimeAndKeepsTheOrder) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault trickle = faultOn(0x0D);
    trickle.trickleMs = 100;
    scanner->addFault(trickle);

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->write(concat(kGetFrequency, kGetDirection)));
    Bytes got;
    size_t largestChunk = 0;
    while (got.size() < kFrequencyReply.size() && std::chrono::steady_clock::now() - sent < milliseconds(5000)) {
        // The window is much shorter than the 100 ms between bytes, so a chunk normally holds one
        // byte or none.
        const Bytes chunk = port->readFor(milliseconds(20));
        // Only the trickling reply's own bytes; the direction reply follows at once.
        largestChunk = std::max(largestChunk, std::min(chunk.size(), kFrequencyReply.size() - got.size()));
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    // 11 bytes 100 ms apart: 1 s from the first to the last. A reader held up
    // for a while finds a few at once; a burst brings all of them.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(1000));
    EXPECT_LE(largestChunk, 5u) << "the bytes came in a burst";
    // The last chunk may already contain part of the direction reply, so only what is missing of
    // the 19 bytes is asked for.
    const Bytes rest = port->readExactly(kFrequencyReply.size() + kDirectionReply.size() - got.size(), kReplyTimeout);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, concat(kFrequencyReply, kDirectionReply));
}

TEST_F(EmulatorFaults, StopDoesNotWaitForALateReply) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault late = faultOn(0x0D);
    // Far longer than the 10 seconds allowed below, so stop() can pass only by breaking off the
    // wait.
    late.delayMs = 60000;
    scanner->addFault(late);
    ASSERT_TRUE(port->write(kGetFrequency));
    ASSERT_TRUE(scanner->waitForReceived(2, kReplyTimeout));
    const auto before = std::chrono::steady_clock::now();
    scanner->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(10000));
}

TEST_F(EmulatorFaults, ProgramThatDoesNotReadDoesNotStallRecording) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // Far more than the pty buffers hold.
    Bytes flood(256 * 1024);
    for (size_t i = 0; i < flood.size(); ++i) {
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and lost or
        // swapped bytes show in the comparison.
        flood[i] = static_cast<uint8_t>(i * 7);
    }
    // Nothing reads the port until later in this same thread. If this call waited for the bytes to
    // drain, the test would hang here.
    scanner->sendRaw(flood);
    ASSERT_TRUE(port->write(kGetFrequency));
    EXPECT_TRUE(scanner->waitForReceived(2, kReplyTimeout));

    // The reply must queue behind the whole flood, complete and in order.
    const Bytes expected = concat(flood, kFrequencyReply);
    EXPECT_EQ(port->readExactly(expected.size(), milliseconds(10000)), expected);
}

// The poll result is a set of bits, so POLLHUP is tested on its own and other events may be set
// beside it. Reading a hung-up terminal gives end of file or EIO depending on the platform, and
// both are accepted.
void expectHungUp(ProgramSide& port) {
    const short events = port.waitForEvents(kReplyTimeout);
    EXPECT_TRUE(events & POLLHUP) << "poll events " << events;
    uint8_t byte = 0;
    const ssize_t n = ::read(port.fd(), &byte, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << "read gave " << n << ", errno " << errno;
}

TEST_F(EmulatorFaults, HangUpInsteadOfReply) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    ReplyFault fault = faultOn(0x0D);
    fault.hangUp = true;
    scanner->addFault(fault);
    ASSERT_TRUE(port->write(kGetFrequency));
    expectHungUp(*port);
    // The command that caused the hang-up is still recorded. Stopping after that has to work on a
    // line that is already gone.
    EXPECT_EQ(scanner->received(), kGetFrequency);
    scanner->stop();
}

TEST_F(EmulatorFaults, HangUpOnRequest) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    EXPECT_EQ(exchange(kGetFrequency, kFrequencyReply.size()), kFrequencyReply);
    scanner->hangUp();
    expectHungUp(*port);
    scanner->hangUp();  // a second time does nothing
    // The port's link goes with the line; nothing opens the pty by its number.
    EXPECT_FALSE(ProgramSide(scanner->portPath()).isOpen());
    EXPECT_EQ(scanner->lineSettings().baudRate, 0u);
}

TEST_F(EmulatorFaults, SendRawBytesAsTheyStand) {
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    // Holds 0x0D, 0x0A and 0xFF, which a terminal in text mode could translate or treat specially,
    // and an A5 5A that must not be taken for a frame. The bytes have to arrive unchanged.
    const Bytes raw{0xAA, 0x55, 0x01, 0x28, 0xA5, 0x5A, 0x00, 0x0D, 0x0A, 0xFF};
    scanner->sendRaw(raw);
    EXPECT_EQ(port->readExactly(raw.size(), kReplyTimeout), raw);
    EXPECT_TRUE(scanner->received().empty());
}

}  // namespace
}  // namespace emulator_test
