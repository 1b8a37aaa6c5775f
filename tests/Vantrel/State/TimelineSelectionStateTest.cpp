/*
 * Tests the selection table alone, with no store or snapshot. FindOrAddEntry keys rows by the
 * exact bytes of a name and appends new names in first-seen order. Each row's flow set keeps one
 * copy of each record and orders the records by start time. The averages divide a total by its
 * occurrences. Sort reorders the rows by one key in either direction.
 */
#include "State/TimelineSelectionState.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orle::state_test
{
namespace
{

using Entry = TimelineSelectionState::Entry;
using SortKey = TimelineSelectionState::SortKey;

// Collects the row names in their current order, so a test can check which rows exist and also
// their order.
std::vector<std::string> GetNames(const TimelineSelectionState& state)
{
    std::vector<std::string> names;
    for(const Entry& row : state.rows)
    {
        names.push_back(row.name);
    }
    return names;
}

TEST(TimelineSelectionStateTest, AFreshStateHasNoRowsAndAnEmptyRange)
{
    const TimelineSelectionState state;
    EXPECT_TRUE(state.rows.empty());
    EXPECT_EQ(state.start, 0);
    EXPECT_EQ(state.end, 0);
    EXPECT_EQ(state.top, 0);
    EXPECT_EQ(state.bottom, 0);
}

// The first lookup of a name appends a row with zeroed totals and no flows; setting its
// occurrences to 3 marks it, so later lookups can show whether they returned this same row.
TEST(TimelineSelectionStateTest, FindOrAddEntryReturnsTheRowWithTheSameBytesOrAppendsAFreshOne)
{
    TimelineSelectionState state;
    Entry& update = state.FindOrAddEntry("Update");
    EXPECT_EQ(update.name, "Update");
    EXPECT_EQ(update.totalWallTime, 0);
    EXPECT_EQ(update.totalSelfTime, 0);
    EXPECT_EQ(update.occurrences, 0u);
    EXPECT_TRUE(update.flows.empty());
    update.occurrences = 3;

    // The name is given by its start and length, not by a terminator.
    const std::string text = "RenderPass";
    // The view covers only the first six bytes of "RenderPass"; the lookup at 369 finds the row as
    // "Render".
    state.FindOrAddEntry(std::string_view(text).substr(0, 6)).occurrences = 1;
    EXPECT_EQ(state.FindOrAddEntry("Update").occurrences, 3u);
    EXPECT_EQ(state.FindOrAddEntry("Render").occurrences, 1u);
    // Names that differ only in case are different rows.
    EXPECT_EQ(state.FindOrAddEntry("update").occurrences, 0u);

    // Lookups of names already present add nothing, so the list holds the three distinct names in
    // the order they were first added.
    EXPECT_EQ(GetNames(state), (std::vector<std::string>{"Update", "Render", "update"}));
}

// "late" is inserted before "early", yet begin() must be "early", so the set is ordered by start
// time and not by insertion order.
TEST(TimelineSelectionStateTest, ARowKeepsEachFlowOnceOrderedByTime)
{
    const FlowRecord late = MakeFlow(900, 1, 0, 1'000, 2, 0);
    const FlowRecord early = MakeFlow(100, 1, 0, 1'000, 2, 0);
    // Each of these differs from early in one field only.
    const std::vector<FlowRecord> neighbours = {
        MakeFlow(100, 1, 0, 1'001, 2, 0), MakeFlow(100, 3, 0, 1'000, 2, 0), MakeFlow(100, 1, 4, 1'000, 2, 0),
        MakeFlow(100, 1, 0, 1'000, 5, 0), MakeFlow(100, 1, 0, 1'000, 2, 6),
    };

    Entry row;
    row.flows.insert(late);
    row.flows.insert(early);
    row.flows.insert(late);
    for(const FlowRecord& flow : neighbours)
    {
        row.flows.insert(flow);
        row.flows.insert(flow);
    }

    // Two distinct flows plus five neighbours, each inserted twice, must leave seven records: an
    // equal record adds nothing, while a difference in a single field always makes a new element.
    ASSERT_EQ(row.flows.size(), 2 + neighbours.size());
    // Copied out first: the packed record's fields do not bind to references.
    const int64_t firstStart = row.flows.begin()->start;
    const int64_t lastStart = row.flows.rbegin()->start;
    EXPECT_EQ(firstStart, 100);
    EXPECT_EQ(lastStart, 900);
    EXPECT_EQ(row.flows.count(early), 1u);
    for(const FlowRecord& flow : neighbours)
    {
        EXPECT_EQ(row.flows.count(flow), 1u);
    }
}

TEST(TimelineSelectionStateTest, ARowFindsItsFlowsByTheRecordsValueNotTheirReservedBytes)
{
    const FlowRecord kept = MakeFlow(100, 1, 0, 1'000, 2, 0);
    Entry row;
    row.flows.insert(kept);

    // A copy from another block, whose reserved bytes hold whatever the file held: the same flow.
    FlowRecord copy = kept;
    // Only the reserved bytes change, so SameFlow and HasFlow must compare the six fields that
    // MakeFlow sets and ignore these bytes.
    copy.reserved0 = 0xAB;
    copy.reserved1 = 0xCD;
    EXPECT_TRUE(Entry::SameFlow(kept, copy));
    EXPECT_TRUE(row.HasFlow(copy));

    // Each of these differs from kept in one field only.
    const std::vector<FlowRecord> others = {
        MakeFlow(101, 1, 0, 1'000, 2, 0), MakeFlow(100, 3, 0, 1'000, 2, 0), MakeFlow(100, 1, 4, 1'000, 2, 0),
        MakeFlow(100, 1, 0, 1'001, 2, 0), MakeFlow(100, 1, 0, 1'000, 5, 0), MakeFlow(100, 1, 0, 1'000, 2, 6),
    };
    // Each record in "others" changes exactly one of the six fields, so both checks must report a
    // different flow every time.
    for(const FlowRecord& other : others)
    {
        EXPECT_FALSE(Entry::SameFlow(kept, other));
        EXPECT_FALSE(row.HasFlow(other));
    }
}

// 1'000 / 3 gives 333; -1'000 / 3 gives -333, not -334, because the result truncates toward zero.
// Zero occurrences give 0 rather than a division by zero. At the int64 limits the result comes
// back as the limit itself.
TEST(TimelineSelectionStateTest, AveragesDivideInSinglePrecisionAndTruncateTowardZero)
{
    struct Case
    {
        int64_t total;
        uint64_t occurrences;
        int64_t expected;
    };
    const Case cases[] = {
        {1'000, 3, 333},
        {-1'000, 3, -333},
        {1'000, 0, 0},
        // 2^24 + 1 has no single-precision value of its own.
        {16'777'217, 1, 16'777'216},
        {std::numeric_limits<int64_t>::max(), 1, std::numeric_limits<int64_t>::max()},
        {std::numeric_limits<int64_t>::min(), 1, std::numeric_limits<int64_t>::min()},
    };
    for(const Case& entry : cases)
    {
        Entry row;
        row.totalWallTime = entry.total;
        row.totalSelfTime = entry.total;
        row.occurrences = entry.occurrences;
        EXPECT_EQ(row.GetAverageWallTime(), entry.expected) << entry.total << " / " << entry.occurrences;
        EXPECT_EQ(row.GetAverageSelfTime(), entry.expected) << entry.total << " / " << entry.occurrences;
    }
}

// Forwards order puts names from A to Z, ignoring case, with numbers compared by value, so "Item2"
// comes before "item10" because 2 < 10. For every numeric key, forwards puts the largest first.
// For example, average self time runs alpha 60, item10 45, Item2 20, Beta 2.
TEST(TimelineSelectionStateTest, SortOrdersTheRowsByEachKeyInBothDirections)
{
    // name, total wall, total self, occurrences; every key gives another order. Averages: wall 200, 30, 100, 120;
    // self 45, 20, 60, 2.
    struct Row
    {
        const char* name;
        int64_t wall;
        int64_t self;
        uint64_t occurrences;
    };
    const Row rows[] = {
        {"item10", 400, 90, 2},
        {"Item2", 300, 200, 10},
        {"alpha", 100, 60, 1},
        {"Beta", 600, 10, 5},
    };
    struct Case
    {
        SortKey key;
        std::vector<std::string> forwards;
    };
    const Case cases[] = {
        {SortKey::Name, {"alpha", "Beta", "Item2", "item10"}},
        {SortKey::TotalWallTime, {"Beta", "item10", "Item2", "alpha"}},
        {SortKey::TotalSelfTime, {"Item2", "item10", "alpha", "Beta"}},
        {SortKey::Occurrences, {"Item2", "Beta", "item10", "alpha"}},
        {SortKey::AverageWallTime, {"item10", "Beta", "alpha", "Item2"}},
        {SortKey::AverageSelfTime, {"alpha", "item10", "Item2", "Beta"}},
    };
    for(const Case& entry : cases)
    {
        TimelineSelectionState state;
        for(const Row& row : rows)
        {
            Entry& added = state.FindOrAddEntry(row.name);
            added.totalWallTime = row.wall;
            added.totalSelfTime = row.self;
            added.occurrences = row.occurrences;
        }

        state.Sort(entry.key, true);
        EXPECT_EQ(GetNames(state), entry.forwards) << "forwards by key " << int(entry.key);

        state.Sort(entry.key, false);
        // No two rows tie on any key, so the backwards order must be the exact reverse of the
        // forwards order.
        const std::vector<std::string> backwards(entry.forwards.rbegin(), entry.forwards.rend());
        EXPECT_EQ(GetNames(state), backwards) << "backwards by key " << int(entry.key);
    }
}

TEST(TimelineSelectionStateTest, OccurrencesSortAsUnsignedNumbers)
{
    TimelineSelectionState state;
    state.FindOrAddEntry("Few").occurrences = 1;
    // 2^63 is the largest count here only when compared as unsigned; read as a signed number it
    // would be negative and sort last.
    state.FindOrAddEntry("Many").occurrences = uint64_t(1) << 63;
    state.Sort(SortKey::Occurrences, true);
    EXPECT_EQ(GetNames(state), (std::vector<std::string>{"Many", "Few"}));
}

TEST(TimelineSelectionStateTest, AnUnknownSortKeyLeavesTheRowsAsTheyAre)
{
    TimelineSelectionState state;
    state.FindOrAddEntry("b").totalSelfTime = 1;
    state.FindOrAddEntry("a").totalSelfTime = 2;
    // With a key the sort does not handle, the rows stay in insertion order "b", "a", even though
    // their self times would put "a" first.
    state.Sort(SortKey(6), true);
    EXPECT_EQ(GetNames(state), (std::vector<std::string>{"b", "a"}));
}

} // namespace
} // namespace orle::state_test
