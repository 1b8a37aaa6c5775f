#include "State/ActionTimelineSelect.h"
#include "State/StateSnapshot.h"
#include "StateStoreSupport.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace orle::state_test
{
namespace
{

constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kMicrosecond = 1'000;
constexpr int64_t kSecond = 1'000'000'000;
// With the default theme a lane is 24 pixels, so a 144-pixel row shows depths 0 to 5, depth 0 at [120, 144).
constexpr int32_t kRowHeight = 144;

// The numbers of one selection row.
struct RowSummary
{
    std::string name;
    int64_t wall = 0;
    int64_t self = 0;
    uint64_t occurrences = 0;

    bool operator==(const RowSummary& other) const = default;
    friend void PrintTo(const RowSummary& row, std::ostream* stream)
    {
        *stream << row.name << "(wall " << row.wall << ", self " << row.self << ", x" << row.occurrences << ")";
    }
};

std::vector<RowSummary> Summarise(const TimelineSelectionState& selection)
{
    std::vector<RowSummary> rows;
    for(const TimelineSelectionState::Entry& entry : selection.rows)
    {
        rows.push_back({entry.name, entry.totalWallTime, entry.totalSelfTime, entry.occurrences});
    }
    return rows;
}

// The rows by name, for selections whose order among equal self times is not defined.
std::vector<RowSummary> SummariseByName(const TimelineSelectionState& selection)
{
    std::vector<RowSummary> rows = Summarise(selection);
    std::sort(rows.begin(), rows.end(), [](const RowSummary& a, const RowSummary& b) { return a.name < b.name; });
    return rows;
}

void AddFlow(ProfilerData& store, const FlowRecord& flow)
{
    store.AddFlow(flow.sourceChannel, flow.start, flow.sourceDepth, flow.targetChannel, flow.end, flow.targetDepth);
}

const TimelineSelectionState::Entry* FindEntry(const TimelineSelectionState& selection, std::string_view name)
{
    for(const TimelineSelectionState::Entry& entry : selection.rows)
    {
        if(entry.name == name)
        {
            return &entry;
        }
    }
    return nullptr;
}

class TimelineSelectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_store.IsValid());
        // An earlier selection, which the copy published before each action must keep.
        TimelineSelectionState& earlier = *m_snapshot.timelineSelection;
        earlier.FindOrAddEntry("Earlier").occurrences = 1;
        earlier.start = 1;
        earlier.end = 2;
        earlier.top = 3;
        earlier.bottom = 4;
    }

    // Shows these metric rows, top to bottom (the working snapshot is their sole holder).
    void ShowRows(std::vector<Metric> rows) { m_snapshot.session->metrics->rows = std::move(rows); }

    // Writes the queued activities and gives the snapshot a reader of the channels over the first seconds.
    void Publish(std::vector<uint16_t> channelIds)
    {
        m_store.WriteQueued();
        m_snapshot.reader = m_store.Read(std::move(channelIds), {0, 4 * kSecond});
    }

    // Applies a selection to the working snapshot and checks that a copy published before it still holds the
    // selection it had.
    const TimelineSelectionState& Select(int64_t start, int64_t end, int32_t top, int32_t bottom)
    {
        const StateSnapshot published = m_snapshot;
        const TimelineSelectionState before = *published.timelineSelection;
        ActionTimelineSelect action(start, end, top, bottom);
        EXPECT_TRUE(action.Apply(m_snapshot));

        EXPECT_NE(m_snapshot.timelineSelection, published.timelineSelection);
        const TimelineSelectionState& kept = *published.timelineSelection;
        EXPECT_EQ(Summarise(kept), Summarise(before));
        EXPECT_EQ(kept.start, before.start);
        EXPECT_EQ(kept.end, before.end);
        EXPECT_EQ(kept.top, before.top);
        EXPECT_EQ(kept.bottom, before.bottom);

        const TimelineSelectionState& selection = *m_snapshot.timelineSelection;
        EXPECT_EQ(selection.start, start);
        EXPECT_EQ(selection.end, end);
        EXPECT_EQ(selection.top, top);
        EXPECT_EQ(selection.bottom, bottom);
        return selection;
    }

    StateStore m_store;
    StateSnapshot m_snapshot;
};

TEST_F(TimelineSelectTest, AnActivityCountsItsWholeTimeAsWallTimeAndLessItsChildrenAsSelfTime)
{
    m_store.Activity(1, 0, 10 * kMillisecond, "Outer");
    m_store.Activity(1, 1 * kMillisecond, 4 * kMillisecond, "First");
    m_store.Activity(1, 5 * kMillisecond, 9 * kMillisecond, "Second");
    Publish({1});
    ShowRows({Metric::ForChannel(1, 1, kRowHeight)});

    const TimelineSelectionState& selection = Select(0, 10 * kMillisecond, 0, kRowHeight);
    EXPECT_EQ(SummariseByName(selection), (std::vector<RowSummary>{
                                              {"First", 3 * kMillisecond, 3 * kMillisecond, 1},
                                              {"Outer", 10 * kMillisecond, 3 * kMillisecond, 1},
                                              {"Second", 4 * kMillisecond, 4 * kMillisecond, 1},
                                          }));
}

