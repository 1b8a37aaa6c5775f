/*
 * Tests the hot-path actions on snapshots read from a small StateStore: ActionHotPathSelect, which
 * turns a click at a time and y into a selected node with its children and stack, and PanHotPath
 * and ZoomHotPath, which move or resize the hot-path window and the metrics scroll. Each fixture
 * writes activities into the store, reads them into its snapshot, and applies each action while a
 * copy taken before is held, then checks that the copy kept its values. Selection cases trace a
 * click to a row, a level and a node of the tree that HotPath::Build lays out. Window cases check
 * clamping to the shown length, and the cases without a hot path or data check refusal.
 */
#include "Data/Store/HotPath.h"
#include "State/ActionHotPathSelect.h"
#include "State/MakeWritable.h"
#include "State/PanHotPath.h"
#include "State/StateSnapshot.h"
#include "State/ZoomHotPath.h"
#include "StateStoreSupport.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orle::state_test
{
namespace
{

// Times are in units where 1 ms is 1'000'000, so the 100'000 in the zoom cases is the 100 us
// minimum length.
constexpr int64_t kMillisecond = 1'000'000;
// A row of 144 pixels holds six levels of 24 pixels.
constexpr int32_t kRowHeight = 144;

using Window = std::pair<int64_t, int64_t>;

// Returned as a pair so that whole windows can be compared with EXPECT_EQ and printed on failure.
Window GetWindow(const StateSnapshot& snapshot)
{
    return {snapshot.hotPath->windowStart, snapshot.hotPath->windowEnd};
}

// A reader of a store that received nothing yet: its data range is empty (the start after the end).
ProfilerDataReader ReadEmptyStore()
{
    StateStore empty;
    EXPECT_TRUE(empty.IsValid());
    // If the store is not valid, the failed EXPECT is reported and a default reader is returned so
    // the test can go on.
    return empty.IsValid() ? empty.Read({1}, {0, kMillisecond}) : ProfilerDataReader();
}

// ---- ActionHotPathSelect ----

// One row of the hot-path selection; shares compared to within a few units in the last place.
struct ExpectedEntry
{
    std::string name;
    float shareOfTotal = 0.0f;
    float shareByChildren = 0.0f;
};

// The size is asserted first so the loop never indexes past either list; the ASSERT returns only
// from this helper. Child entries are given without shareByChildren, so they are expected to have
// 0 there.
void ExpectEntries(const std::vector<HotPathSelectionState::Entry>& actual, const std::vector<ExpectedEntry>& expected,
                   const char* list)
{
    ASSERT_EQ(actual.size(), expected.size()) << list;
    for(size_t index = 0; index < actual.size(); ++index)
    {
        EXPECT_EQ(actual[index].name, expected[index].name) << list << " " << index;
        EXPECT_FLOAT_EQ(actual[index].shareOfTotal, expected[index].shareOfTotal) << list << " " << index;
        EXPECT_FLOAT_EQ(actual[index].shareByChildren, expected[index].shareByChildren) << list << " " << index;
    }
}

class HotPathSelectTest : public ::testing::Test
{
protected:
    // Channel 1 over [0, 10) ms: Big [1, 7) with Part [1, 4) (holding Leaf [2, 3)) and Rest [5, 6); Small [8, 10).
    // Its tree lays the root's children out from 0 largest first: Big [0, 6), Small [6, 8); Big's children Part
    // [0, 3), Rest [3, 4); Part's child Leaf [0, 1). Channel 2 holds Other [0, 5). Channel 3 has no root.
    void SetUp() override
    {
        ASSERT_TRUE(m_store.IsValid());
        m_store.Activity(1, 1 * kMillisecond, 7 * kMillisecond, "Big");
        m_store.Activity(1, 1 * kMillisecond, 4 * kMillisecond, "Part");
        m_store.Activity(1, 2 * kMillisecond, 3 * kMillisecond, "Leaf");
        m_store.Activity(1, 5 * kMillisecond, 6 * kMillisecond, "Rest");
        m_store.Activity(1, 8 * kMillisecond, 10 * kMillisecond, "Small");
        m_store.Activity(2, 0, 5 * kMillisecond, "Other");
        // The queued activities are written before the read so that the reader sees them.
        m_store.WriteQueued();
        const std::vector<uint16_t> channels = {1, 2};
        m_snapshot.reader = m_store.Read(channels, {0, 10 * kMillisecond});
        // Built over the same range and channels as the reader; channel 3 is not in the list,
        // which is why it has no root.
        m_snapshot.hotPath->hotPath = HotPath::Build({0, 10 * kMillisecond}, m_snapshot.reader, channels);
        // Rows from the top: channel 1 [0, 144), counters [144, 288), channel 2 [288, 432), channel 3 [432, 576).
        m_snapshot.session->metrics->rows = {
            Metric::ForChannel(1, 1, kRowHeight), Metric::ForCounters(2, 5, kRowHeight),
            Metric::ForChannel(3, 2, kRowHeight), Metric::ForChannel(4, 3, kRowHeight)};
        // An earlier selection, which the copy published before each action must keep.
        m_snapshot.hotPathSelection->AddChild("Earlier", 0.5f);
        // 11 and 12 match no click used below, so the checks in Select show that the action wrote
        // the click's own time and y.
        m_snapshot.hotPathSelection->time = 11;
        m_snapshot.hotPathSelection->y = 12;
    }

    // Applies a selection and checks that the working selection carries the click while a copy published before
    // still holds the selection it had.
    bool Select(int64_t time, int32_t y)
    {
        const StateSnapshot published = m_snapshot;
        const HotPathSelectionState before = *published.hotPathSelection;
        ActionHotPathSelect action(time, y);
        const bool applied = action.Apply(m_snapshot);

        // The working snapshot must hold a new selection object, whether the action is applied or
        // refused; writing into the shared one would change the published copy.
        EXPECT_NE(m_snapshot.hotPathSelection, published.hotPathSelection);
        EXPECT_EQ(published.hotPathSelection->children, before.children);
        EXPECT_EQ(published.hotPathSelection->stack, before.stack);
        EXPECT_EQ(published.hotPathSelection->time, before.time);
        EXPECT_EQ(published.hotPathSelection->y, before.y);

        // The click is recorded even when the action is refused, as the refusal cases rely on.
        EXPECT_EQ(m_snapshot.hotPathSelection->time, time);
        EXPECT_EQ(m_snapshot.hotPathSelection->y, y);
        return applied;
    }

    StateStore m_store;
    StateSnapshot m_snapshot;
};

// Shares are measured against the channel's 10 ms: Big 6 ms is 0.6, and its children Part 3 ms and
// Rest 1 ms cover 4 of its 6 ms. The stack runs from the clicked node up to the root's child.
TEST_F(HotPathSelectTest, TheNodeUnderTheClickListsItsChildrenAndItsStackWithTheirSharesOfTheChannel)
{
    struct Case
    {
        const char* what;
        int64_t time;
        int32_t y;
        std::vector<ExpectedEntry> children;
        std::vector<ExpectedEntry> stack;
    };
    // Level = (row bottom - y) / 24: y 130 is level 0, y 100 level 1, y 80 level 2.
    const Case cases[] = {
        {"Big", 2 * kMillisecond, 130, {{"Part", 0.3f}, {"Rest", 0.1f}}, {{"Big", 0.6f, 4.0f / 6.0f}}},
        {"Big at its end", 6 * kMillisecond, 130, {{"Part", 0.3f}, {"Rest", 0.1f}}, {{"Big", 0.6f, 4.0f / 6.0f}}},
        {"Small", 7 * kMillisecond, 130, {}, {{"Small", 0.2f, 0.0f}}},
        {"Rest", 3 * kMillisecond + 1, 100, {}, {{"Rest", 0.1f, 0.0f}, {"Big", 0.6f, 4.0f / 6.0f}}},
        {"Leaf",
         kMillisecond / 2,
         80,
         {},
         {{"Leaf", 0.1f, 0.0f}, {"Part", 0.3f, 1.0f / 3.0f}, {"Big", 0.6f, 4.0f / 6.0f}}},
        {"Other on channel 2", kMillisecond, 431, {}, {{"Other", 0.5f, 0.0f}}},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        EXPECT_TRUE(Select(entry.time, entry.y));
        ExpectEntries(m_snapshot.hotPathSelection->children, entry.children, "children");
        ExpectEntries(m_snapshot.hotPathSelection->stack, entry.stack, "stack");
    }
}

TEST_F(HotPathSelectTest, AClickWhereTheTreeHasNoNodeIsAcceptedWithAnEmptySelection)
{
    struct Case
    {
        const char* what;
        int64_t time;
        int32_t y;
    };
    // y 10 is level (144 - 10) / 24 = 5, deeper than any node; Small has no children at level 1;
    // the tree ends at 8 ms, before 9 ms.
    const Case cases[] = {
        {"below the deepest level", 2 * kMillisecond, 10},
        {"below Small's level 1", 7 * kMillisecond, 100},
        {"after the last node", 9 * kMillisecond, 130},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        EXPECT_TRUE(Select(entry.time, entry.y));
        EXPECT_TRUE(m_snapshot.hotPathSelection->IsEmpty());
    }
}

TEST_F(HotPathSelectTest, AClickOutsideAChannelRowWithARootIsRefusedAfterClearingTheSelection)
{
    struct Case
    {
        const char* what;
        int32_t y;
    };
    // A click on a row's top edge or on the edge between rows is refused, as is one on a counters
    // row. Channel 3 at y 500 is refused because it has no root, and y 600 because it lies below
    // the last row. The earlier selection is still cleared each time.
    const Case cases[] = {
        {"on the first row's top edge", 0},          {"on the edge between two rows", 144}, {"on a counters row", 200},
        {"on the edge below the counters row", 288}, {"on a channel without a root", 500},  {"below the last row", 600},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        EXPECT_FALSE(Select(2 * kMillisecond, entry.y));
        EXPECT_TRUE(m_snapshot.hotPathSelection->IsEmpty());
    }
}

TEST_F(HotPathSelectTest, WithoutAHotPathOrWithoutDataTheClickIsKeptAndTheActionRefused)
{
    // Each case starts from this copy so that the second case does not inherit the first one's
    // removal.
    const StateSnapshot prepared = m_snapshot;
    struct Case
    {
        const char* what;
        void (*remove)(StateSnapshot& snapshot);
    };
    const Case cases[] = {
        {"no hot path",
         [](StateSnapshot& snapshot)
         {
             // m_snapshot shares its hot-path state with prepared, so the change goes through
             // MakeWritable and prepared keeps its hot path for the next case.
             MakeWritable(snapshot.hotPath)->hotPath = nullptr;
         }},
        {"no data",
         [](StateSnapshot& snapshot)
         {
             snapshot.reader = ReadEmptyStore();
         }},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        m_snapshot = prepared;
        entry.remove(m_snapshot);
        EXPECT_FALSE(Select(2 * kMillisecond, 130));
        EXPECT_TRUE(m_snapshot.hotPathSelection->IsEmpty());
    }
}

// ---- PanHotPath and ZoomHotPath ----

// The data covers [0, 100] ms; the live timeline's 10 s span clipped into it gives the hot path a shown length of
// 100 ms.
class HotPathWindowTest : public ::testing::Test
{
protected:
    // The data covers exactly this length, so the live 10 s span clipped to it shows 100 ms.
    static constexpr int64_t kShownLength = 100 * kMillisecond;

    void SetUp() override
    {
        ASSERT_TRUE(m_store.IsValid());
        m_store.Activity(1, 0, kShownLength, "Frame");
        m_store.WriteQueued();
        m_snapshot.reader = m_store.Read({1}, {0, kShownLength});
        // Three rows of 144 pixels below a 24-pixel time bar in a 224-pixel timeline: the list scrolls 232 pixels.
        *m_snapshot.session->metrics = MakeMetrics({kRowHeight, kRowHeight, kRowHeight}, 224, 10);
    }

    // Applies the action and checks that a copy published before it kept the window and the scroll offset.
    bool ApplyKeepingPublished(Action& action)
    {
        // The copy is taken before Apply, so any change the action wrote through a shared
        // sub-state would show in it.
        const StateSnapshot published = m_snapshot;
        const Window window = GetWindow(published);
        const int32_t scroll = published.session->metrics->scroll;
        const bool applied = action.Apply(m_snapshot);
        EXPECT_EQ(GetWindow(published), window);
        EXPECT_EQ(published.session->metrics->scroll, scroll);
        return applied;
    }

    void SetWindow(Window window)
    {
        // Written directly: no copy of the snapshot exists yet at this point in each case.
        m_snapshot.hotPath->windowStart = window.first;
        m_snapshot.hotPath->windowEnd = window.second;
    }

    StateStore m_store;
    StateSnapshot m_snapshot;
};

TEST_F(HotPathWindowTest, PanningKeepsTheWindowsLengthInsideTheShownLengthAndClampsTheScroll)
{
    constexpr int64_t ms = kMillisecond;
    struct Case
    {
        const char* what;
        Window window;
        int64_t requestedEnd;
        int32_t scroll;
        Window expected;
        int32_t expectedScroll;
    };
    // The window keeps its 20 ms length and ends at the requested end, clamped to [20, 100] ms.
    // The scroll is clamped to [0, 232], where 232 = 3 * 144 + 24 - 224: 500 becomes 232 and -5
    // becomes 0. An end of the smallest int64_t must clamp without overflow to [0, 20] ms. A 150
    // ms window is cut to the shown 100 ms.
    const Case cases[] = {
        {"inside", {10 * ms, 30 * ms}, 50 * ms, 100, {30 * ms, 50 * ms}, 100},
        {"at the end", {10 * ms, 30 * ms}, 100 * ms, 0, {80 * ms, 100 * ms}, 0},
        {"past the end", {10 * ms, 30 * ms}, 150 * ms, 500, {80 * ms, 100 * ms}, 232},
        {"before the start", {10 * ms, 30 * ms}, 5 * ms, -5, {0, 20 * ms}, 0},
        {"far before the start", {10 * ms, 30 * ms}, std::numeric_limits<int64_t>::min(), 232, {0, 20 * ms}, 232},
        {"longer than the shown length", {0, 150 * ms}, 120 * ms, 10, {0, 100 * ms}, 10},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        SetWindow(entry.window);
        PanHotPath action(entry.requestedEnd, entry.scroll);
        EXPECT_TRUE(ApplyKeepingPublished(action));
        EXPECT_EQ(GetWindow(m_snapshot), entry.expected);
        EXPECT_EQ(m_snapshot.session->metrics->scroll, entry.expectedScroll);
    }
}

TEST_F(HotPathWindowTest, APausedTimelineShortensTheLengthThatPanningStaysIn)
{
    // Paused at 60 ms with a 20 ms span: the hot path covers [40, 60] ms, 20 ms long.
    m_snapshot.timeline->paused = true;
    m_snapshot.timeline->endTime = 60 * kMillisecond;
    m_snapshot.timeline->span = 20 * kMillisecond;
    SetWindow({0, 10 * kMillisecond});
    // The 10 ms window's requested end of 50 ms is clamped to the shown length of 20 ms, giving
    // [10, 20] ms.
    PanHotPath action(50 * kMillisecond, 10);
    EXPECT_TRUE(ApplyKeepingPublished(action));
    EXPECT_EQ(GetWindow(m_snapshot), (Window{10 * kMillisecond, 20 * kMillisecond}));
}

TEST_F(HotPathWindowTest, ZoomingSetsTheWindowsLengthAroundItsAnchorInsideTheShownLength)
{
    constexpr int64_t ms = kMillisecond;
    struct Case
    {
        const char* what;
        Window window;
        ZoomHotPath::Amount amount;
        std::optional<float> anchor;
        Window expected;
    };
    // Without an anchor the end stays fixed; anchor 0.5 keeps the middle and 0 keeps the start.
    // Doubling [20, 60] at its end asks for [-20, 60], which is moved to [0, 80]. Doubling [70,
    // 100] at its start asks for [70, 130], moved to [40, 100]. Lengths below 100 us are raised to
    // it, and lengths above the shown 100 ms are cut to it.
    const Case cases[] = {
        {"halved at its end", {20 * ms, 60 * ms}, 0.5f, std::nullopt, {40 * ms, 60 * ms}},
        {"halved around its middle", {20 * ms, 60 * ms}, 0.5f, 0.5f, {30 * ms, 50 * ms}},
        {"quartered at its start", {20 * ms, 60 * ms}, 0.25f, 0.0f, {20 * ms, 30 * ms}},
        {"not shorter than 100 us", {20 * ms, 60 * ms}, 0.001f, std::nullopt, {60 * ms - 100'000, 60 * ms}},
        {"doubled past the start", {20 * ms, 60 * ms}, 2.0f, 1.0f, {0, 80 * ms}},
        {"doubled past the end", {70 * ms, 100 * ms}, 2.0f, 0.0f, {40 * ms, 100 * ms}},
        {"to an absolute length", {20 * ms, 60 * ms}, int64_t{30 * ms}, std::nullopt, {30 * ms, 60 * ms}},
        {"absolute, longer than shown", {20 * ms, 60 * ms}, int64_t{500 * ms}, std::nullopt, {0, 100 * ms}},
        {"empty: the default 10 s", {20 * ms, 60 * ms}, std::monostate{}, std::nullopt, {0, 100 * ms}},
        {"a huge factor", {20 * ms, 60 * ms}, 1e30f, 0.5f, {0, 100 * ms}},
        {"a window without length", {50 * ms, 50 * ms}, 0.5f, 0.5f, {50 * ms - 100'000, 50 * ms}},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        SetWindow(entry.window);
        ZoomHotPath action(entry.amount, entry.anchor);
        EXPECT_TRUE(ApplyKeepingPublished(action));
        EXPECT_EQ(GetWindow(m_snapshot), entry.expected);
    }
}

TEST_F(HotPathWindowTest, AZoomWithoutAUsableAmountOrWithoutDataChangesNothing)
{
    struct Case
    {
        const char* what;
        ZoomHotPath::Amount amount;
        bool withData;
    };
    const Case cases[] = {
        {"an absolute length of 0", int64_t{0}, true},
        {"a negative absolute length", int64_t{-5}, true},
        {"a factor that is not a number", std::numeric_limits<float>::quiet_NaN(), true},
        {"an infinite factor", std::numeric_limits<float>::infinity(), true},
        {"a negative infinite factor", -std::numeric_limits<float>::infinity(), true},
        {"no data", 0.5f, false},
    };
    // Every case starts from the same window, and the no-data case runs last, so its empty reader
    // does not reach the others.
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        if(!entry.withData)
        {
            m_snapshot.reader = ReadEmptyStore();
        }
        SetWindow({20 * kMillisecond, 60 * kMillisecond});
        const HotPathState* const before = m_snapshot.hotPath.get();
        ZoomHotPath action(entry.amount, 0.5f);
        EXPECT_FALSE(ApplyKeepingPublished(action));
        // The hot-path object itself must be unchanged: a refused zoom makes no needless copy.
        EXPECT_EQ(m_snapshot.hotPath.get(), before);
        EXPECT_EQ(GetWindow(m_snapshot), (Window{20 * kMillisecond, 60 * kMillisecond}));
    }
}

TEST_F(HotPathWindowTest, PanningWithoutDataChangesNothing)
{
    m_snapshot.reader = ReadEmptyStore();
    SetWindow({10 * kMillisecond, 30 * kMillisecond});
    const HotPathState* const hotPath = m_snapshot.hotPath.get();
    // Both sub-states a pan would write are held, to show that neither was copied.
    const MetricsState* const metrics = m_snapshot.session->metrics.get();
    PanHotPath action(50 * kMillisecond, 100);
    EXPECT_FALSE(ApplyKeepingPublished(action));
    EXPECT_EQ(m_snapshot.hotPath.get(), hotPath);
    EXPECT_EQ(m_snapshot.session->metrics.get(), metrics);
    EXPECT_EQ(GetWindow(m_snapshot), (Window{10 * kMillisecond, 30 * kMillisecond}));
    // The scroll of 10 set by MakeMetrics in SetUp is kept, although the action asked for 100.
    EXPECT_EQ(m_snapshot.session->metrics->scroll, 10);
}

} // namespace
} // namespace orle::state_test
