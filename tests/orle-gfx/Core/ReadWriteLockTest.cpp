/*
 * Tests a reader-writer lock whose shared and exclusive holds are both re-entrant and tracked per
 * thread. A thread that holds the only shared hold may also take the exclusive one. A waiting
 * writer shuts out newcomer readers but not readers that already hold a share. Releasing a hold
 * the calling thread does not have stops the process. The helpers probe the lock from a fresh
 * thread that holds nothing, and poll the waiting-writer count, so each check sees only the lock's
 * state at that moment.
 */
#include "Core/ReadWriteLock.h"
#include "Core/WaitableEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// Long enough that the polling and event waits below fail only on a hang, not on a slow machine:
// 10000 ms is 10 s.
constexpr uint32_t kGenerousMilliseconds = 10000;

// Tries a hold from a fresh thread that holds nothing, releasing it again on success, so that the answer says only
// whether a newcomer could enter at this moment.
bool NewcomerCanLockShared(ReadWriteLock& lock)
{
    // Written by the other thread and read only after join(), which orders the write before the
    // read.
    bool taken = false;
    std::thread other(
        [&]
        {
            taken = lock.TryLockShared();
            if(taken)
            {
                lock.UnlockShared();
            }
        });
    other.join();
    return taken;
}

// Exclusive counterpart of the shared probe; releasing on success leaves the lock as it was found.
bool NewcomerCanLockExclusive(ReadWriteLock& lock)
{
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

// Spins until the lock reports exactly expected waiting writers, yielding each round so the writer
// thread can run; returns false after kGenerousMilliseconds so a test fails instead of hanging.
bool WaitForWaitingWriters(ReadWriteLock& lock, uint32_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMilliseconds);
    while(lock.GetWaitingWriterCount() != expected)
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(ReadWriteLockTest, FreeLockAdmitsBothKindsOfHold)
{
    ReadWriteLock lock("test");
    EXPECT_TRUE(NewcomerCanLockShared(lock));
    EXPECT_TRUE(NewcomerCanLockExclusive(lock));
    EXPECT_EQ(lock.GetSharedHolderCount(), 0u);
    EXPECT_EQ(lock.GetExclusiveCount(), 0u);
}

TEST(ReadWriteLockTest, HoldsAdmitNewcomersAccordingToTheirKind)
{
    struct Case
    {
        const char* name;
        std::function<void(ReadWriteLock&)> take;
        std::function<void(ReadWriteLock&)> release;
        bool newcomerShared;
        bool newcomerExclusive;
    };
    // Shared holds, nested or not, still admit a newcomer reader but refuse a newcomer writer;
    // exclusive holds refuse both kinds.
    const Case cases[] = {
        {"one shared hold", [](ReadWriteLock& l) { l.LockShared(); }, [](ReadWriteLock& l) { l.UnlockShared(); }, true,
         false},
        {"nested shared holds",
         [](ReadWriteLock& l)
         {
             l.LockShared();
             l.LockShared();
         },
         [](ReadWriteLock& l)
         {
             l.UnlockShared();
             l.UnlockShared();
         },
         true, false},
        {"one exclusive hold", [](ReadWriteLock& l) { l.Lock(); }, [](ReadWriteLock& l) { l.Unlock(); }, false, false},
        {"nested exclusive holds",
         [](ReadWriteLock& l)
         {
             l.Lock();
             l.Lock();
         },
         [](ReadWriteLock& l)
         {
             l.Unlock();
             l.Unlock();
         },
         false, false},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReadWriteLock lock("test");
        c.take(lock);
        EXPECT_EQ(NewcomerCanLockShared(lock), c.newcomerShared);
        EXPECT_EQ(NewcomerCanLockExclusive(lock), c.newcomerExclusive);
        c.release(lock);
        // Succeeds only if every nested hold was undone by the matching releases.
        EXPECT_TRUE(NewcomerCanLockExclusive(lock));
        EXPECT_EQ(lock.GetSharedHolderCount(), 0u);
    }
}

TEST(ReadWriteLockTest, NestedExclusiveHoldFreesTheLockOnlyAfterTheLastRelease)
{
    ReadWriteLock lock("test");
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(lock.GetExclusiveCount(), 2u);
    lock.Unlock();
    // One of the two exclusive holds is still in place, so the lock stays closed to readers.
    EXPECT_FALSE(NewcomerCanLockShared(lock));
    lock.Unlock();
    EXPECT_TRUE(NewcomerCanLockShared(lock));
}

TEST(ReadWriteLockTest, ReaderReentersWhileAWriterWaitsButNewcomersWaitUntilTheWriterIsGone)
{
    ReadWriteLock lock("test");
    WaitableEvent writerHolds(EventReset::Manual);
    WaitableEvent releaseWriter(EventReset::Manual);

    lock.LockShared();
    std::thread writer(
        [&]
        {
            lock.Lock();
            writerHolds.Set();
            releaseWriter.Wait();
            lock.Unlock();
        });
    // Ensures the writer is queued before the test re-enters; otherwise the re-entry could run
    // before the writer arrives and test nothing.
    ASSERT_TRUE(WaitForWaitingWriters(lock, 1));

    // Re-entrance of the holder is allowed past the waiting writer; a newcomer is refused.
    EXPECT_TRUE(lock.TryLockShared());
    // The test thread now has three shared holds: the first, the TryLockShared one and this one.
    lock.LockShared();
    EXPECT_FALSE(NewcomerCanLockShared(lock));
    EXPECT_FALSE(writerHolds.IsSet());

    // Two releases leave one shared hold, so the writer must still be waiting.
    lock.UnlockShared();
    lock.UnlockShared();
    EXPECT_FALSE(writerHolds.IsSet());
    // The last shared hold is gone, which lets the queued writer in.
    lock.UnlockShared();

    ASSERT_TRUE(writerHolds.WaitFor(kGenerousMilliseconds));
    // The writer now holds exclusively, so even a reader probe is refused.
    EXPECT_FALSE(NewcomerCanLockShared(lock));
    releaseWriter.Set();
    writer.join();

    // The writer's departure removes it from the waiting count.
    EXPECT_EQ(lock.GetWaitingWriterCount(), 0u);
    EXPECT_TRUE(NewcomerCanLockShared(lock));
}

TEST(ReadWriteLockTest, OnlyReaderUpgradesAndLeavesNoEntryBehind)
{
    struct Case
    {
        const char* name;
        bool releaseSharedFirst;
    };
    for(const Case& c : {Case{"shared released first", true}, Case{"exclusive released first", false}})
    {
        SCOPED_TRACE(c.name);
        ReadWriteLock lock("test");
        lock.LockShared();
        // The test thread is the only reader, so it can take the exclusive hold on top of its
        // share.
        lock.Lock();
        EXPECT_EQ(lock.GetExclusiveCount(), 1u);
        EXPECT_EQ(lock.GetSharedHolderCount(), 1u);
        EXPECT_FALSE(NewcomerCanLockShared(lock));

        if(c.releaseSharedFirst)
        {
            lock.UnlockShared();
            // One hold of the two remains, so the lock stays closed to a newcomer writer whichever
            // was released first.
            EXPECT_FALSE(NewcomerCanLockExclusive(lock));
            lock.Unlock();
        }
        else
        {
            lock.Unlock();
            EXPECT_FALSE(NewcomerCanLockExclusive(lock));
            lock.UnlockShared();
        }
        EXPECT_EQ(lock.GetSharedHolderCount(), 0u);
        EXPECT_EQ(lock.GetExclusiveCount(), 0u);
        EXPECT_TRUE(NewcomerCanLockExclusive(lock));
    }
}

TEST(ReadWriteLockTest, ReaderCannotUpgradeWhileAnotherThreadReads)
{
    ReadWriteLock lock("test");
    WaitableEvent otherReads(EventReset::Manual);
    WaitableEvent releaseOther(EventReset::Manual);
    std::thread other(
        [&]
        {
            lock.LockShared();
            otherReads.Set();
            releaseOther.Wait();
            lock.UnlockShared();
        });
    // The other thread must hold its share before the test thread tries to upgrade, or TryLock
    // could succeed for the wrong reason.
    ASSERT_TRUE(otherReads.WaitFor(kGenerousMilliseconds));
    lock.LockShared();
    // Another thread's share blocks the upgrade; TryLock is used so the refusal shows as false.
    EXPECT_FALSE(lock.TryLock());
    releaseOther.Set();
    other.join();
    // With the other reader gone, the test thread's own share no longer blocks its upgrade.
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
    lock.UnlockShared();
}

TEST(ReadWriteLockTest, ExclusiveOwnerTakesASharedHoldThatCountsSeparately)
{
    struct Case
    {
        const char* name;
        bool releaseExclusiveFirst;
    };
    for(const Case& c : {Case{"exclusive released first", true}, Case{"shared released first", false}})
    {
        SCOPED_TRACE(c.name);
        ReadWriteLock lock("test");
        lock.Lock();
        // An exclusive owner taking a shared hold raises the shared count to 1 while the exclusive
        // count stays 1.
        lock.LockShared();
        EXPECT_EQ(lock.GetExclusiveCount(), 1u);
        EXPECT_EQ(lock.GetSharedHolderCount(), 1u);

        if(c.releaseExclusiveFirst)
        {
            lock.Unlock();
            EXPECT_FALSE(NewcomerCanLockExclusive(lock));
            lock.UnlockShared();
        }
        else
        {
            lock.UnlockShared();
            // One hold remains after either release, so the lock still refuses a newcomer writer.
            EXPECT_FALSE(NewcomerCanLockExclusive(lock));
            lock.Unlock();
        }
        EXPECT_TRUE(NewcomerCanLockExclusive(lock));
    }
}

TEST(ReadWriteLockTest, WritersExcludeEachOtherAndReaders)
{
    constexpr int kWriters = 2;
    constexpr int kReaders = 2;
    constexpr int kSteps = 2000;
    ReadWriteLock lock("test");
    // Writers keep both halves equal; a reader that sees them differ saw a write in progress.
    int64_t first = 0;
    int64_t second = 0;
    std::atomic<int> tornReads{0};
    std::vector<std::thread> threads;
    for(int w = 0; w < kWriters; ++w)
    {
        threads.emplace_back(
            [&]
            {
                for(int i = 0; i < kSteps; ++i)
                {
                    ScopedExclusiveLock guard(&lock);
                    ++first;
                    // Yielding between the two increments widens the window in which a reader
                    // without exclusion would see the halves differ.
                    std::this_thread::yield();
                    ++second;
                }
            });
    }
    for(int r = 0; r < kReaders; ++r)
    {
        threads.emplace_back(
            [&]
            {
                for(int i = 0; i < kSteps; ++i)
                {
                    ScopedSharedLock guard(&lock);
                    if(first != second)
                    {
                        ++tornReads;
                    }
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    // Two writers of 2000 steps each must leave both halves at 4000 if no increment was lost.
    EXPECT_EQ(first, int64_t(kWriters) * kSteps);
    EXPECT_EQ(second, first);
    EXPECT_EQ(tornReads.load(), 0);
}

TEST(ReadWriteLockTest, ScopedGuardsHoldForTheirScopeAndIgnoreANullLock)
{
    ReadWriteLock lock("test");
    {
        ScopedSharedLock guard(&lock);
        EXPECT_EQ(lock.GetSharedHolderCount(), 1u);
        EXPECT_FALSE(NewcomerCanLockExclusive(lock));
    }
    {
        ScopedExclusiveLock guard(&lock);
        EXPECT_EQ(lock.GetExclusiveCount(), 1u);
        EXPECT_FALSE(NewcomerCanLockShared(lock));
    }
    {
        // Guards built on a null lock must construct and destroy without touching any lock.
        ScopedSharedLock sharedGuard(nullptr);
        ScopedExclusiveLock exclusiveGuard(nullptr);
    }
    EXPECT_TRUE(NewcomerCanLockExclusive(lock));
}

TEST(ReadWriteLockDeathTest, ReleasingAHoldThatDoesNotExistStopsTheProcess)
{
    // The threadsafe style re-runs the test binary for each death check, which gtest asks for when
    // the process has threads; several cases start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void()> misuse;
        const char* message;
    };
    const Case cases[] = {
        {"exclusive release of a free lock",
         []
         {
             ReadWriteLock lock("test");
             lock.Unlock();
         },
         "does not hold the lock exclusively"},
        {"exclusive release by a thread that is not the owner",
         []
         {
             ReadWriteLock lock("test");
             // The owner thread ends while still holding the lock, so the Unlock below comes from
             // a thread that is not the owner.
             std::thread owner([&] { lock.Lock(); });
             owner.join();
             lock.Unlock();
         },
         "does not hold the lock exclusively"},
        {"shared release of a free lock",
         []
         {
             ReadWriteLock lock("test");
             lock.UnlockShared();
         },
         "does not hold the lock shared"},
        {"shared release by a thread that holds only another thread's share",
         []
         {
             ReadWriteLock lock("test");
             // The share belongs to the exited reader thread; the test thread has none of its own
             // to release.
             std::thread reader([&] { lock.LockShared(); });
             reader.join();
             lock.UnlockShared();
         },
         "does not hold the lock shared"},
        {"shared release by the exclusive owner without a shared hold",
         []
         {
             ReadWriteLock lock("test");
             lock.Lock();
             // An exclusive hold does not count as a shared one, so this release has nothing to
             // undo.
             lock.UnlockShared();
         },
         "does not hold the lock shared"},
        {"a null name", [] { ReadWriteLock lock(nullptr); }, "name must not be null"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // EXPECT_DEATH matches the message as a regular expression against the dying process's
        // stderr.
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

} // namespace
} // namespace orle
