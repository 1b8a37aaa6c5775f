/*
 * Tests the block pool, the activity channel and activity names against one another. A channel
 * takes one pool block for each running activity record, and falls back to the heap once the
 * pool's arena is used up. Each start and stop is passed to the outputs given in a RunningOutputs
 * pair, trace slot first. The recording outputs and visitor log what they receive into a shared
 * journal, which the tests then inspect. Outside the address-sanitizer build, the global operator
 * new and delete are replaced with a per-thread counter, so one test can prove that start and stop
 * allocate nothing.
 */
#include "Instance/ActivityChannel.h"
#include "Instance/BlockPool.h"
#include "RecordingOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Counts the heap allocations of the calling thread while counting is switched on, so that a test can assert that
// the hot path allocates nothing. The sanitizer build keeps its own allocator, and the test that needs the count
// skips itself there.
#if !defined(__SANITIZE_ADDRESS__)
namespace
{
// Kept per thread so that allocations made by gtest or by other threads never reach the count of
// the thread that switched counting on.
thread_local bool t_countAllocations = false;
thread_local uint64_t t_allocationCount = 0;

void* CountedAllocate(std::size_t size)
{
    if(t_countAllocations)
    {
        ++t_allocationCount;
    }
    // malloc(0) may return null, so a zero-byte request asks for one byte; a null result then
    // always means real exhaustion, and operator new must throw rather than return null.
    void* block = std::malloc(size == 0 ? 1 : size);
    if(block == nullptr)
    {
        throw std::bad_alloc();
    }
    return block;
}
} // namespace

// This replaces the global form, so every new in the test binary goes through the counter,
// including the buffers inside std::string and std::vector.
void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
// The sized forms must also be replaced, because the compiler may call them instead of the unsized
// ones; the size is ignored, since free does not need it.
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
// The allocation test checks this macro rather than the sanitizer macro, so it runs only where the
// counting operators above exist.
#define ORLE_TEST_COUNTS_ALLOCATIONS 1
#endif

