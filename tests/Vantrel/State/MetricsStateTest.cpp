/*
 * Checks MetricsState and Metric through MakeMetrics, which numbers rows from 1 in the order of
 * the heights given. The tests cover the largest scroll the rows allow below the time bar,
 * removing a row and clamping its scroll, finding rows by id and clamping an offset. They also
 * cover GetDepthAt, which maps a y position to the activity lane under it, counted up from that
 * row's bottom. A Metric's payload follows its kind, so only a counters row yields counter ids and
 * takes or gives them up, each id at most once and in the order added.
 */
#include "State/MetricsState.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orle::state_test
{
namespace
{

// Collects the row ids in list order, so a check covers both which rows remain and their order.
std::vector<int32_t> GetIds(const MetricsState& metrics)
{
    std::vector<int32_t> ids;
    for(const Metric& row : metrics.rows)
    {
        ids.push_back(row.id);
    }
    return ids;
}

TEST(MetricsStateTest, TheListScrollsByWhatDoesNotFitBelowTheTimeBar)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> heights;
        int32_t timelineHeight;
        ThemeIntegers theme;
        int32_t expected;
    };
    // The maximum is the rows' total less the space below the time bar (24 by default), never
    // below 0: three rows of 144 in 300 give 432 - 276 = 156. A timeline no taller than the bar
    // leaves that space at 0, not negative, so two rows of 144 give 288.
    const Case cases[] = {
        {"no rows", {}, 300, {}, 0},
        {"rows that fit", {144, 100}, 300, {}, 0},
        {"rows that fill the space exactly", {144, 132}, 300, {}, 0},
        {"rows taller than the space", {144, 144, 144}, 300, {}, 156},
        {"a timeline no taller than the time bar", {144, 144}, 10, {}, 288},
        {"a timeline without size", {144}, 0, {}, 144},
        {"a taller time bar from the theme", {144, 144, 144}, 300, {{"timebarHeight", 100}}, 232},
    };
    for(const Case& entry : cases)
    {
        const ScopedThemeIntegers theme(entry.theme);
        EXPECT_EQ(MakeMetrics(entry.heights, entry.timelineHeight, 0).GetMaxScroll(), entry.expected) << entry.what;
    }
}

TEST(MetricsStateTest, RemovingARowKeepsTheOthersInOrderAndTheScrollWithinItsRange)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> heights;
        int32_t scroll;
        int32_t removedId;
        std::vector<int32_t> expectedIds;
        int32_t expectedScroll;
    };
    // The timeline is 300 pixels tall: 276 below the time bar.
    const Case cases[] = {
        {"the last row of a list scrolled to its end", {144, 144, 144}, 156, 3, {1, 2}, 12},
        {"a middle row", {144, 144, 144}, 156, 2, {1, 3}, 12},
        {"a row of a list scrolled less than the new maximum", {144, 144, 144}, 5, 1, {2, 3}, 5},
        {"a row after which everything fits", {144, 144}, 12, 1, {2}, 0},
        {"a row of a list with a negative scroll offset", {144, 144, 144}, -8, 3, {1, 2}, 0},
        {"the only row", {144}, 0, 1, {}, 0},
    };
    for(const Case& entry : cases)
    {
        // Removal clamps the scroll into the new range: 156 becomes 12 once two rows remain, 5
        // stays, and -8 is raised to 0.
        MetricsState metrics = MakeMetrics(entry.heights, 300, entry.scroll);
        EXPECT_TRUE(metrics.RemoveMetric(entry.removedId)) << entry.what;
        EXPECT_EQ(GetIds(metrics), entry.expectedIds) << entry.what;
        EXPECT_EQ(metrics.scroll, entry.expectedScroll) << entry.what;
    }
}

TEST(MetricsStateTest, RemovingAnUnknownIdChangesNothing)
{
    // Even a scroll offset out of range stays as it is when nothing was removed.
    MetricsState metrics = MakeMetrics({144, 144, 144}, 300, 500);
    EXPECT_FALSE(metrics.RemoveMetric(4));
    EXPECT_EQ(GetIds(metrics), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(metrics.scroll, 500);
}

TEST(MetricsStateTest, TheDepthCountsActivityLanesUpwardFromTheBottomOfTheRowUnderY)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> heights;
        int32_t scroll;
        ThemeIntegers theme;
        // Positions are floats, so 167.5 sits half a pixel inside the first row and still counts
        // as lane 0.
        float y;
        int32_t expected;
    };
    // With the defaults the first row of {144, 96} spans [24, 168) and the second [168, 264).
    const Case cases[] = {
        {"half a pixel above the first row's bottom", {144, 96}, 0, {}, 167.5f, 0},
        {"23 pixels above the first row's bottom", {144, 96}, 0, {}, 145.0f, 0},
        {"24 pixels above the first row's bottom", {144, 96}, 0, {}, 144.0f, 1},
        {"47 pixels above the first row's bottom", {144, 96}, 0, {}, 121.0f, 1},
        {"48 pixels above the first row's bottom", {144, 96}, 0, {}, 120.0f, 2},
        {"the first row's top", {144, 96}, 0, {}, 24.0f, 6},
        {"the second row's top", {144, 96}, 0, {}, 168.0f, 4},
        {"30 pixels above the second row's bottom", {144, 96}, 0, {}, 234.0f, 1},
        {"above the first row", {144, 96}, 0, {}, 23.5f, 0},
        {"at the last row's bottom", {144, 96}, 0, {}, 264.0f, 0},
        {"below the last row", {144, 96}, 0, {}, 1000.0f, 0},
        {"no rows", {}, 0, {}, 100.0f, 0},
        {"a scrolled list", {144, 96}, 24, {}, 100.0f, 1},
        {"a row whose bottom is exactly 0", {144, 96}, 168, {}, -30.0f, 0},
        {"the row below one whose bottom is exactly 0", {144, 96}, 168, {}, 10.0f, 3},
        {"theme lanes of 10 below a bar of 40", {144}, 0, {{"activityHeight", 10}, {"timebarHeight", 40}}, 150.0f, 3},
        {"a theme without lane height", {144}, 0, {{"activityHeight", 0}}, 100.0f, 0},
    };
    for(const Case& entry : cases)
    {
        const ScopedThemeIntegers theme(entry.theme);
        // The depth is the distance from the bottom of the row under y up to y, divided by the
        // lane height (24 by default) and rounded down. For example, y 120 in a row ending at 168
        // gives 48 / 24 = 2, and after a scroll of 168, y 10 lies in the row spanning [0, 96) and
        // gives 86 / 24 = 3. A y outside every row, and a lane height of 0, give 0.
        EXPECT_EQ(MakeMetrics(entry.heights, 300, entry.scroll).GetDepthAt(entry.y), entry.expected) << entry.what;
    }
}

