/*
 * Exercises an in-process signal that calls its bound receivers on fire. The ordering and lifetime
 * cases bind Recorder objects that append to a shared log, so one vector shows both who ran and in
 * which order. Lifetimes are ended by a closing brace, and a later fire or disconnect shows what
 * survived. The last case counts with atomics instead, because its receivers run on several
 * threads.
 */
#include "lsignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// A receiver that records every call with its own tag.
struct Recorder {
    std::string tag;
    // Not owned. Recorders of one test point at the same vector, so their entries interleave in
    // call order.
    std::vector<std::string>* log;
    void onValue(unsigned int v) { log->push_back(tag + std::to_string(v)); }
    // std::to_string promotes the byte to int, so 3 is logged as the digit in "A3", not as the
    // character with code 3.
    void onStep(unsigned char v) { log->push_back(tag + std::to_string(v)); }
};

TEST(Lsignal, FiringWithoutReceiversDoesNothing) {
    lsignal::signal<void(unsigned int)> sig;
    sig.fire(7);
    EXPECT_EQ(sig.receiverCount(), 0u);
}

TEST(Lsignal, ReceiversRunInOrderOfBindingAndTwiceWhenBoundTwice) {
    std::vector<std::string> log;
    Recorder a{"A", &log}, b{"B", &log};
    lsignal::signal<void(unsigned int)> sig;
    sig.attach(&a, &Recorder::onValue);
    sig.attach(&b, &Recorder::onValue);
    sig.attach(&a, &Recorder::onValue);
    sig.fire(1);
    sig.fire(2);
    EXPECT_EQ(log, (std::vector<std::string>{"A1", "B1", "A1", "A2", "B2", "A2"}));
}

TEST(Lsignal, DroppedConnectionKeepsItsBinding) {
    std::vector<std::string> log;
    Recorder a{"A", &log};
    lsignal::signal<void(unsigned char)> sig;
    { lsignal::connection c = sig.attach(&a, &Recorder::onStep); }
    sig.fire(3);
    EXPECT_EQ(log, (std::vector<std::string>{"A3"}));
}

TEST(Lsignal, DetachAllSilencesAndAllowsAttachingAgain) {
    std::vector<std::string> log;
    Recorder a{"A", &log}, b{"B", &log};
    lsignal::signal<void(unsigned int)> sig;
    sig.attach(&a, &Recorder::onValue);
    sig.detachAll();
    sig.fire(1);
    EXPECT_TRUE(log.empty());
    sig.attach(&b, &Recorder::onValue);
    sig.fire(2);
    EXPECT_EQ(log, (std::vector<std::string>{"B2"}));
}

TEST(Lsignal, SlotOwnsItsBindingAConnectionDoesNot) {
    std::vector<std::string> log;
    Recorder a{"A", &log}, b{"B", &log};
    lsignal::signal<void(unsigned int)> sig;
    {
        // Declared after sig, so it ends at this block's brace while sig lives on. Only a's
        // binding was given to it, which is why the 2 reaches b alone.
        lsignal::slot owner;
        sig.attach(&a, &Recorder::onValue, &owner);
        sig.attach(&b, &Recorder::onValue);
        sig.fire(1);
    }
    sig.fire(2);
    EXPECT_EQ(log, (std::vector<std::string>{"A1", "B1", "B2"}));
}

TEST(Lsignal, SlotOutlivingItsSignalIsHarmless) {
    std::vector<std::string> log;
    Recorder a{"A", &log};
    lsignal::slot owner;
    {
        lsignal::signal<void(unsigned int)> sig;
        sig.attach(&a, &Recorder::onValue, &owner);
    }
    owner.disconnect();  // must not touch the destroyed signal
    EXPECT_TRUE(log.empty());
}

TEST(Lsignal, ExplicitDisconnectAndLockedBinding) {
    std::vector<std::string> log;
    Recorder a{"A", &log}, b{"B", &log};
    lsignal::signal<void(unsigned int)> sig;
    lsignal::slot owner;
    sig.attach(&a, &Recorder::onValue, &owner);
    lsignal::connection cb = sig.attach(&b, &Recorder::onValue);
    // A locked binding is skipped but not removed: the first fire logs only A1, and after
    // unlocking the second logs B2.
    cb.set_lock(true);
    sig.fire(1);
    EXPECT_EQ(log, (std::vector<std::string>{"A1"}));
    owner.disconnect();
    cb.set_lock(false);
    sig.fire(2);
    EXPECT_EQ(log, (std::vector<std::string>{"A1", "B2"}));
}

TEST(Lsignal, MinusThreeArrivesAsItsUnsignedValue) {
    unsigned int got = 0;
    lsignal::signal<void(unsigned int)> sig;
    sig.connect([&](unsigned int v) { got = v; });
    // 2^32 - 3 = 4294967293, the 32-bit pattern of -3, so the cast to int32_t below brings back
    // -3.
    sig.fire(0xFFFFFFFDu);
    EXPECT_EQ(got, 4294967293u);
    EXPECT_EQ(static_cast<int32_t>(got), -3);
}

TEST(Lsignal, ReceiverExceptionPassesThroughAndReleasesTheMutex) {
    lsignal::signal<void(unsigned int)> sig;
    sig.connect([](unsigned int) { throw std::runtime_error("boom"); });
    EXPECT_THROW(sig.fire(1), std::runtime_error);
    sig.detachAll();  // would deadlock if fire had kept the mutex
    EXPECT_EQ(sig.receiverCount(), 0u);
}

// Fires from several threads while others attach and detach: every fire sees
// a consistent list, and no receiver runs after detachAll returned.
TEST(Lsignal, ConcurrentFireAttachAndDetach) {
    lsignal::signal<void(unsigned int)> sig;
    std::atomic<long> calls{0};
    std::atomic<bool> detached{false};
    std::atomic<long> callsAfterDetach{0};
    auto receiver = [&](unsigned int) {
        ++calls;
        if (detached.load()) ++callsAfterDetach;
    };

    // The firers run until the attaching is over, so the two overlap.
    std::atomic<bool> attached{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each firer makes at least 100 calls and goes on beyond that until the last connect
            // is done.
            for (unsigned int i = 0; !attached.load() || i < 100; ++i) sig.fire(i);
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) sig.connect(receiver);
        attached = true;
    });
    for (auto& t : threads) t.join();
    EXPECT_GT(calls.load(), 0);
    // The same lambda connected 500 times counts as 500 bindings; duplicates are not merged.
    EXPECT_EQ(sig.receiverCount(), 500u);

    std::thread firer([&] {
        for (int i = 0; i < 200; ++i) sig.fire(1);
    });
    sig.detachAll();
    // Set only after detachAll has returned, so a receiver that sees it true ran too late. Set
    // earlier, it would also count calls that merely overlap detachAll.
    detached = true;
    firer.join();
    EXPECT_EQ(callsAfterDetach.load(), 0);
}

}  // namespace