namespace orle
{
namespace
{

using test::EventJournal;
using test::RecordedEvent;
using test::RecordingOutput;
using test::RecordingVisitor;

// An empty RunningOutputs: the channel still records and tracks the activity but dispatches to
// nobody, as the tests below check through the journal.
constexpr RunningOutputs kNoOutputs{};

// The name becomes the prefix of each journal summary entry, as in "trace:StartActivity". A failed
// Start is reported but the output is still returned, so the test goes on.
std::unique_ptr<RecordingOutput> MakeRunningOutput(const std::shared_ptr<EventJournal>& journal, const char* name)
{
    RecordingOutput::Options options;
    options.name = name;
    auto output = std::make_unique<RecordingOutput>(uint16_t(100), journal, options);
    EXPECT_TRUE(output->Start());
    return output;
}

// ---------------------------------------------------------------------------------------------------------------
// BlockPool

TEST(BlockPoolTest, FreshPoolHandsOutArenaBlocksInAddressOrder)
{
    auto pool = std::make_unique<BlockPool>();
    EXPECT_EQ(pool->CountFreeArenaBlocks(), BlockPool::kBlockCount);
    void* first = pool->Allocate();
    void* second = pool->Allocate();
    EXPECT_TRUE(pool->IsInArena(first));
    // The second block lies exactly kBlockSize bytes above the first, which shows that a fresh
    // pool hands out its arena in ascending order.
    EXPECT_EQ(static_cast<std::byte*>(second) - static_cast<std::byte*>(first), std::ptrdiff_t(BlockPool::kBlockSize));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % BlockPool::kBlockAlignment, 0u);
    EXPECT_EQ(pool->CountFreeArenaBlocks(), BlockPool::kBlockCount - 2);
    pool->Release(second);
    pool->Release(first);
}

TEST(BlockPoolTest, ReleasedArenaBlockIsTheNextOneHandedOut)
{
    auto pool = std::make_unique<BlockPool>();
    void* first = pool->Allocate();
    void* second = pool->Allocate();
    pool->Release(first);
    // The block released last is handed out next, ahead of the untouched arena blocks that follow
    // the second one.
    EXPECT_EQ(pool->Allocate(), first);
    pool->Release(first);
    pool->Release(second);
    EXPECT_EQ(pool->CountFreeArenaBlocks(), BlockPool::kBlockCount);
}

TEST(BlockPoolTest, ExhaustedArenaFallsBackToTheHeapAndTakesEveryBlockBack)
{
    auto pool = std::make_unique<BlockPool>();
    std::vector<void*> blocks;
    // One more than the arena holds: the first kBlockCount calls drain the arena and the last one
    // must come from the heap.
    for(size_t i = 0; i < BlockPool::kBlockCount + 1; ++i)
    {
        blocks.push_back(pool->Allocate());
    }
    EXPECT_EQ(pool->CountFreeArenaBlocks(), 0u);
    for(size_t i = 0; i < BlockPool::kBlockCount; ++i)
    {
        EXPECT_TRUE(pool->IsInArena(blocks[i])) << i;
    }
    void* heapBlock = blocks.back();
    EXPECT_FALSE(pool->IsInArena(heapBlock));
    // A heap fallback block keeps the same alignment as an arena block, so callers need not tell
    // the two apart.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heapBlock) % BlockPool::kBlockAlignment, 0u);

    for(void* block : blocks)
    {
        // Release takes arena and heap blocks alike; only the arena ones return to the free count
        // checked next.
        pool->Release(block);
    }
    // The heap block went back to the heap (the sanitizer build reports it as leaked otherwise).
    EXPECT_EQ(pool->CountFreeArenaBlocks(), BlockPool::kBlockCount);
}

// ---------------------------------------------------------------------------------------------------------------
// Activity identifiers and records

TEST(ActivityChannelTest, ActivityIdsCarryTheChannelIdAboveASequenceFromOne)
{
    // An id is the channel id shifted into the top 16 bits, plus a per-channel sequence starting
    // at 1. For channel 3, the first id is (3 << 48) + 1. Stopping an activity does not reuse its
    // number, and recurring activities draw from the same sequence, which is why the third id ends
    // in 3.
    ActivityChannel channel(3, "Main", 0);
    const uint64_t first = channel.StartActivity("A", 0, 10, kNoOutputs);
    EXPECT_EQ(first, (uint64_t(3) << 48) + 1);
    EXPECT_TRUE(channel.StopActivity(first, 20, kNoOutputs));
    const uint64_t second = channel.StartActivity("B", 0, 30, kNoOutputs);
    EXPECT_EQ(second, (uint64_t(3) << 48) + 2);
    const uint64_t third = channel.StartRecurringActivity(7, 40, kNoOutputs);
    EXPECT_EQ(third, (uint64_t(3) << 48) + 3);
}

TEST(ActivityChannelTest, ChannelKeepsItsIdNameAndColour)
{
    const ActivityChannel channel(0xFFFE, "Render thread", 0x00112233);
    EXPECT_EQ(channel.GetID(), 0xFFFE);
    EXPECT_EQ(channel.GetName(), "Render thread");
    EXPECT_EQ(channel.GetColor(), 0x00112233);
    EXPECT_EQ(channel.GetRunningCount(), 0u);
}

TEST(ActivityChannelTest, StartAndStopDispatchCompleteRecordsToEveryOutputInOrder)
{
    auto journal = std::make_shared<EventJournal>();
    auto trace = MakeRunningOutput(journal, "trace");
    auto tcp = MakeRunningOutput(journal, "tcp");
    // The slot order, trace then tcp, is the order in which every event is delivered.
    const RunningOutputs outputs{trace.get(), tcp.get()};
    ActivityChannel channel(5, "Worker", 0);

    const uint64_t named = channel.StartActivity("Decode", 0x0000FF, 100, outputs);
    const uint64_t recurring = channel.StartRecurringActivity(4, 150, outputs);
    ASSERT_TRUE(channel.StopActivity(recurring, 180, outputs));
    ASSERT_TRUE(channel.StopActivity(named, 200, outputs));

    // Each event reaches both outputs before the next event is dispatched, so the trace and tcp
    // entries alternate.
    const std::vector<std::string> expectedOrder = {"trace:StartActivity", "tcp:StartActivity",  "trace:StartActivity",
                                                    "tcp:StartActivity",   "trace:StopActivity", "tcp:StopActivity",
                                                    "trace:StopActivity",  "tcp:StopActivity"};
    EXPECT_EQ(journal->GetSummary(), expectedOrder);

    const std::vector<RecordedEvent> events = journal->GetEvents();
    const RecordedEvent& namedStart = events[0];
    EXPECT_EQ(namedStart.id, 5);
    EXPECT_EQ(namedStart.activityId, named);
    // A named activity reports -1 as its recurring id, and a recurring one reports an empty name.
    EXPECT_EQ(namedStart.recurringActivityId, -1);
    EXPECT_EQ(namedStart.name, "Decode");
    EXPECT_EQ(namedStart.color, 0x0000FF);
    EXPECT_EQ(namedStart.startTime, 100u);
    EXPECT_FALSE(namedStart.stopTime.has_value());

    const RecordedEvent& recurringStart = events[2];
    EXPECT_EQ(recurringStart.recurringActivityId, 4);
    EXPECT_EQ(recurringStart.name, "");
    EXPECT_EQ(recurringStart.startTime, 150u);

    const RecordedEvent& recurringStop = events[4];
    EXPECT_EQ(recurringStop.activityId, recurring);
    EXPECT_EQ(recurringStop.stopTime, std::optional<uint64_t>(180));
    // Index 7 is the tcp copy of the named stop. The stop still carries the name and start time
    // given at start, so the channel keeps the whole record until the stop.
    const RecordedEvent& namedStop = events[7];
    EXPECT_EQ(namedStop.activityId, named);
    EXPECT_EQ(namedStop.name, "Decode");
    EXPECT_EQ(namedStop.startTime, 100u);
    EXPECT_EQ(namedStop.stopTime, std::optional<uint64_t>(200));
}

TEST(ActivityChannelTest, OnlyTheOutputsPassedInReceiveEvents)
{
    auto journal = std::make_shared<EventJournal>();
    auto tcp = MakeRunningOutput(journal, "tcp");
    ActivityChannel channel(1, "Main", 0);
    // A null slot is skipped. The later stop with no outputs still succeeds and removes the
    // activity, but adds nothing to the journal.
    const uint64_t id = channel.StartActivity("A", 0, 1, RunningOutputs{nullptr, tcp.get()});
    ASSERT_TRUE(channel.StopActivity(id, 2, kNoOutputs));
    EXPECT_EQ(journal->GetSummary(), std::vector<std::string>{"tcp:StartActivity"});
}

TEST(ActivityChannelTest, StoppingAnActivityThatDoesNotRunFailsWithoutDispatching)
{
    auto journal = std::make_shared<EventJournal>();
    auto trace = MakeRunningOutput(journal, "trace");
    const RunningOutputs outputs{trace.get(), nullptr};
    ActivityChannel channel(2, "Main", 0);
    const uint64_t id = channel.StartActivity("A", 0, 1, kNoOutputs);
    ASSERT_TRUE(channel.StopActivity(id, 2, outputs));
    journal->Clear();

    // A second stop of the same id fails, and so does an id with this channel's high bits whose
    // sequence was never issued; neither failure dispatches anything.
    EXPECT_FALSE(channel.StopActivity(id, 3, outputs));
    EXPECT_FALSE(channel.StopActivity((uint64_t(2) << 48) + 99, 3, outputs));
    EXPECT_TRUE(journal->GetEvents().empty());
}

TEST(ActivityChannelTest, StoppingOutOfOrderKeepsTheOthersInStartOrder)
{
    ActivityChannel channel(1, "Main", 0);
    std::vector<uint64_t> ids;
    for(int i = 0; i < 5; ++i)
    {
        ids.push_back(channel.StartActivity("A", 0, uint64_t(i), kNoOutputs));
    }
    // The second and fourth activities are removed from the middle, and the rest keep their start
    // order: ids 0, 2 and 4.
    ASSERT_TRUE(channel.StopActivity(ids[1], 10, kNoOutputs));
    ASSERT_TRUE(channel.StopActivity(ids[3], 10, kNoOutputs));
    EXPECT_EQ(channel.GetRunningActivityIds(), (std::vector<uint64_t>{ids[0], ids[2], ids[4]}));
    EXPECT_EQ(channel.GetRunningCount(), 3u);
}

TEST(ActivityChannelTest, HundredTwentyNinthRunningActivityComesFromTheHeapAndAllBlocksComeBack)
{
    auto journal = std::make_shared<EventJournal>();
    auto trace = MakeRunningOutput(journal, "trace");
    const RunningOutputs outputs{trace.get(), nullptr};
    ActivityChannel channel(1, "Main", 0);
    std::vector<uint64_t> ids;
    // Each running activity holds one pool block, so start number kBlockCount - 1 takes the last
    // arena block and start number kBlockCount takes a heap block.
    for(size_t i = 0; i < BlockPool::kBlockCount + 1; ++i)
    {
        ids.push_back(channel.StartActivity("A", 0, i, outputs));
    }
    EXPECT_EQ(channel.CountFreeArenaBlocks(), 0u);
    EXPECT_TRUE(channel.IsRecordInArena(ids[BlockPool::kBlockCount - 1]));
    EXPECT_FALSE(channel.IsRecordInArena(ids[BlockPool::kBlockCount]));

    for(uint64_t id : ids)
    {
        ASSERT_TRUE(channel.StopActivity(id, 1000, outputs));
    }
    EXPECT_EQ(channel.CountFreeArenaBlocks(), BlockPool::kBlockCount);
    EXPECT_EQ(channel.GetRunningCount(), 0u);
    // Every stop is dispatched, the heap-backed one included, and all arena blocks come back.
    EXPECT_EQ(journal->GetEvents("StopActivity").size(), BlockPool::kBlockCount + 1);
}

TEST(ActivityChannelTest, FlowDepthIsTheInnermostNestingLevel)
{
    struct Case
    {
        size_t running;
        uint8_t depth;
    };
    // The depth is the running count minus one, and never below zero: 0 and 1 running both give 0,
    // while 10 running gives 9.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {10, 9}};
    for(const Case& testCase : cases)
    {
        ActivityChannel channel(1, "Main", 0);
        for(size_t i = 0; i < testCase.running; ++i)
        {
            (void)channel.StartActivity("A", 0, i, kNoOutputs);
        }
        EXPECT_EQ(channel.GetFlowDepth(), testCase.depth) << testCase.running << " running";
    }
}

TEST(ActivityChannelTest, StopAllStopsNewestFirstAtOneTime)
{
    auto journal = std::make_shared<EventJournal>();
    auto trace = MakeRunningOutput(journal, "trace");
    ActivityChannel channel(1, "Main", 0);
    const uint64_t a = channel.StartActivity("A", 0, 1, kNoOutputs);
    const uint64_t b = channel.StartActivity("B", 0, 2, kNoOutputs);
    const uint64_t c = channel.StartActivity("C", 0, 3, kNoOutputs);
    // All three activities are stopped with the single time 50, newest first: C, then B, then A.
    channel.StopAllActivities(50, RunningOutputs{trace.get(), nullptr});

    const std::vector<RecordedEvent> stops = journal->GetEvents("StopActivity");
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].activityId, c);
    EXPECT_EQ(stops[1].activityId, b);
    EXPECT_EQ(stops[2].activityId, a);
    for(const RecordedEvent& stop : stops)
    {
        EXPECT_EQ(stop.stopTime, std::optional<uint64_t>(50));
    }
    EXPECT_EQ(channel.GetRunningCount(), 0u);
}

