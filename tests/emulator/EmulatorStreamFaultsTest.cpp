// The scan stream's fault knobs, each seen from the program's side.
#include "StreamFixture.h"

#include <cerrno>
#include <ostream>

namespace emulator_test {
namespace {

using emulator::StreamFaults;

// The items with the 1-based index of each packet that carries samples, as
// the knobs count them (0 for a packet without samples and for other items).
std::vector<size_t> dataIndexes(const std::vector<StreamItem>& items) {
    // Holds one entry per item, so a check may use the same i for both lists. Data, empty, data
    // gives 1, 0, 2: packets without samples don't move the count.
    std::vector<size_t> indexes;
    size_t k = 0;
    for (const StreamItem& item : items) {
        const bool data = item.kind == Kind::Packet && item.count() > 0;
        indexes.push_back(data ? ++k : 0);
    }
    return indexes;
}

// One row of the table below. The faults are set before the stream starts, packets is the least
// number to read, and check then judges all decoded items, which may be more than that.
struct StreamFaultCase {
    const char* name;
    StreamFaults faults;
    size_t packets;  // to read before checking
    std::function<void(const std::vector<StreamItem>&)> check;
};

// GoogleTest prints a parameter through this operator; without it a failing row would show as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const StreamFaultCase& c) {
    return out << c.name;
}

// Starts from the default faults and lets the caller change what its row is about, so that each
// row can be written as one expression.
StreamFaults with(const std::function<void(StreamFaults&)>& set) {
    StreamFaults faults;
    set(faults);
    return faults;
}

std::vector<StreamFaultCase> streamFaultCases() {
    std::vector<StreamFaultCase> cases;
    cases.push_back({"WrongCheckCodeEveryThird", with([](StreamFaults& f) { f.badCheckEvery = 3; }), 30,
                     [](const std::vector<StreamItem>& items) {
                         const std::vector<size_t> k = dataIndexes(items);
                         for (size_t i = 0; i < items.size(); ++i) {
                             ASSERT_EQ(items[i].kind, Kind::Packet);
                             // Packets 3, 6, 9 and so on must fail the check and no others: 4 % 3
                             // is 1, so packet 4 must be right. An index of 0 would count as a
                             // multiple too, so this row relies on each packet carrying samples.
                             EXPECT_EQ(items[i].checkOk, k[i] % 3 != 0) << "packet " << k[i];
                         }
                     }});
    cases.push_back({"StrayByteBeforeEveryFourthHeader", with([](StreamFaults& f) { f.strayByteEvery = 4; }), 30,
                     [](const std::vector<StreamItem>& items) {
                         const std::vector<size_t> k = dataIndexes(items);
                         size_t strays = 0;
                         for (size_t i = 0; i < items.size(); ++i) {
                             if (items[i].kind == Kind::Stray) {
                                 EXPECT_EQ(items[i].byte, 0xAA);
                                 // The next item is looked up below, so a stray byte at the very
                                 // end has to stop the check before it reads past the list.
                                 ASSERT_LT(i + 1, items.size());
                                 EXPECT_EQ(k[i + 1] % 4, 0u) << "before packet " << k[i + 1];
                                 // A read may take in packets past the 30 asked for.
                                 strays += k[i + 1] <= 30 ? 1 : 0;
                             } else {
                                 EXPECT_TRUE(items[i].checkOk);
                                 // Holds in both directions: each fourth packet has a stray byte
                                 // right before it, and no other packet has one. The i > 0 test
                                 // keeps the first item from looking at an item before the list.
                                 EXPECT_EQ(k[i] % 4 == 0, i > 0 && items[i - 1].kind == Kind::Stray);
                             }
                         }
                         // Whole-number division: 30 / 4 is 7, for the bytes before packets 4, 8,
                         // 12, 16, 20, 24 and 28. One before packet 32 would not be counted.
                         EXPECT_EQ(strays, 30u / 4);
                     }});
    cases.push_back({"PacketTypeTwoEveryFifth", with([](StreamFaults& f) { f.badTypeEvery = 5; }), 30,
                     [](const std::vector<StreamItem>& items) {
                         const std::vector<size_t> k = dataIndexes(items);
                         for (size_t i = 0; i < items.size(); ++i) {
                             // The check code has to fit the packet as it was sent, type 2
                             // included, so that the type alone gives the fault away.
                             EXPECT_TRUE(items[i].checkOk);
                             EXPECT_EQ(items[i].type == 2, k[i] % 5 == 0) << "packet " << k[i];
                         }
                     }});
    // Aimed at start packets, the two knobs count revolutions: the start
    // packets of revolutions 2, 4, ... carry the fault, nothing else does.
    for (const bool wrongType : {false, true}) {
        StreamFaults faults;
        faults.faultsOnStartPackets = true;
        (wrongType ? faults.badTypeEvery : faults.badCheckEvery) = 2;
        // The lambda runs long after this loop has ended, so it takes wrongType by value; a
        // reference would dangle.
        cases.push_back({wrongType ? "PacketTypeTwoOnEverySecondStartPacket" : "WrongCheckCodeOnEverySecondStartPacket",
                         faults, 40, [wrongType](const std::vector<StreamItem>& items) {
                             size_t starts = 0;
                             for (const StreamItem& item : items) {
                                 const bool start = item.startAngle() == 0;  // only point 0 lies there
                                 // The && counts only start packets. The first gives 1 % 2, so it
                                 // is sound, the second gives 2 % 2 == 0 and is faulty, the third
                                 // is sound again.
                                 const bool faulty = start && ++starts % 2 == 0;
                                 EXPECT_EQ(item.checkOk, wrongType || !faulty) << "start packet " << starts;
                                 // Type 2 is expected only on a faulty start packet of the
                                 // wrong-type run. A start packet with a wrong check code still
                                 // says type 1, and packets inside a revolution say 0.
                                 EXPECT_EQ(item.type, faulty && wrongType ? 2 : start ? 1 : 0)
                                     << "start packet " << starts;
                             }
                             // Three starts show a sound one, the faulty one and a sound one after
                             // it. With 400 points, one in the start packet and 40 in each later
                             // one, a revolution takes 11 packets, so starts fall on packets 1,
                             // 12, 23 and 34.
                             EXPECT_GE(starts, 3u);
                         }});
    }
    cases.push_back({"EmptyPacketBeforeEverySixth", with([](StreamFaults& f) { f.emptyPacketEvery = 6; }), 30,
                     [](const std::vector<StreamItem>& items) {
                         const std::vector<size_t> k = dataIndexes(items);
                         size_t empty = 0;
                         // Stops one short of the end because an empty packet is compared with the
                         // item behind it.
                         for (size_t i = 0; i + 1 < items.size(); ++i) {
                             EXPECT_TRUE(items[i].checkOk);
                             if (items[i].count() == 0) {
                                 ++empty;
                                 EXPECT_EQ(items[i].type, 0);
                                 // Empty packets have index 0 and don't count themselves, so the
                                 // one before data packet 6 is followed by index 6, not 7.
                                 EXPECT_EQ(k[i + 1] % 6, 0u);
                                 EXPECT_EQ(items[i].startField, items[i].endField);
                                 // The empty packet stands at the angle where the next data packet
                                 // begins, so it covers no part of the circle.
                                 EXPECT_EQ(items[i].startField, items[i + 1].startField);
                             }
                         }
                         // Before data packets 6, 12, 18, 24 and, when the read window
                         // reaches it, 30.
                         EXPECT_GE(empty, 4u);
                         EXPECT_LE(empty, 5u);
                         for (const Revolution& revolution : completeRevolutions(items)) {
                             // Empty packets are extra: they must not take points away from the
                             // revolution they fall into.
                             EXPECT_EQ(revolution.degrees.size(), 400u);
                         }
                     }});
    cases.push_back({"RevolutionStartWithSeveralSamples", with([](StreamFaults& f) { f.revolutionStartSamples = 5; }),
                     40, [](const std::vector<StreamItem>& items) {
                         size_t starts = 0;
                         for (const StreamItem& item : items) {
                             EXPECT_TRUE(item.checkOk);
                             if (item.type == 1) {
                                 ++starts;
                                 EXPECT_EQ(item.count(), 5u);
                                 EXPECT_EQ(item.startAngle(), 0);
                             }
                         }
                         EXPECT_GE(starts, 3u);
                         for (const Revolution& revolution : completeRevolutions(items)) {
                             // The five samples at the start come out of the usual 400 and are not
                             // added to them. An ASSERT inside a helper returns only from the
                             // helper, so the macro is needed to stop this check as well.
                             ASSERT_NO_FATAL_FAILURE(expectSceneRevolution(revolution, 400));
                         }
                     }});
    cases.push_back({"SecondRevolutionStartMissing", with([](StreamFaults& f) { f.missingStartRevolution = 2; }), 40,
                     [](const std::vector<StreamItem>& items) {
                         const std::vector<Revolution> revolutions = completeRevolutions(items);
                         // Both entries are indexed below, so a stream with fewer complete
                         // revolutions has to stop here.
                         ASSERT_GE(revolutions.size(), 2u);
                         // Revolutions are told apart by their start packets. Without the second
                         // one, 400 + 400 points follow the first start, and the third start
                         // closes them.
                         EXPECT_EQ(revolutions[0].degrees.size(), 800u) << "revolutions 1 and 2 run together";
                         EXPECT_EQ(revolutions[1].degrees.size(), 400u);
                         for (const StreamItem& item : items) {
                             EXPECT_TRUE(item.checkOk);
                             EXPECT_LE(item.type, 1);
                         }
                     }});
    return cases;
}

class EmulatorStreamFaultTable : public StreamFixture, public ::testing::WithParamInterface<StreamFaultCase> {};

TEST_P(EmulatorStreamFaultTable, KnobShowsInTheStream) {
    const StreamFaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startEmulator());
    scanner->setStreamFaults(c.faults);
    // This port is connected to the emulator about to be replaced, so it goes too and is opened
    // again on the new emulator's path.
    port.reset();
    scanner.reset();
    // The faults must be set before the first packet goes out.
    scanner = std::make_unique<emulator::ScannerEmulator>();
    scanner->setStreamFaults(c.faults);
    std::string error;
    ASSERT_TRUE(scanner->start(&error)) << error;
    port = std::make_unique<ProgramSide>(scanner->portPath());
    // The port is newly opened, so its line rate has to be set again before the start command.
    ASSERT_TRUE(setExactLine(port->fd(), ExactLine{460800}));
    decoder = std::make_unique<StreamDecoder>(false);
    ASSERT_TRUE(port->write(kStartScan));
    // The start reply is taken from the port directly and never reaches the decoder, so the
    // decoder's first item belongs to the stream itself.
    ASSERT_EQ(port->readExactly(kScanStartReply.size(), kReplyTimeout), kScanStartReply);
    ASSERT_TRUE(readPackets(c.packets));
    c.check(decoder->items());
}

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, EmulatorStreamFaultTable, ::testing::ValuesIn(streamFaultCases()),
                         [](const ::testing::TestParamInfo<StreamFaultCase>& info) { return info.param.name; });

