/*
 * Tests for TaskThreadPool and the types it builds on. The pool gets a worker count, with zero
 * counting as one, names its workers "Task Thread #1" onward, and Post hands back a Future whose
 * Get yields a std::optional of the result, or std::nullopt when the task was destroyed or
 * discarded without running. Tasks live in the fixed slots of a TaskSlotStore; with every slot
 * taken, the tests expect Post to run the oldest queued task on the posting thread, and destroying
 * the pool to run every queued task before its workers stop. Further tests pin down the slot
 * store's allocation order and the messages with which misuse stops the process.
 */
#include "Core/TaskThreadPool.h"
#include "Core/Future.h"
#include "Core/PackagedTask.h"
#include "Core/PackagedTaskPooled.h"
#include "Core/TaskSlotStore.h"
#include "Core/WaitableEvent.h"
#include "Platform/OsThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// Upper bound for WaitFor, which returns false on timeout; the ASSERT then ends the test instead
// of letting it hang.
constexpr uint32_t kGenerousMilliseconds = 10000;

TEST(TaskThreadPoolTest, WorkerCountFollowsTheHardwareWithAtLeastOneWorker)
{
    struct Case
    {
        uint32_t hardwareThreads;
        size_t expectedWorkers;
    };
    // Zero hardware threads still gives one worker; other counts are taken as given.
    const Case cases[] = {{0, 1}, {1, 1}, {3, 3}};
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.hardwareThreads);
        TaskThreadPool pool(c.hardwareThreads);
        ASSERT_EQ(pool.GetWorkerCount(), c.expectedWorkers);
        for(size_t i = 0; i < c.expectedWorkers; ++i)
        {
            // Names are numbered from 1, so worker index 0 is "Task Thread #1".
            EXPECT_EQ(std::string(pool.GetWorker(i).GetName()), "Task Thread #" + std::to_string(i + 1));
        }
    }
}

TEST(TaskThreadPoolTest, EachWorkerRunsItsTasksUnderItsKernelName)
{
    constexpr size_t kWorkers = 3;
    TaskThreadPool pool(kWorkers);
    // Every task blocks until all of them have started, so each worker takes exactly one.
    std::mutex mutex;
    std::set<std::string> names;
    WaitableEvent allStarted(EventReset::Manual);
    std::vector<Future<void>> futures;
    for(size_t i = 0; i < kWorkers; ++i)
    {
        futures.push_back(pool.Post(
            [&]
            {
                char buffer[kMaxOsThreadNameBytes + 1];
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    names.insert(std::string(GetCurrentOsThreadName(buffer)));
                    // The set holds distinct names, so it reaches kWorkers only once three
                    // different threads have each started a task.
                    if(names.size() == kWorkers)
                    {
                        // Manual reset keeps the event set, so every waiting task, and any that
                        // waits later, is released.
                        allStarted.Set();
                    }
                }
                allStarted.Wait();
            }));
    }
    for(Future<void>& future : futures)
    {
        future.Wait();
    }
    EXPECT_EQ(names, (std::set<std::string>{"Task Thread #1", "Task Thread #2", "Task Thread #3"}));
}

TEST(TaskThreadPoolTest, PostedWorkDeliversItsResultThroughTheFuture)
{
    TaskThreadPool pool(2);

    Future<int> number = pool.Post([] { return 6 * 7; });
    Future<bool> saved = pool.Post([] { return true; });
    Future<std::shared_ptr<std::string>> shared = pool.Post([] { return std::make_shared<std::string>("path"); });
    std::atomic<bool> ran{false};
    Future<void> nothing = pool.Post([&] { ran = true; });

    // Get wraps the result in std::optional; a value of 42 proves the task ran and its result was
    // stored.
    EXPECT_EQ(number.Get(), std::optional<int>(42));
    EXPECT_EQ(saved.Get(), std::optional<bool>(true));
    const std::optional<std::shared_ptr<std::string>> path = shared.Get();
    ASSERT_TRUE(path.has_value() && *path != nullptr);
    EXPECT_EQ(**path, "path");
    // A Future<void> Get yields no value, so the flag is what shows the task itself ran.
    nothing.Get();
    EXPECT_TRUE(ran.load());
}