TEST(MetricsStateTest, AMetricPayloadMatchesItsKind)
{
    const Metric channel = Metric::ForChannel(3, 7, 144);
    EXPECT_EQ(channel.kind, MetricKind::ActivityChannel);
    // Each getter returns null for the other kind, so a caller must check the kind or the pointer
    // before reading.
    ASSERT_NE(channel.GetChannelId(), nullptr);
    EXPECT_EQ(*channel.GetChannelId(), 7);
    EXPECT_EQ(channel.GetCounterIds(), nullptr);

    const Metric counters = Metric::ForCounters(4, 9, 200);
    EXPECT_EQ(counters.kind, MetricKind::Counters);
    EXPECT_EQ(counters.GetChannelId(), nullptr);
    ASSERT_NE(counters.GetCounterIds(), nullptr);
    EXPECT_EQ(*counters.GetCounterIds(), (Metric::CounterIds{9}));
    EXPECT_EQ(counters.height, 200);
}

TEST(MetricsStateTest, ACountersRowTakesEachCounterOnceInTheOrderAdded)
{
    Metric counters = Metric::ForCounters(1, 9, 144);
    EXPECT_TRUE(counters.AddCounter(4));
    EXPECT_TRUE(counters.AddCounter(12));
    // A counter the row already holds is refused, whether it came from ForCounters or from
    // AddCounter, and the list keeps its order.
    EXPECT_FALSE(counters.AddCounter(9));
    EXPECT_FALSE(counters.AddCounter(4));
    EXPECT_EQ(*counters.GetCounterIds(), (Metric::CounterIds{9, 4, 12}));

    Metric channel = Metric::ForChannel(2, 7, 144);
    // A channel row takes no counter and stays equal to a fresh channel metric after the refused
    // add.
    EXPECT_FALSE(channel.AddCounter(4));
    EXPECT_EQ(channel, Metric::ForChannel(2, 7, 144));
}

TEST(MetricsStateTest, RemovingACounterKeepsTheOthersInOrderAndRefusesWhatTheRowLacks)
{
    Metric counters = Metric::ForCounters(1, 9, 144);
    EXPECT_TRUE(counters.AddCounter(4));
    EXPECT_TRUE(counters.AddCounter(12));
    EXPECT_TRUE(counters.RemoveCounter(4));
    EXPECT_FALSE(counters.RemoveCounter(4));
    EXPECT_EQ(*counters.GetCounterIds(), (Metric::CounterIds{9, 12}));
    EXPECT_TRUE(counters.RemoveCounter(9));
    EXPECT_TRUE(counters.RemoveCounter(12));
    // Removing the last counter leaves an empty list. The Metric itself does not remove the row.
    EXPECT_TRUE(counters.GetCounterIds()->empty());

    Metric channel = Metric::ForChannel(2, 7, 144);
    EXPECT_FALSE(channel.RemoveCounter(7));
    EXPECT_EQ(channel, Metric::ForChannel(2, 7, 144));
}

TEST(MetricsStateTest, ARowIsFoundByItsId)
{
    MetricsState metrics = MakeMetrics({144, 100, 120}, 300, 0);
    ASSERT_NE(metrics.FindMetric(2), nullptr);
    EXPECT_EQ(metrics.FindMetric(2)->height, 100);
    EXPECT_EQ(metrics.FindMetric(4), nullptr);
    // Ids start at 1, so 0 finds nothing, and neither does 4, which lies past the three rows.
    EXPECT_EQ(metrics.FindMetric(0), nullptr);
}

TEST(MetricsStateTest, AScrollOffsetIsClampedIntoTheListsRange)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> heights;
        int32_t offset;
        int32_t expected;
    };
    // The timeline is 300 pixels tall: three rows of 144 scroll by at most 156.
    const Case cases[] = {
        {"an offset in range", {144, 144, 144}, 100, 100},
        {"an offset above the maximum", {144, 144, 144}, 157, 156},
        {"a negative offset", {144, 144, 144}, -1, 0},
        {"any offset of a list that fits", {144}, 50, 0},
    };
    for(const Case& entry : cases)
    {
        // The offset is bounded by 0 below and the list's maximum above: 157 becomes 156, -1
        // becomes 0, and a single row that fits allows only 0.
        EXPECT_EQ(MakeMetrics(entry.heights, 300, 0).ClampScroll(entry.offset), entry.expected) << entry.what;
    }
}

} // namespace
} // namespace orle::state_test
