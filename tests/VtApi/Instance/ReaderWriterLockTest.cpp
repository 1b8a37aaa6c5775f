/*
 * Tests SpinFlag, an exclusive lock, and ReaderWriterLock, which has shared and exclusive modes
 * plus GetSharedCount, IsWriterHolding and IsWriterWaiting for inspection. Both are used through
 * std::lock_guard and std::shared_lock, so they meet the standard lockable requirements. The tests
 * check exclusion under contention, that a waiting writer keeps new readers out until the last
 * reader leaves and then goes first, and that blocked callers do get in. WaitUntil polls the
 * inspection calls with a 30 s cap, so a lock that never reaches the state fails the test rather
 * than hanging it.
 */
#include "Instance/ReaderWriterLock.h"
#include "Instance/SpinFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

constexpr auto kGenerousTimeout = std::chrono::seconds(30);

// Waits until condition holds, yielding; false when it did not within the generous timeout.
template <typename Condition>
bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
    while(!condition())
    {
        // The condition is checked before the clock, so a condition that already holds returns
        // true at once.
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// SpinFlag

TEST(SpinFlagTest, HeldFlagRefusesATryUntilReleased)
{
    SpinFlag flag;
    EXPECT_FALSE(flag.IsLocked());
    flag.lock();
    EXPECT_TRUE(flag.IsLocked());
    // A try by the holder itself fails too, so the flag does not count repeated locks.
    EXPECT_FALSE(flag.try_lock());
    flag.unlock();
    EXPECT_TRUE(flag.try_lock());
    flag.unlock();
}

TEST(SpinFlagTest, ThreadsIncrementingUnderTheFlagLoseNoUpdate)
{
    constexpr int kThreads = 8;
    constexpr int kIncrements = 20000;
    SpinFlag flag;
    uint64_t counter = 0;
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for(int i = 0; i < kIncrements; ++i)
                {
                    std::lock_guard<SpinFlag> lock(flag);
                    // counter is a plain integer: any overlap between holders loses updates and
                    // leaves the total below 8 × 20,000 = 160,000.
                    ++counter;
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(counter, uint64_t(kThreads) * kIncrements);
}

// ---------------------------------------------------------------------------------------------------------------
// ReaderWriterLock

TEST(ReaderWriterLockTest, ReadersShareTheLockAndKeepWritersOut)
{
    ReaderWriterLock lock;
    lock.lock_shared();
    lock.lock_shared();
    EXPECT_EQ(lock.GetSharedCount(), 2u);
    EXPECT_FALSE(lock.try_lock());
    // Readers alone do not block another reader, so the count goes to 3; hence the three
    // unlock_shared calls.
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
    lock.unlock_shared();
    lock.unlock_shared();
    EXPECT_EQ(lock.GetSharedCount(), 0u);
    EXPECT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.IsWriterHolding());
    // A held write lock refuses both a reader and a second writer.
    EXPECT_FALSE(lock.try_lock_shared());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    EXPECT_FALSE(lock.IsWriterHolding());
}

TEST(ReaderWriterLockTest, WaitingWriterHoldsNewReadersBackAndGetsInWhenTheLastReaderLeaves)
{
    ReaderWriterLock lock;
    lock.lock_shared();
    std::atomic<bool> writerIn{false};
    std::thread writer(
        [&]
        {
            lock.lock();
            writerIn.store(true);
            lock.unlock();
        });
    // Further checks mean something only once the writer has queued behind the shared hold.
    ASSERT_TRUE(WaitUntil([&] { return lock.IsWriterWaiting(); }));
    // A newcomer neither gets in by trying nor overtakes the waiting writer by waiting.
    EXPECT_FALSE(lock.try_lock_shared());
    std::atomic<bool> readerIn{false};
    std::atomic<bool> writerWasInFirst{false};
    std::thread reader(
        [&]
        {
            lock.lock_shared();
            writerWasInFirst.store(writerIn.load());
            readerIn.store(true);
            lock.unlock_shared();
        });
    EXPECT_FALSE(writerIn.load());
    EXPECT_FALSE(readerIn.load());

    // Releasing the last shared hold must let the queued writer in before the blocked reader.
    lock.unlock_shared();
    writer.join();
    reader.join();
    EXPECT_TRUE(writerIn.load());
    // The reader saw writerIn already true when it got in, so the writer went first.
    EXPECT_TRUE(writerWasInFirst.load());
    EXPECT_EQ(lock.GetSharedCount(), 0u);
    EXPECT_FALSE(lock.IsWriterWaiting());
}

TEST(ReaderWriterLockTest, WriterWaitsForAnotherWritersTryLockHold)
{
    ReaderWriterLock lock;
    ASSERT_TRUE(lock.try_lock());
    std::promise<void> writerIn;
    std::thread writer(
        [&]
        {
            lock.lock();
            writerIn.set_value();
            lock.unlock();
        });
    ASSERT_TRUE(WaitUntil([&] { return lock.IsWriterWaiting(); }));
    std::future<void> in = writerIn.get_future();
    // A zero wait only reads the future's state: the second writer must still be blocked.
    EXPECT_EQ(in.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    lock.unlock();
    EXPECT_EQ(in.wait_for(kGenerousTimeout), std::future_status::ready);
    writer.join();
}

TEST(ReaderWriterLockTest, WritersExcludeEachOtherAndReadersUnderLoad)
{
    constexpr int kReaders = 6;
    constexpr int kWriters = 2;
    constexpr int kRounds = 5000;
    ReaderWriterLock lock;
    // Written only by writers, in two halves that readers must always see equal.
    uint64_t first = 0;
    uint64_t second = 0;
    std::atomic<int> tornReads{0};
    std::vector<std::thread> threads;
    for(int w = 0; w < kWriters; ++w)
    {
        threads.emplace_back(
            [&]
            {
                for(int i = 0; i < kRounds; ++i)
                {
                    std::lock_guard<ReaderWriterLock> guard(lock);
                    ++first;
                    ++second;
                }
            });
    }
    for(int r = 0; r < kReaders; ++r)
    {
        threads.emplace_back(
            [&]
            {
                for(int i = 0; i < kRounds; ++i)
                {
                    std::shared_lock<ReaderWriterLock> guard(lock);
                    if(first != second)
                    {
                        tornReads.fetch_add(1);
                    }
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(tornReads.load(), 0);
    // Two writers with 5000 rounds each give 10,000 increments, none lost.
    EXPECT_EQ(first, uint64_t(kWriters) * kRounds);
    EXPECT_EQ(lock.GetSharedCount(), 0u);
    EXPECT_FALSE(lock.IsWriterHolding());
    EXPECT_FALSE(lock.IsWriterWaiting());
}

} // namespace
} // namespace orle