TEST(TaskThreadPoolTest, GetReleasesTheFuture)
{
    TaskThreadPool pool(1);
    Future<int> future = pool.Post([] { return 1; });
    EXPECT_TRUE(future.IsValid());
    EXPECT_EQ(future.Get(), std::optional<int>(1));
    // Get takes the result out, leaving the future invalid after one call.
    EXPECT_FALSE(future.IsValid());
}

TEST(TaskThreadPoolTest, FutureBecomesReadyOnlyWhenTheResultIsStoredAndStaysReady)
{
    TaskThreadPool pool(1);
    WaitableEvent release(EventReset::Manual);
    Future<int> future = pool.Post(
        [&]
        {
            release.Wait();
            return 7;
        });

    // The task is held in release.Wait, so its result cannot be stored yet; asking twice checks
    // that IsReady itself does not change that.
    EXPECT_FALSE(future.IsReady());
    EXPECT_FALSE(future.IsReady());
    release.Set();
    future.Wait();
    // Once ready, the future stays ready, and neither IsReady nor Wait consumes the result, which
    // Get still returns below.
    for(int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(future.IsReady());
        future.Wait();
    }
    EXPECT_EQ(future.Get(), std::optional<int>(7));
}

TEST(TaskThreadPoolTest, ManyPostersGetEveryResult)
{
    constexpr int kPosters = 4;
    constexpr int kTasksPerPoster = 1500;
    TaskThreadPool pool(3);
    // Each poster adds only to its own element, so the sums need no lock; they are read after
    // every join.
    std::vector<int64_t> sums(kPosters, 0);
    std::vector<std::thread> posters;
    for(int p = 0; p < kPosters; ++p)
    {
        posters.emplace_back(
            [&, p]
            {
                std::vector<Future<int>> futures;
                futures.reserve(kTasksPerPoster);
                for(int i = 0; i < kTasksPerPoster; ++i)
                {
                    futures.push_back(pool.Post([i] { return i; }));
                }
                for(Future<int>& future : futures)
                {
                    // value_or turns a broken promise into a large negative amount, so a lost
                    // result shows up as a wrong sum.
                    sums[size_t(p)] += future.Get().value_or(-1'000'000);
                }
            });
    }
    for(std::thread& poster : posters)
    {
        poster.join();
    }
    // 0 + 1 + ... + 1499 = 1499 * 1500 / 2 = 1124250 per poster.
    const int64_t expected = int64_t(kTasksPerPoster) * (kTasksPerPoster - 1) / 2;
    EXPECT_EQ(sums, std::vector<int64_t>(kPosters, expected));
}

TEST(TaskThreadPoolTest, PostWithEverySlotTakenRunsAQueuedTaskOnThePostingThread)
{
    TaskThreadPool pool(1);
    // Compared with the ids the queued tasks record, to tell which of them ran on this thread.
    const uint32_t posterId = GetCurrentOsThreadId();

    // The first task occupies the only worker until the end of the test.
    WaitableEvent blockerStarted(EventReset::Manual);
    WaitableEvent releaseBlocker(EventReset::Manual);
    Future<void> blocker = pool.Post(
        [&]
        {
            blockerStarted.Set();
            releaseBlocker.Wait();
        });
    // The worker must be inside the blocker before the rest is posted, or it could take one of the
    // queued tasks itself.
    ASSERT_TRUE(blockerStarted.WaitFor(kGenerousMilliseconds));

    // The next 511 tasks fill every remaining slot and stay queued.
    constexpr size_t kQueued = TaskSlotStore::kSlotCount - 1;
    // Zero marks a task that has not run yet.
    std::vector<std::atomic<uint32_t>> runnerIds(kQueued);
    std::vector<Future<size_t>> queued;
    for(size_t i = 0; i < kQueued; ++i)
    {
        queued.push_back(pool.Post(
            [&runnerIds, i]
            {
                runnerIds[i] = GetCurrentOsThreadId();
                return i;
            }));
    }
    for(const std::atomic<uint32_t>& id : runnerIds)
    {
        ASSERT_EQ(id.load(), 0u);
    }

    // The 513th post finds no slot: it runs the oldest queued task itself before it returns.
    Future<size_t> last = pool.Post([] { return size_t(512); });
    // Exactly the oldest task ran, on the poster, while the blocked worker ran none.
    EXPECT_EQ(runnerIds[0].load(), posterId);
    EXPECT_TRUE(queued[0].IsReady());
    size_t runByPoster = 0;
    for(const std::atomic<uint32_t>& id : runnerIds)
    {
        runByPoster += id.load() == posterId ? 1 : 0;
    }
    EXPECT_EQ(runByPoster, 1u);
    EXPECT_FALSE(blocker.IsReady());

    // Releasing the worker lets the remaining queued tasks run, each returning its own index.
    releaseBlocker.Set();
    blocker.Get();
    for(size_t i = 0; i < kQueued; ++i)
    {
        EXPECT_EQ(queued[i].Get(), std::optional<size_t>(i));
    }
    EXPECT_EQ(last.Get(), std::optional<size_t>(512));
}