class EmulatorStreamFaults : public StreamFixture {
protected:
    // Sets the faults on a running emulator, which is early enough because the stream begins only
    // with the start command. Its ASSERTs leave just this method, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void startWith(const StreamFaults& faults, uint32_t baudRate = 460800) {
        ASSERT_NO_FATAL_FAILURE(startEmulator());
        scanner->setStreamFaults(faults);
        ASSERT_TRUE(setExactLine(port->fd(), ExactLine{baudRate}));
        decoder = std::make_unique<StreamDecoder>(false);
        ASSERT_TRUE(port->write(kStartScan));
        ASSERT_EQ(port->readExactly(kScanStartReply.size(), kReplyTimeout), kScanStartReply);
    }
};

TEST_F(EmulatorStreamFaults, HangUpInMidStream) {
    StreamFaults faults;
    faults.hangUpAfterPackets = 20;
    ASSERT_NO_FATAL_FAILURE(startWith(faults));
    // Asks for one packet more than the emulator will send, so the read has to fail.
    EXPECT_FALSE(readPackets(21)) << "the line should have been hung up after 20 packets";
    EXPECT_EQ(decoder->packetCount(), 20u);
    // Nothing is left over, so the hang-up came between two packets and not inside one.
    EXPECT_EQ(decoder->pending(), 0u);
    const short events = port->waitForEvents(kReplyTimeout);
    EXPECT_TRUE(events & POLLHUP) << "poll events " << events;
    EXPECT_EQ(scanner->streamStats().packets, 20u);
}

