/*
 * Checks the auto-reset event and the command lock with real threads and short waits. The event
 * must keep one signal until a wait consumes it or a reset clears it; the lock must refuse its own
 * holder but make another thread wait. Helper threads are joined before each test ends.
 */
#include "AutoResetEvent.h"
#include "CommandLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kalmero::AutoResetEvent;
using kalmero::CommandGuard;
using kalmero::CommandLock;

TEST(AutoResetEvent, SetWithoutWaiterIsKeptForOneWait) {
    AutoResetEvent event;
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(20));  // consumed by the first wait
}

TEST(AutoResetEvent, ResetClearsAPendingSet) {
    AutoResetEvent event;
    event.set();
    event.reset();
    EXPECT_FALSE(event.wait(10));
}

TEST(AutoResetEvent, OneSetReleasesOneWaiter) {
    AutoResetEvent event;
    std::atomic<int> released{0};
    // The loser's wait runs out after 500 ms and adds 0, so both joins return and the sum is 1; a
    // set that released both would give 2.
    std::thread a([&] { released += event.wait(500) ? 1 : 0; });
    std::thread b([&] { released += event.wait(500) ? 1 : 0; });
    std::this_thread::sleep_for(50ms);
    event.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 1);
}

TEST(AutoResetEvent, InfiniteWaitEndsOnSet) {
    AutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        event.set();
    });
    EXPECT_TRUE(event.wait(AutoResetEvent::kInfinite));
    setter.join();
}

// A nested attempt from the holding thread is refused at once instead of
// deadlocking; other threads still wait their turn.
TEST(CommandLock, RefusesTheHolderAndSerialisesOthers) {
    CommandLock lock;
    std::atomic<bool> otherHadIt{false};
    ASSERT_TRUE(lock.lock());
    {
        // The inner scope destroys the refused guard before ownership is checked again.
        CommandGuard nested(lock);
        EXPECT_FALSE(nested.owns());
    }
    EXPECT_TRUE(lock.heldByCurrentThread());  // the refused guard released nothing

    std::thread other([&] {
        CommandGuard g(lock);
        otherHadIt = g.owns();
    });
    // Gives the other thread time to reach the lock, without which the next check could pass
    // before it had tried.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(otherHadIt.load());
    // Must come before the join, since the other thread is waiting for this lock.
    lock.unlock();
    other.join();
    EXPECT_TRUE(otherHadIt.load());
    EXPECT_FALSE(lock.heldByCurrentThread());
}

}  // namespace