TEST_F(TimelineSelectTest, RowsAreSortedBySelfTimeLargestFirstWithRepeatedNamesAddedUp)
{
    m_store.Get().AddRecurringActivity(0, "Tick", 0);
    m_store.Activity(1, 0, 2 * kMillisecond, "Short");
    m_store.Activity(1, 2 * kMillisecond, 7 * kMillisecond, "Long");
    m_store.RecurringActivity(1, 7 * kMillisecond, 10 * kMillisecond, 0);
    m_store.Activity(1, 10 * kMillisecond, 12 * kMillisecond, "Short");
    m_store.RecurringActivity(1, 12 * kMillisecond, 12 * kMillisecond + 500 * kMicrosecond, 7); // never declared
    Publish({1});
    ShowRows({Metric::ForChannel(1, 1, kRowHeight)});

    const TimelineSelectionState& selection = Select(0, 20 * kMillisecond, 0, kRowHeight);
    EXPECT_EQ(Summarise(selection), (std::vector<RowSummary>{
                                        {"Long", 5 * kMillisecond, 5 * kMillisecond, 1},
                                        {"Short", 4 * kMillisecond, 4 * kMillisecond, 2},
                                        {"Tick", 3 * kMillisecond, 3 * kMillisecond, 1},
                                        {"", 500 * kMicrosecond, 500 * kMicrosecond, 1},
                                    }));
}

TEST_F(TimelineSelectTest, ABoxOverTheRightHalfOfAnActivityCountsAllOfItAndFindsItsEarlierFlow)
{
    // The activity crosses a second, so it lies in the global block; its flow lies in the first second's block,
    // which the box itself does not reach.
    const int64_t start = kSecond - 100 * kMillisecond;
    const int64_t stop = kSecond + 100 * kMillisecond;
    const FlowRecord early = MakeFlow(start + 50 * kMillisecond, 1, 0, start + 60 * kMillisecond, 2, 0);
    m_store.Get().StartActivity(1, 1, start, "Crossing", 0);
    AddFlow(m_store.Get(), early);
    m_store.Get().StopActivity(1, 1, stop);
    Publish({1});
    ShowRows({Metric::ForChannel(1, 1, kRowHeight)});

    const TimelineSelectionState& selection =
        Select(kSecond + 50 * kMillisecond, kSecond + 500 * kMillisecond, kRowHeight - 10, kRowHeight);
    EXPECT_EQ(Summarise(selection), (std::vector<RowSummary>{{"Crossing", stop - start, stop - start, 1}}));
    ASSERT_EQ(selection.rows.size(), 1u);
    EXPECT_EQ(selection.rows[0].flows.size(), 1u);
    EXPECT_EQ(selection.rows[0].flows.count(early), 1u);
}

TEST_F(TimelineSelectTest, ARunningChildCountsForItsParentUpToTheDataEndButIsNotListed)
{
    // The parent stops while its child runs on; the parent's stop is the last time of the data.
    m_store.Activity(1, 0, 10 * kMillisecond, "Parent");
    m_store.Activity(1, 4 * kMillisecond, std::nullopt, "Child");
    Publish({1});
    ShowRows({Metric::ForChannel(1, 1, kRowHeight)});
    ASSERT_EQ(m_snapshot.reader.GetLatestTime(), 10 * kMillisecond);

    const TimelineSelectionState& selection = Select(0, 10 * kMillisecond, 0, kRowHeight);
    EXPECT_EQ(Summarise(selection), (std::vector<RowSummary>{{"Parent", 10 * kMillisecond, 4 * kMillisecond, 1}}));
}

