/*
 * Tests WaitableEvent in both reset modes using real threads. WaitForWaiterCount polls
 * GetWaiterCount so that a test knows its threads are blocked before it calls Set. With automatic
 * reset, Set releases every current waiter and clears after the last one leaves, or releases only
 * the next wait if nobody is waiting. With manual reset, the event stays set until Reset. A death
 * test expects the process to stop when an event is destroyed while a thread waits on it.
 */
#include "Core/WaitableEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// Long enough never to run out on a loaded machine, short enough to fail a broken test in reasonable time.
constexpr uint32_t kGenerousMilliseconds = 10000;

// Polls until the event has the expected number of waiters; false if that never happens.
bool WaitForWaiterCount(WaitableEvent& event, int32_t expected)
{
    // The deadline keeps a broken event from hanging the test; the caller then gets false and
    // fails its ASSERT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMilliseconds);
    while(event.GetWaiterCount() != expected)
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(WaitableEventTest, NewEventIsNotSet)
{
    for(EventReset reset : {EventReset::Automatic, EventReset::Manual})
    {
        WaitableEvent event(reset);
        EXPECT_FALSE(event.IsSet());
        EXPECT_FALSE(event.WaitFor(0));
        EXPECT_EQ(event.GetWaiterCount(), 0);
    }
}

TEST(WaitableEventTest, AutoResetSetWakesEveryWaiterAndClearsAfterTheLastLeaves)
{
    for(int waiterCount : {1, 2, 5})
    {
        SCOPED_TRACE(waiterCount);
        WaitableEvent event(EventReset::Automatic);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for(int i = 0; i < waiterCount; ++i)
        {
            waiters.emplace_back(
                [&]
                {
                    if(event.WaitFor(kGenerousMilliseconds))
                    {
                        ++woken;
                    }
                });
        }
        // Without this, Set could come before some threads wait. Since a Set with no waiters
        // releases only the next wait, the later threads would then time out.
        ASSERT_TRUE(WaitForWaiterCount(event, waiterCount));

        event.Set();
        for(std::thread& waiter : waiters)
        {
            waiter.join();
        }

        EXPECT_EQ(woken.load(), waiterCount);
        EXPECT_EQ(event.GetWaiterCount(), 0);
        EXPECT_FALSE(event.IsSet());
    }
}

TEST(WaitableEventTest, AutoResetSetWithNobodyWaitingReleasesExactlyTheNextWait)
{
    // Whether the first wait has no timeout, 1 ms or ten seconds, it must return true promptly
    // because the event is already set.
    for(uint32_t firstTimeout : {0u, 1u, kGenerousMilliseconds})
    {
        SCOPED_TRACE(firstTimeout);
        WaitableEvent event(EventReset::Automatic);
        event.Set();
        EXPECT_TRUE(event.IsSet());

        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(event.WaitFor(firstTimeout));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

        EXPECT_FALSE(event.IsSet());
        // The first wait used up the set state, so a second wait times out.
        EXPECT_FALSE(event.WaitFor(10));
    }
}

TEST(WaitableEventTest, WaitReturnsAtOnceForAnEventSetBeforehand)
{
    // The default-built event clears after releasing the wait, as the automatic mode does.
    WaitableEvent event;
    event.Set();
    EXPECT_TRUE(event.Wait());
    EXPECT_FALSE(event.IsSet());
}

TEST(WaitableEventTest, TimedOutWaitReturnsFalseAndLeavesTheWaiterCountAsItWas)
{
    for(int otherWaiters : {0, 1, 3})
    {
        SCOPED_TRACE(otherWaiters);
        WaitableEvent event(EventReset::Automatic);
        std::vector<std::thread> waiters;
        for(int i = 0; i < otherWaiters; ++i)
        {
            waiters.emplace_back([&] { event.Wait(); });
        }
        ASSERT_TRUE(WaitForWaiterCount(event, otherWaiters));

        // The main thread's own wait times out after 20 ms while the others are still blocked. The
        // count stays at otherWaiters, so the timeout removed only its own entry.
        EXPECT_FALSE(event.WaitFor(20));
        EXPECT_EQ(event.GetWaiterCount(), otherWaiters);
        EXPECT_FALSE(event.IsSet());

        // Releases the blocked threads so that the joins can finish.
        event.Set();
        for(std::thread& waiter : waiters)
        {
            waiter.join();
        }
    }
}

TEST(WaitableEventTest, ManualResetEventStaysSetForEveryLaterWaitUntilReset)
{
    WaitableEvent event(EventReset::Manual);
    event.Set();
    for(int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(event.WaitFor(0));
        EXPECT_TRUE(event.Wait());
        EXPECT_TRUE(event.IsSet());
    }
    // Another thread also sees the manual event as set.
    std::thread other([&] { EXPECT_TRUE(event.WaitFor(0)); });
    other.join();

    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(WaitableEventTest, ResetClearsASetEventWithoutReleasingAnyWait)
{
    for(EventReset reset : {EventReset::Automatic, EventReset::Manual})
    {
        WaitableEvent event(reset);
        event.Set();
        event.Reset();
        EXPECT_FALSE(event.IsSet());
        EXPECT_FALSE(event.WaitFor(10));
    }
}

TEST(WaitableEventTest, SetFromAnotherThreadEndsAWaitWithoutTimeLimit)
{
    WaitableEvent event;
    std::thread setter(
        [&]
        {
            // The setter waits until the main thread is counted as a waiter, so Set ends a real
            // wait rather than leaving the event set beforehand.
            ASSERT_TRUE(WaitForWaiterCount(event, 1));
            event.Set();
        });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(event.Wait());
    // The limit is kGenerousMilliseconds / 1000, that is, 10 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kGenerousMilliseconds / 1000));
    setter.join();
}

TEST(WaitableEventDeathTest, DestroyingAnEventWithAWaiterStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The waiter is detached because it never returns. The loop makes sure it is waiting before
    // the delete, and the message is matched as a regex against the dying process's error output.
    EXPECT_DEATH(
        {
            auto* event = new WaitableEvent();
            std::thread waiter([event] { event->Wait(); });
            waiter.detach();
            while(event->GetWaiterCount() == 0)
            {
                std::this_thread::yield();
            }
            delete event;
        },
        "destroyed while threads wait");
}

} // namespace
} // namespace orle
