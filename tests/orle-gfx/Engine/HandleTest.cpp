/*
 * Pins down Handle's shared use count. A default handle is empty yet holds a count of its own;
 * copies join and leave a shared count; moves carry a share across without changing the count and
 * leave the source empty; copying from several threads keeps the count exact. The VertexHandle and
 * StagingHandle tests check that their byte ranges and address travel with the shared count.
 */
#include "Engine/Handle.h"
#include "Engine/StagingHandle.h"
#include "Engine/VertexHandle.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

TEST(HandleTest, DefaultHandleIsEmptyWithItsOwnCountOfOne)
{
    const Handle handle;
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(handle.GetID(), 0u);
    // Even an empty handle counts itself, so its count is 1.
    EXPECT_EQ(handle.GetUseCount(), 1);
}

TEST(HandleTest, ManagerEntryAndCallerCopyGiveACountOfTwo)
{
    // The manager's creation protocol: build, keep a copy in the table, move the built handle to the caller.
    Handle built(7);
    const Handle tableEntry = built;
    const Handle caller = std::move(built);
    EXPECT_EQ(caller.GetID(), 7u);
    // The move hands over built's share, so only the table entry and the caller count: 2.
    EXPECT_EQ(tableEntry.GetUseCount(), 2);
    EXPECT_EQ(caller.GetUseCount(), 2);
}

TEST(HandleTest, MovedFromHandleIsEmptyAndItsDestructionLeavesTheCountAlone)
{
    const Handle entry(3);
    {
        Handle source = entry;
        Handle target = std::move(source);
        // The emptied source has a fresh count of 1, and destroying it at the end of the scope
        // does not lower entry's count.
        EXPECT_EQ(source.GetID(), 0u);
        EXPECT_EQ(source.GetUseCount(), 1);
        EXPECT_EQ(entry.GetUseCount(), 2);
    }
    EXPECT_EQ(entry.GetUseCount(), 1);
}

TEST(HandleTest, TwoCopiesDestroyedReturnTheCountToItsPreviousValue)
{
    const Handle entry(5);
    {
        const Handle first = entry;
        const Handle second = first;
        // entry plus two copies gives 3.
        EXPECT_EQ(entry.GetUseCount(), 3);
    }
    EXPECT_EQ(entry.GetUseCount(), 1);
}

TEST(HandleTest, CopyAssignmentLeavesTheOldCountAndJoinsTheNewOne)
{
    const Handle a(1);
    const Handle b(2);
    Handle holder = a;
    EXPECT_EQ(a.GetUseCount(), 2);
    // Assignment releases a's share, so a drops to 1, and joins b, which rises to 2.
    holder = b;
    EXPECT_EQ(a.GetUseCount(), 1);
    EXPECT_EQ(b.GetUseCount(), 2);
    EXPECT_EQ(holder.GetID(), 2u);
}

TEST(HandleTest, MoveAssignmentKeepsTheMovedCountAndEmptiesTheSource)
{
    const Handle a(1);
    const Handle b(2);
    Handle target = a;
    Handle source = b;
    // Target releases its share of a; source's share of b moves over, so b stays at 2.
    target = std::move(source);
    EXPECT_EQ(a.GetUseCount(), 1);
    EXPECT_EQ(b.GetUseCount(), 2);
    EXPECT_EQ(target.GetID(), 2u);
    EXPECT_FALSE(source.IsValid());
}

TEST(HandleTest, SelfCopyAssignmentLeavesTheCountUnchanged)
{
    Handle handle(9);
    const Handle other = handle;
    Handle& alias = handle;
    // Assignment through an alias is self-assignment, and the count must stay 2.
    handle = alias;
    EXPECT_EQ(handle.GetUseCount(), 2);
    EXPECT_EQ(handle.GetID(), 9u);
}

TEST(HandleTest, ResetEmptiesAResourceHandleAndIgnoresAnEmptyOne)
{
    const Handle entry(4);
    Handle copy = entry;
    // Reset releases the share, dropping entry back to 1.
    copy.Reset();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetUseCount(), 1);
    EXPECT_EQ(entry.GetUseCount(), 1);
    Handle empty;
    empty.Reset();
    EXPECT_EQ(empty.GetUseCount(), 1);
}

TEST(HandleTest, FailedFactoryResultCanBeCopiedAssignedAndDestroyed)
{
    const Handle failed;
    Handle copy = failed;
    // Empty handles share a count too: copying the default handle gives 2.
    EXPECT_EQ(failed.GetUseCount(), 2);
    copy = Handle();
    EXPECT_EQ(failed.GetUseCount(), 1);
    EXPECT_FALSE(copy.IsValid());
}

TEST(HandleTest, CopiesOnManyThreadsKeepTheCountExact)
{
    const Handle entry(11);
    std::vector<std::thread> threads;
    for(int thread = 0; thread < 4; ++thread)
    {
        threads.emplace_back(
            [&entry]
            {
                for(int i = 0; i < 10000; ++i)
                {
                    const Handle copy = entry;
                    static_cast<void>(copy);
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    // Four threads each make and drop 10000 copies; once all are joined the count must be back at
    // 1.
    EXPECT_EQ(entry.GetUseCount(), 1);
}

TEST(VertexHandleTest, TheVertexRangeTravelsWithCopiesMovesAndAssignments)
{
    const VertexHandle buffer(6, 0);
    VertexHandle range = buffer;
    range.SetByteOffset(240);
    range.SetByteSize(480);
    const VertexHandle copy = range;
    EXPECT_EQ(copy.GetByteOffset(), 240u);
    EXPECT_EQ(copy.GetByteSize(), 480u);
    // buffer, range and copy share one count: 3.
    EXPECT_EQ(buffer.GetUseCount(), 3);

    VertexHandle moved = std::move(range);
    EXPECT_EQ(moved.GetByteOffset(), 240u);
    EXPECT_EQ(moved.GetByteSize(), 480u);
    // A move transfers range's share, so the count stays 3.
    EXPECT_EQ(buffer.GetUseCount(), 3);
    VertexHandle assigned;
    assigned = moved;
    EXPECT_EQ(assigned.GetByteSize(), 480u);
    // Copy assignment adds a share: 4.
    EXPECT_EQ(buffer.GetUseCount(), 4);

    const VertexHandle empty;
    EXPECT_EQ(empty.GetByteOffset(), 0u);
    EXPECT_EQ(empty.GetByteSize(), 0u);
    EXPECT_FALSE(empty.IsValid());
}

TEST(StagingHandleTest, TakingOverATemporaryKeepsTheCountAndCoversTheWholeBuffer)
{
    Handle entry(9);
    Handle temporary = entry; // the pool's table copy and the handle it built
    EXPECT_EQ(entry.GetUseCount(), 2);
    char memory[16] = {};
    const StagingHandle handle(std::move(temporary), 16, memory);
    // Moving the temporary in keeps the count at 2: entry plus the staging handle.
    EXPECT_EQ(entry.GetUseCount(), 2);
    EXPECT_FALSE(temporary.IsValid());
    EXPECT_EQ(handle.GetID(), 9u);
    EXPECT_EQ(handle.GetByteSize(), 16u);
    EXPECT_EQ(handle.GetAddress(), memory);
    // Only the size and address are given, so offset, row length and image height stay 0, covering
    // the whole buffer.
    EXPECT_EQ(handle.GetByteOffset(), 0u);
    EXPECT_EQ(handle.GetRowLength(), 0u);
    EXPECT_EQ(handle.GetImageHeight(), 0u);
}

} // namespace
} // namespace orle