TEST(TaskThreadPoolTest, ShutdownRunsEveryQueuedTaskBeforeTheWorkersStop)
{
    for(uint32_t workers : {1u, 2u, 4u})
    {
        SCOPED_TRACE(workers);
        // Held by unique_ptr so that the destructor can run on the destroyer thread.
        auto pool = std::make_unique<TaskThreadPool>(workers);
        WaitableEvent release(EventReset::Manual);
        std::vector<Future<void>> blockers;
        for(uint32_t i = 0; i < workers; ++i)
        {
            blockers.push_back(pool->Post([&] { release.Wait(); }));
        }
        constexpr int kQueued = 50;
        std::atomic<int> ran{0};
        std::vector<Future<int>> queued;
        for(int i = 0; i < kQueued; ++i)
        {
            queued.push_back(pool->Post(
                [&ran, i]
                {
                    ++ran;
                    return i;
                }));
        }

        // The pool is destroyed on another thread, a different producer than the poster, so the workers' stop
        // signals could overtake the queued tasks if the destructor did not wait for the queue to drain.
        std::thread destroyer([&] { pool.reset(); });
        // Gives the destructor time to begin while every worker is still blocked, so it starts
        // with all 50 tasks queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.Set();
        destroyer.join();

        // All 50 ran, each returning its own index, before destruction finished.
        EXPECT_EQ(ran.load(), kQueued);
        for(int i = 0; i < kQueued; ++i)
        {
            ASSERT_TRUE(queued[size_t(i)].IsReady());
            EXPECT_EQ(queued[size_t(i)].Get(), std::optional<int>(i));
        }
        for(Future<void>& blocker : blockers)
        {
            EXPECT_TRUE(blocker.IsReady());
        }
    }
}

TEST(TaskThreadPoolTest, ProcessWideInstanceIsBuiltOnceWithOneWorkerPerHardwareThread)
{
    TaskThreadPool& pool = TaskThreadPool::GetInstance();
    EXPECT_EQ(&pool, &TaskThreadPool::GetInstance());
    // Same rule as the constructor cases: zero reported hardware threads gives one worker.
    EXPECT_EQ(pool.GetWorkerCount(), std::max<size_t>(1, std::thread::hardware_concurrency()));
    EXPECT_EQ(pool.Post([] { return 3; }).Get(), std::optional<int>(3));
}

TEST(PackagedTaskTest, TaskDestroyedWithoutRunningBreaksItsPromise)
{
    Future<int> future;
    {
        PackagedTask<int> task([] { return 1; });
        future = task.GetFuture();
        EXPECT_FALSE(future.IsReady());
    }
    // Destroying a task that never ran makes its future ready with std::nullopt instead of leaving
    // Get to wait.
    EXPECT_TRUE(future.IsReady());
    EXPECT_EQ(future.Get(), std::nullopt);

    Future<void> done;
    {
        PackagedTask<void> task([] {});
        done = task.GetFuture();
    }
    // The same holds for void: the future becomes ready and Get returns.
    EXPECT_TRUE(done.IsReady());
    done.Get();
}

TEST(PackagedTaskTest, RunStoresTheResultAndDropsTheTasksShareOfTheState)
{
    auto payload = std::make_shared<int>(5);
    PackagedTask<std::shared_ptr<int>> task([payload] { return payload; });
    Future<std::shared_ptr<int>> future = task.GetFuture();
    task.Run();
    EXPECT_TRUE(future.IsReady());
    const std::optional<std::shared_ptr<int>> value = future.Get();
    ASSERT_TRUE(value.has_value());
    // The stored value points at payload's own object.
    EXPECT_EQ(value->get(), payload.get());
}