TEST(ActivityChannelTest, VisitActivitiesShowsRunningOnesOldestFirst)
{
    auto journal = std::make_shared<EventJournal>();
    RecordingVisitor visitor(journal);
    ActivityChannel channel(4, "Main", 0);
    const uint64_t a = channel.StartActivity("Outer", 0, 1, kNoOutputs);
    const uint64_t b = channel.StartActivity("Stopped", 0, 2, kNoOutputs);
    const uint64_t c = channel.StartActivity("Inner", 0, 3, kNoOutputs);
    ASSERT_TRUE(channel.StopActivity(b, 4, kNoOutputs));

    // The time 77 is passed to the visitor for every record. B, stopped before the visit, does not
    // appear, and the others come oldest first.
    channel.VisitActivities(77, visitor);
    const std::vector<RecordedEvent> visits = journal->GetEvents();
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].activityId, a);
    EXPECT_EQ(visits[0].name, "Outer");
    EXPECT_EQ(visits[1].activityId, c);
    for(const RecordedEvent& visit : visits)
    {
        EXPECT_EQ(visit.kind, "VisitActivity");
        EXPECT_EQ(visit.id, 4);
        EXPECT_EQ(visit.time, 77u);
    }
}

TEST(ActivityChannelTest, DestroyingAChannelReleasesRunningRecordsWithoutDispatching)
{
    auto journal = std::make_shared<EventJournal>();
    auto trace = MakeRunningOutput(journal, "trace");
    const RunningOutputs outputs{trace.get(), nullptr};
    {
        // The inner scope runs the channel's destructor before the journal is read.
        ActivityChannel channel(1, "Main", 0);
        for(size_t i = 0; i < BlockPool::kBlockCount + 2; ++i)
        {
            // Names past the small-string size own heap memory, which must be freed with the records.
            (void)channel.StartActivity("A name longer than the small-string buffer", 0, i, outputs);
        }
    }
    // Destruction dispatches no stops, although every start was dispatched. The two records beyond
    // the arena live on the heap, and the sanitizer build reports them if they are not freed.
    EXPECT_TRUE(journal->GetEvents("StopActivity").empty());
    EXPECT_EQ(journal->GetEvents("StartActivity").size(), BlockPool::kBlockCount + 2);
}

