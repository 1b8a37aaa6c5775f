/*
 * Tests a recursive lock that counts the owner's holds and keeps other threads out until the count
 * returns to zero. It also covers its scoped guard, including a guard given no lock, and
 * DummyLock, which offers the same Lock, TryLock and Unlock calls. Misuse, such as releasing more
 * often than locked or from a non-owner, and a null name stop the process. OtherThreadCanTake
 * probes from a fresh thread so that only the lock's present state decides its answer.
 */
#include "Core/RecursiveLock.h"
#include "Core/DummyLock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// Tries the lock from a fresh thread, releasing it again on success, so that the answer says only whether another
// thread could enter at this moment.
bool OtherThreadCanTake(RecursiveLock& lock)
{
    // Set by the other thread and read only after join(), which orders the two accesses.
    bool taken = false;
    std::thread other(
        [&]
        {
            taken = lock.TryLock();
            if(taken)
            {
                lock.Unlock();
            }
        });
    other.join();
    return taken;
}

TEST(RecursiveLockTest, OwnerCanLockAgainAndEachHoldIsCounted)
{
    RecursiveLock lock("test");
    lock.Lock();
    lock.Lock();
    // TryLock by the owner re-enters rather than failing, giving a third hold.
    ASSERT_TRUE(lock.TryLock());

    EXPECT_EQ(lock.GetHoldCount(), 3u);
    EXPECT_TRUE(lock.IsHeldByCurrentThread());

    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(lock.GetHoldCount(), 1u);
    // A single remaining hold still keeps every other thread out.
    EXPECT_FALSE(OtherThreadCanTake(lock));

    lock.Unlock();
    EXPECT_EQ(lock.GetHoldCount(), 0u);
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST(RecursiveLockTest, TryLockFromAnotherThreadFailsOnlyWhileTheLockIsHeld)
{
    struct Case
    {
        const char* name;
        uint32_t holdsByThisThread;
        bool expectedTaken;
    };
    const Case cases[] = {
        {"free", 0, true},
        {"held once", 1, false},
        {"held twice", 2, false},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built without a name, unlike the tests above, so the name is optional.
        RecursiveLock lock;
        for(uint32_t i = 0; i < c.holdsByThisThread; ++i)
        {
            lock.Lock();
        }
        EXPECT_EQ(OtherThreadCanTake(lock), c.expectedTaken);
        for(uint32_t i = 0; i < c.holdsByThisThread; ++i)
        {
            lock.Unlock();
        }
    }
}

// Four threads of 20000 increments must reach 80000; any lost update under the lock would leave
// fewer.
TEST(RecursiveLockTest, ThreadsIncrementingUnderTheLockLoseNoUpdate)
{
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    RecursiveLock lock;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for(int i = 0; i < kIncrements; ++i)
                {
                    ScopedRecursiveLock guard(&lock);
                    ++counter;
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(counter, int64_t(kThreads) * kIncrements);
}

TEST(RecursiveLockTest, ScopedLockHoldsTheLockForItsScope)
{
    RecursiveLock lock;
    {
        ScopedRecursiveLock guard(&lock);
        EXPECT_TRUE(lock.IsHeldByCurrentThread());
        EXPECT_FALSE(OtherThreadCanTake(lock));
    }
    EXPECT_EQ(lock.GetHoldCount(), 0u);
    EXPECT_TRUE(OtherThreadCanTake(lock));
}

TEST(RecursiveLockTest, ScopedLockWithoutALockDoesNothing)
{
    ScopedRecursiveLock guard(nullptr);
    SUCCEED();
}

// Code that is written once for both lock types, as the observer lists are.
template <typename Lock>
uint32_t LockTwiceThenRelease(Lock& lock)
{
    uint32_t taken = 0;
    lock.Lock();
    taken += lock.TryLock() ? 1 : 0;
    lock.Unlock();
    lock.Unlock();
    return taken + 1;
}

TEST(RecursiveLockTest, DummyLockOffersTheSameOperationsAndAlwaysSucceeds)
{
    DummyLock dummy("dummy");
    RecursiveLock real("real");
    EXPECT_EQ(LockTwiceThenRelease(dummy), 2u);
    EXPECT_EQ(LockTwiceThenRelease(real), 2u);
    // Two Unlocks balanced the Lock and the successful TryLock, leaving no hold.
    EXPECT_EQ(real.GetHoldCount(), 0u);
}

TEST(RecursiveLockDeathTest, MisuseStopsTheProcess)
{
    // Threadsafe style because one case starts a thread before the death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void()> misuse;
        const char* message;
    };
    const Case cases[] = {
        {"unlocking a free lock",
         []
         {
             RecursiveLock lock;
             lock.Unlock();
         },
         "does not hold the lock"},
        {"unlocking more often than locked",
         []
         {
             RecursiveLock lock;
             lock.Lock();
             lock.Unlock();
             lock.Unlock();
         },
         "does not hold the lock"},
        {"unlocking a lock held by another thread",
         []
         {
             RecursiveLock lock;
             // The holder thread exits still owning the lock, so the test thread's Unlock is by a
             // non-owner.
             std::thread holder([&] { lock.Lock(); });
             holder.join();
             lock.Unlock();
         },
         "does not hold the lock"},
        {"a null name", [] { RecursiveLock lock(nullptr); }, "name must not be null"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

} // namespace
} // namespace orle