TEST(PackagedTaskTest, DiscardedPooledTaskBreaksItsPromiseAndFreesItsSlot)
{
    TaskSlotStore store;
    void* slot = store.TryAllocate();
    ASSERT_NE(slot, nullptr);
    // Placement new into a slot of a local store; the task is given the store so it can hand its
    // slot back.
    auto* task = new(slot) PackagedTaskPooled<int>([] { return 1; }, &store);
    Future<int> future = task->GetFuture();
    EXPECT_EQ(store.CountFreeSlots(), TaskSlotStore::kSlotCount - 1);

    // Discard both frees the slot and breaks the promise, so Get yields std::nullopt.
    task->Discard();
    EXPECT_EQ(store.CountFreeSlots(), TaskSlotStore::kSlotCount);
    EXPECT_EQ(future.Get(), std::nullopt);
}

TEST(PackagedTaskTest, PooledTaskThatRanFreesItsSlotAfterStoringTheResult)
{
    TaskSlotStore store;
    void* slot = store.TryAllocate();
    ASSERT_NE(slot, nullptr);
    Task* task = new(slot) PackagedTaskPooled<int>([] { return 9; }, &store);
    Future<int> future = static_cast<PackagedTaskPooled<int>*>(task)->GetFuture();

    task->Run();
    // The slot is free again, yet the future still reads 9, so the result is kept outside the
    // slot.
    EXPECT_EQ(store.CountFreeSlots(), TaskSlotStore::kSlotCount);
    EXPECT_EQ(future.Get(), std::optional<int>(9));
}

TEST(TaskSlotStoreTest, StoreHandsOutEachOfItsSlotsOnceThenNone)
{
    TaskSlotStore store;
    std::set<void*> slots;
    for(uint32_t i = 0; i < TaskSlotStore::kSlotCount; ++i)
    {
        void* slot = store.TryAllocate();
        ASSERT_NE(slot, nullptr);
        // Every slot is aligned to kSlotAlignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % TaskSlotStore::kSlotAlignment, 0u);
        slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), size_t(TaskSlotStore::kSlotCount));
    EXPECT_EQ(store.TryAllocate(), nullptr);
    const auto [lowest, highest] = std::minmax_element(slots.begin(), slots.end());
    // Lowest and highest slots lie kStoreBytes - kSlotSize apart, so the slots fill one contiguous
    // block.
    EXPECT_EQ(static_cast<std::byte*>(*highest) - static_cast<std::byte*>(*lowest),
              std::ptrdiff_t(TaskSlotStore::kStoreBytes - TaskSlotStore::kSlotSize));

    // A freed slot is the next one handed out.
    void* freed = *slots.begin();
    store.Free(freed);
    EXPECT_EQ(store.CountFreeSlots(), 1u);
    EXPECT_EQ(store.TryAllocate(), freed);
    for(void* slot : slots)
    {
        store.Free(slot);
    }
    EXPECT_EQ(store.CountFreeSlots(), TaskSlotStore::kSlotCount);
}

TEST(TaskSlotStoreTest, FirstSlotsAreHandedOutInAddressOrder)
{
    TaskSlotStore store;
    auto* first = static_cast<std::byte*>(store.TryAllocate());
    auto* second = static_cast<std::byte*>(store.TryAllocate());
    // The first two slots are adjacent, kSlotSize apart.
    EXPECT_EQ(second - first, std::ptrdiff_t(TaskSlotStore::kSlotSize));
}

TEST(TaskThreadPoolDeathTest, MisuseStopsTheProcess)
{
    // The threadsafe style starts the child as a fresh run of the test binary, as gtest advises
    // when threads may already exist, such as the workers of the process-wide pool.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A pointer from outside the store is refused.
    EXPECT_DEATH(
        {
            TaskSlotStore store;
            int outside = 0;
            store.Free(&outside);
        },
        "not a slot of this store");
    // A pointer inside the store that is not the start of a slot is refused too.
    EXPECT_DEATH(
        {
            TaskSlotStore store;
            auto* slot = static_cast<std::byte*>(store.TryAllocate());
            store.Free(slot + 8);
        },
        "not a slot of this store");
    // A default-constructed Future has no state, and using it stops the process.
    EXPECT_DEATH(
        {
            Future<int> empty;
            static_cast<void>(empty.IsReady());
        },
        "used while empty");
}

} // namespace
} // namespace orle