TEST(ActivityChannelTest, ConcurrentThreadsGetUniqueIdsAndLeaveNothingRunning)
{
    // 8 threads times 2000 pairs times 2 ids gives 32000 ids. Unique ids whose smallest sequence
    // is 1 and largest is 32000 must cover every sequence exactly once.
    constexpr int kThreads = 8;
    constexpr int kPairsPerThread = 2000;
    ActivityChannel channel(9, "Shared", 0);
    std::vector<std::vector<uint64_t>> idsPerThread(kThreads);
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&channel, &ids = idsPerThread[size_t(t)]]
            {
                for(int i = 0; i < kPairsPerThread; ++i)
                {
                    // Each thread nests a recurring activity inside a named one and stops the
                    // inner one first, so stops from several threads hit the shared running list
                    // together.
                    const uint64_t outer = channel.StartActivity("Outer", 0, 1, kNoOutputs);
                    const uint64_t inner = channel.StartRecurringActivity(0, 2, kNoOutputs);
                    EXPECT_TRUE(channel.StopActivity(inner, 3, kNoOutputs));
                    EXPECT_TRUE(channel.StopActivity(outer, 4, kNoOutputs));
                    ids.push_back(outer);
                    ids.push_back(inner);
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    std::set<uint64_t> unique;
    for(const std::vector<uint64_t>& ids : idsPerThread)
    {
        unique.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(unique.size(), size_t(kThreads) * kPairsPerThread * 2);
    EXPECT_EQ(*unique.begin(), (uint64_t(9) << 48) + 1);
    EXPECT_EQ(*unique.rbegin(), (uint64_t(9) << 48) + kThreads * kPairsPerThread * 2);
    EXPECT_EQ(channel.GetRunningCount(), 0u);
    // After every stop, each arena block is free again, so no record was lost or released twice
    // under contention.
    EXPECT_EQ(channel.CountFreeArenaBlocks(), BlockPool::kBlockCount);
}

TEST(ActivityChannelTest, AChannelOneThreadHadToItselfStaysConsistentWhenAnotherThreadJoinsMidStream)
{
    // The first thread uses the channel alone, without its flag, until the second one stops its activities while it
    // keeps starting and stopping others: nothing may be lost or stopped twice across the switch.
    constexpr int kHandedOver = 2000;
    // Each round, the owner starts two activities. It publishes the "given" one through the atomic
    // for this thread to stop, and stops "own" itself.
    ActivityChannel channel(4, "Handed over", 0);
    std::atomic<uint64_t> handedOver{0};
    int stoppedByOwner = 0;
    std::thread owner(
        [&]
        {
            for(int i = 0; i < kHandedOver; ++i)
            {
                const uint64_t own = channel.StartActivity("Own", 0, 1, kNoOutputs);
                const uint64_t given = channel.StartActivity("Given", 0, 2, kNoOutputs);
                // The handoff slot holds at most one id. Zero means empty, which is free to use
                // because every id here has 4 in its top bits. The owner waits until the previous
                // id has been taken.
                while(handedOver.load() != 0)
                {
                    std::this_thread::yield();
                }
                handedOver.store(given);
                stoppedByOwner += channel.StopActivity(own, 3, kNoOutputs) ? 1 : 0;
            }
        });
    int stoppedByOther = 0;
    while(stoppedByOther < kHandedOver)
    {
        // exchange takes the id and empties the slot in one step, which lets the owner publish the
        // next one.
        const uint64_t given = handedOver.exchange(0);
        if(given != 0)
        {
            stoppedByOther += channel.StopActivity(given, 4, kNoOutputs) ? 1 : 0;
        }
        else
        {
            std::this_thread::yield();
        }
    }
    owner.join();
    // Every stop on both sides succeeded, so no activity was lost or stopped twice while the
    // second thread joined in.
    EXPECT_EQ(stoppedByOwner, kHandedOver);
    EXPECT_EQ(stoppedByOther, kHandedOver);
    EXPECT_EQ(channel.GetRunningCount(), 0u);
    EXPECT_TRUE(channel.GetRunningActivityIds().empty());
    EXPECT_EQ(channel.CountFreeArenaBlocks(), BlockPool::kBlockCount);
}

TEST(ActivityChannelTest, StartAndStopAllocateNothingForNamesUpToTheLongestAWireRecordCarries)
{
#if defined(ORLE_TEST_COUNTS_ALLOCATIONS)
    // Inline, the first that needs a block, and the longest a block holds (more than a wire record's name).
    for(const size_t length :
        {ActivityName::kInlineBytes, ActivityName::kInlineBytes + 1, size_t(1000), ActivityName::kBlockBytes})
    {
        // A fresh channel for each length, so the warm-up below prepares exactly the blocks this
        // length needs.
        const std::string name(length, 'n');
        ActivityChannel channel(1, "Main", 0);
        // A first round, so the running list's capacity and the name blocks are in place.
        const uint64_t warmOuter = channel.StartActivity(name, 0, 0, kNoOutputs);
        const uint64_t warmInner = channel.StartActivity(name, 0, 0, kNoOutputs);
        ASSERT_TRUE(channel.StopActivity(warmInner, 0, kNoOutputs));
        ASSERT_TRUE(channel.StopActivity(warmOuter, 0, kNoOutputs));

        // Counting is reset and switched on only around the measured loop, so the channel's
        // construction and the warm-up round are not counted.
        t_allocationCount = 0;
        t_countAllocations = true;
        for(int i = 0; i < 100; ++i)
        {
            const uint64_t outer = channel.StartActivity(name, 0, 1, kNoOutputs);
            const uint64_t inner = channel.StartActivity(name, 0, 2, kNoOutputs);
            const uint64_t recurring = channel.StartRecurringActivity(3, 2, kNoOutputs);
            (void)channel.StopActivity(recurring, 3, kNoOutputs);
            (void)channel.StopActivity(inner, 4, kNoOutputs);
            (void)channel.StopActivity(outer, 5, kNoOutputs);
        }
        t_countAllocations = false;
        // The length is streamed so that a failure names the case.
        EXPECT_EQ(t_allocationCount, 0u) << length;
    }
#else
    // Reported as skipped rather than passed, since no count can be taken here.
    GTEST_SKIP() << "the sanitizer build keeps its own allocator";
#endif
}

TEST(ActivityNameTest, NamesOfEveryLengthReadBackAndCopiesAreIndependent)
{
    // A single stack buffer is lent as the block for every length that needs one.
    char block[ActivityName::kBlockBytes];
    // The lengths are empty, the inline limit, the first length needing a block, the block limit,
    // one past it, and well past it.
    for(const size_t length : {size_t(0), ActivityName::kInlineBytes, ActivityName::kInlineBytes + 1,
                               ActivityName::kBlockBytes, ActivityName::kBlockBytes + 1, size_t(5000)})
    {
        std::string text(length, 'a');
        for(size_t i = 0; i < length; ++i)
        {
            // Cycling letters make a misplaced or truncated byte show up as a mismatch, which a
            // uniform fill would hide.
            text[i] = char('a' + i % 26);
        }
        ActivityName name;
        name.Assign(text, ActivityName::NeedsBlock(text) ? block : nullptr);
        EXPECT_EQ(name.View(), text) << length;
        ActivityName copy(name);
        // TakeBlock hands back the lent buffer, or null if none was lent, and leaves the name
        // empty.
        char* lent = name.TakeBlock();
        EXPECT_EQ(lent, ActivityName::NeedsBlock(text) ? block : nullptr) << length;
        EXPECT_TRUE(name.empty());
        // The copy owns its text: taking the block back from the original leaves it intact.
        std::memset(block, 'x', sizeof(block));
        EXPECT_EQ(copy.View(), text) << length;
    }
}

} // namespace
} // namespace orle