TEST_F(TimelineSelectTest, FlowsJoinTheRowOfTheActivityTheyLeaveOrReachOnItsChannelAndDepth)
{
    // Work [10, 20) ms at depth 0 with Inner [12, 14) ms at depth 1, on channel 1.
    m_store.Activity(1, 10 * kMillisecond, 20 * kMillisecond, "Work");
    m_store.Activity(1, 12 * kMillisecond, 14 * kMillisecond, "Inner");
    struct Case
    {
        const char* what;
        FlowRecord flow;
        const char* row; // the row it joins, or null
    };
    const Case cases[] = {
        {"leaves Work", MakeFlow(15 * kMillisecond, 1, 0, 25 * kMillisecond, 2, 0), "Work"},
        {"reaches Work", MakeFlow(5 * kMillisecond, 2, 0, 11 * kMillisecond, 1, 0), "Work"},
        {"leaves at Work's start", MakeFlow(10 * kMillisecond, 1, 0, 30 * kMillisecond, 2, 3), "Work"},
        {"leaves Inner", MakeFlow(13 * kMillisecond, 1, 1, 16 * kMillisecond, 2, 0), "Inner"},
        {"leaves at Work's end", MakeFlow(20 * kMillisecond, 1, 0, 21 * kMillisecond, 2, 0), nullptr},
        {"leaves before Work", MakeFlow(9 * kMillisecond, 1, 0, 9 * kMillisecond + 1, 2, 0), nullptr},
        {"another depth in Work's time", MakeFlow(16 * kMillisecond, 1, 2, 17 * kMillisecond, 1, 3), nullptr},
        {"another channel in Work's time", MakeFlow(16 * kMillisecond, 3, 0, 17 * kMillisecond, 4, 0), nullptr},
    };
    m_store.WriteQueued();
    for(const Case& entry : cases)
    {
        AddFlow(m_store.Get(), entry.flow);
    }
    Publish({1});
    ShowRows({Metric::ForChannel(1, 1, kRowHeight)});

    const TimelineSelectionState& selection = Select(0, 40 * kMillisecond, 0, kRowHeight);
    ASSERT_EQ(selection.rows.size(), 2u);
    for(const Case& entry : cases)
    {
        for(const TimelineSelectionState::Entry& row : selection.rows)
        {
            const bool expected = entry.row != nullptr && row.name == entry.row;
            EXPECT_EQ(row.flows.count(entry.flow), expected ? 1u : 0u) << entry.what << " in " << row.name;
        }
    }
}

TEST_F(TimelineSelectTest, AnActivityAtTheDeepestStorableDepthIsCountedWithItsParent)
{
    // 256 nested activities: Level0 … Level255 (the deepest depth a record stores), each 1 us inside its parent.
    constexpr int kLevels = 256;
    for(int level = 0; level < kLevels; ++level)
    {
        m_store.Activity(1, level * kMicrosecond, (2 * kLevels - level) * kMicrosecond,
                         "Level" + std::to_string(level));
    }
    Publish({1});
    // A row tall enough for every lane; depth 255 is its top lane, [0, 24), depth 254 the next one.
    ShowRows({Metric::ForChannel(1, 1, kLevels * 24)});

    const TimelineSelectionState& selection = Select(0, kMillisecond, 0, 48);
    const int64_t deepest = 2 * kMicrosecond; // [255, 257) us
    EXPECT_EQ(SummariseByName(selection), (std::vector<RowSummary>{
                                              {"Level254", 4 * kMicrosecond, 4 * kMicrosecond - deepest, 1},
                                              {"Level255", deepest, deepest, 1},
                                          }));
}

TEST_F(TimelineSelectTest, OnlyTheLanesOfActivityRowsInsideTheBoxAreSelected)
{
    // Rows from the top: channel 1 [0, 144), counters [144, 288), channel 2 [288, 432), channel 3 [432, 576);
    // each channel has one activity at depth 0, the lane at its row's bottom.
    for(uint16_t channel = 1; channel <= 4; ++channel)
    {
        m_store.Activity(channel, kMillisecond, 2 * kMillisecond, "OnChannel" + std::to_string(channel));
    }
    Publish({1, 2, 3, 4});
    ShowRows({Metric::ForChannel(1, 1, kRowHeight), Metric::ForCounters(2, 9, kRowHeight),
              Metric::ForChannel(3, 2, kRowHeight), Metric::ForChannel(4, 3, kRowHeight)});

    struct Case
    {
        int32_t top;
        int32_t bottom;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, 144, {"OnChannel1"}},
        {0, 120, {}},   // row 1 without its depth-0 lane
        {144, 288, {}}, // the counters row alone
        {130, 409, {"OnChannel1", "OnChannel2"}},
        {410, 560, {"OnChannel2", "OnChannel3"}},
        {576, 900, {}}, // below the last row
    };
    for(const Case& entry : cases)
    {
        std::vector<std::string> names;
        for(const RowSummary& row : SummariseByName(Select(0, 10 * kMillisecond, entry.top, entry.bottom)))
        {
            names.push_back(row.name);
        }
        EXPECT_EQ(names, entry.names) << entry.top << " to " << entry.bottom;
    }
}

TEST_F(TimelineSelectTest, AnActivityTouchingTheBoxsStartIsSelectedAndOneStartingAtItsEndIsNot)
{
    m_store.Activity(1, 0, 5 * kMillisecond, "EndsAtStart");
    m_store.Activity(1, 5 * kMillisecond, 8 * kMillisecond, "Inside");
    m_store.Activity(1, 10 * kMillisecond, 12 * kMillisecond, "StartsAtEnd");
    Publish({1});
    ShowRows({Metric::ForChannel(1, 1, kRowHeight)});

    const TimelineSelectionState& selection = Select(5 * kMillisecond, 10 * kMillisecond, 0, kRowHeight);
    ASSERT_NE(FindEntry(selection, "EndsAtStart"), nullptr);
    ASSERT_NE(FindEntry(selection, "Inside"), nullptr);
    EXPECT_EQ(FindEntry(selection, "StartsAtEnd"), nullptr);
}

} // namespace
} // namespace orle::state_test
