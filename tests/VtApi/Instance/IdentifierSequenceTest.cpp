/*
 * Tests a pool of 16-bit identifiers that are handed out in ascending order. The pool wraps around
 * and skips identifiers still in use and the failure value kInvalid. It reports kInvalid once
 * every other value is taken, and ignores stray or repeated releases. Concurrent acquires and
 * releases must never give one identifier to two holders.
 */
#include "Instance/IdentifierSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

TEST(IdentifierSequenceTest, IdentifiersAscendFromZero)
{
    IdentifierSequence ids;
    for(uint16_t expected = 0; expected < 5; ++expected)
    {
        EXPECT_EQ(ids.Acquire(), expected);
    }
    EXPECT_EQ(ids.GetInUseCount(), 5u);
}

TEST(IdentifierSequenceTest, ReleasedIdentifierReturnsOnlyAfterTheRestOfTheRound)
{
    IdentifierSequence ids;
    const uint16_t first = ids.Acquire();
    ids.Release(first);
    EXPECT_FALSE(ids.IsInUse(first));
    // The released 0 is not reused at once; the search goes on from where it stopped, so 1 comes
    // next.
    EXPECT_EQ(ids.Acquire(), 1);
}

TEST(IdentifierSequenceTest, WrappingSkipsTheFailureValueAndIdentifiersInUse)
{
    IdentifierSequence ids;
    std::vector<uint16_t> kept;
    // Keep 0, 1 and 5 in use; hand out and give back everything else up to the end of the range.
    for(uint32_t i = 0; i < IdentifierSequence::kCapacity; ++i)
    {
        const uint16_t id = ids.Acquire();
        ASSERT_EQ(id, uint16_t(i));
        if(id == 0 || id == 1 || id == 5)
        {
            kept.push_back(id);
        }
        else
        {
            ids.Release(id);
        }
    }
    // kInvalid is never handed out, so it is never in use.
    EXPECT_FALSE(ids.IsInUse(IdentifierSequence::kInvalid));
    // After 0xFFFE comes 0, not 0xFFFF; 0 and 1 are in use.
    EXPECT_EQ(ids.Acquire(), 2);
    EXPECT_EQ(ids.Acquire(), 3);
    EXPECT_EQ(ids.Acquire(), 4);
    EXPECT_EQ(ids.Acquire(), 6);
}

TEST(IdentifierSequenceTest, FullSequenceReportsTheFailureValueUntilOneIsReleased)
{
    IdentifierSequence ids;
    for(uint32_t i = 0; i < IdentifierSequence::kCapacity; ++i)
    {
        ASSERT_NE(ids.Acquire(), IdentifierSequence::kInvalid);
    }
    EXPECT_EQ(ids.GetInUseCount(), IdentifierSequence::kCapacity);
    // Repeated failures change nothing; after releasing 300, that is the only value left to hand
    // out.
    EXPECT_EQ(ids.Acquire(), IdentifierSequence::kInvalid);
    EXPECT_EQ(ids.Acquire(), IdentifierSequence::kInvalid);
    ids.Release(300);
    EXPECT_EQ(ids.Acquire(), 300);
    EXPECT_EQ(ids.Acquire(), IdentifierSequence::kInvalid);
}

TEST(IdentifierSequenceTest, StrayReleasesChangeNothing)
{
    IdentifierSequence ids;
    const uint16_t id = ids.Acquire();
    // Releasing kInvalid or 77, which was never acquired, is ignored, and a second release of the
    // same id counts only once.
    ids.Release(IdentifierSequence::kInvalid);
    ids.Release(77);
    EXPECT_EQ(ids.GetInUseCount(), 1u);
    ids.Release(id);
    ids.Release(id);
    EXPECT_EQ(ids.GetInUseCount(), 0u);
}

TEST(IdentifierSequenceTest, ThreadsAcquiringAtOnceNeverShareAnIdentifier)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 4000;
    IdentifierSequence ids;
    std::vector<std::vector<uint16_t>> acquired(kThreads);
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&ids, &mine = acquired[size_t(t)]]
            {
                for(int i = 0; i < kPerThread; ++i)
                {
                    // Only identifiers not given back stay in the list, so after the join each
                    // held identifier must appear exactly once.
                    mine.push_back(ids.Acquire());
                    // Give every other one back, so releases race with acquisitions.
                    if(i % 2 == 1)
                    {
                        ids.Release(mine.back());
                        mine.pop_back();
                    }
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    std::set<uint16_t> unique;
    for(const std::vector<uint16_t>& mine : acquired)
    {
        for(uint16_t id : mine)
        {
            EXPECT_NE(id, IdentifierSequence::kInvalid);
            EXPECT_TRUE(unique.insert(id).second) << id;
        }
    }
    // The in-use count matching the held identifiers shows that no release was lost or counted
    // twice.
    EXPECT_EQ(ids.GetInUseCount(), unique.size());
}

} // namespace
} // namespace orle