TEST_F(EmulatorStreamFaults, PauseLongerThanTwoSecondsThenTheStreamGoesOn) {
    StreamFaults faults;
    faults.pauseAfterPackets = 10;
    faults.pauseMs = 3000;
    ASSERT_NO_FATAL_FAILURE(startWith(faults));
    ASSERT_TRUE(readPackets(14, milliseconds(10000)));
    // Arrival times: a reader held up around the pause moves its ends by some
    // tens of milliseconds.
    const std::vector<StreamItem>& items = decoder->items();
    for (size_t i = 1; i < items.size(); ++i) {
        const auto gap = std::chrono::duration_cast<milliseconds>(items[i].time - items[i - 1].time);
        // Items count from 0, so items[10] is the eleventh packet and the gap before it is the
        // pause after the tenth. The limits leave 500 ms below and 1500 ms above the 3000 ms set.
        if (i == 10) {
            EXPECT_GE(gap.count(), 2500) << "silence after packet 10";
            EXPECT_LT(gap.count(), 4500);
        } else {
            EXPECT_LT(gap.count(), 1500) << "between packets " << i << " and " << i + 1;
        }
        EXPECT_TRUE(items[i].checkOk);
    }
    EXPECT_TRUE(scanner->state().scanning);
}

TEST_F(EmulatorStreamFaults, PauseWithoutResumeEndsScanningUntilStartedAgain) {
    StreamFaults faults;
    faults.pauseAfterPackets = 10;
    faults.resumeAfterPause = false;
    ASSERT_NO_FATAL_FAILURE(startWith(faults));
    EXPECT_FALSE(readPackets(11, milliseconds(500)));
    EXPECT_EQ(decoder->packetCount(), 10u);
    EXPECT_FALSE(scanner->state().scanning);

    // 0x60 now is a start, not a keep-alive: its reply, then a fresh stream.
    scanner->setStreamFaults(StreamFaults());
    // With the faults cleared the new stream isn't cut off after ten packets; reading eleven below
    // shows that.
    decoder = std::make_unique<StreamDecoder>(false);
    ASSERT_TRUE(port->write(kStartScan));
    ASSERT_EQ(port->readExactly(kScanStartReply.size(), kReplyTimeout), kScanStartReply);
    ASSERT_TRUE(readPackets(11));
    EXPECT_EQ(decoder->items().front().type, 1);
    EXPECT_TRUE(scanner->streamStats().insertedReplies.empty());
}

TEST_F(EmulatorStreamFaults, SetDuringTheStreamApplyFromTheNextPacket) {
    ASSERT_NO_FATAL_FAILURE(startWith(StreamFaults()));
    ASSERT_TRUE(readPackets(5));
    StreamFaults faults;
    faults.badCheckEvery = 1;
    scanner->setStreamFaults(faults);
    // Taken after the faults are set, so packets counted from here on are built with them. Those
    // between the fifth and this count may be of either kind.
    const size_t sent = scanner->streamStats().packets;
    ASSERT_TRUE(readPackets(sent + 5));
    const std::vector<StreamItem>& items = decoder->items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i < 5) {
            EXPECT_TRUE(items[i].checkOk) << i;
        } else if (i > sent + 1) {
            EXPECT_FALSE(items[i].checkOk) << i;
        }
    }
    scanner->setStreamFaults(StreamFaults());
}

}  // namespace
}  // namespace emulator_test
