/*
 * Drives the metric-list actions against snapshots built by MakeList, checking the rows, the next
 * free metric id and the scroll after Apply, Undo and a repeated Do. The actions are adding a
 * channel row, adding a counter, removing a counter and removing a row, with PanTimeline to move
 * the scroll first. The publishing helpers and ExpectNoChange come from the support headers, and
 * ScopedThemeIntegers swaps theme minima in for one case at a time. Several cases trace how the
 * scroll is pulled back into range when the rows shrink below it.
 */
#include "ActionTestSupport.h"
#include "State/AddActivityChannelMetric.h"
#include "State/AddCountersMetric.h"
#include "State/PanTimeline.h"
#include "State/RemoveCounter.h"
#include "State/RemoveMetric.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orle::state_test
{
namespace
{

Metric MakeCounters(int32_t id, const Metric::CounterIds& counters, int32_t height)
{
    // ForCounters takes a single counter, so the row is built from the first id and its payload is
    // then replaced by the whole list. counters must hold at least one id, since front() is read.
    Metric row = Metric::ForCounters(id, counters.front(), height);
    row.payload = counters;
    return row;
}

// A snapshot whose list holds these rows in a timeline 300 pixels tall (276 below the time bar), scrolled by scroll,
// with the next metric id 5.
StateSnapshot MakeList(std::vector<Metric> rows, int32_t scroll)
{
    StateSnapshot snapshot;
    *snapshot.session->metrics = MakeMetrics({}, 300, scroll);
    // MakeMetrics gets no heights, so the rows are put in afterwards, and the scroll passed to it
    // stays as given rather than being clamped to these rows.
    snapshot.session->metrics->rows = std::move(rows);
    // The session takes the width MakeMetrics chose and the same 300-pixel height the metrics
    // state was built with.
    snapshot.session->timelineWidth = snapshot.session->metrics->timelineWidth;
    snapshot.session->timelineHeight = 300;
    // The rows these tests pass in use ids below 5, so 5 is the id the next new row draws unless
    // an action names its own.
    snapshot.nextMetricId = 5;
    return snapshot;
}

const std::vector<Metric>& GetRows(const StateSnapshot& snapshot)
{
    return snapshot.session->metrics->rows;
}

TEST(MetricActionsTest, AChannelRowTakesTheNextIdAndTheMinimumHeightAtTheEndOfTheList)
{
    const ScopedThemeIntegers theme({{"minMetricHeight", 200}});
    StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 3, 144)}, 0);

    // No height is given, so each row takes the theme minimum of 200. The first add draws id 5 and
    // the second 6, leaving the next id at 7.
    AddActivityChannelMetric first(7);
    EXPECT_TRUE(ApplyWhilePublished(first, snapshot));
    AddActivityChannelMetric second(7);
    EXPECT_TRUE(ApplyWhilePublished(second, snapshot));

    // The same channel may be listed twice.
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{Metric::ForChannel(1, 3, 144), Metric::ForChannel(5, 7, 200),
                                                      Metric::ForChannel(6, 7, 200)}));
    EXPECT_EQ(snapshot.nextMetricId, 7);
}

TEST(MetricActionsTest, AChannelRowWithAGivenIdKeepsItAndNoLaterRowGetsIt)
{
    StateSnapshot snapshot = MakeList({}, 0);
    AddActivityChannelMetric add(2, 42);
    EXPECT_TRUE(ApplyWhilePublished(add, snapshot));
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{Metric::ForChannel(42, 2, 144)}));
    // A given id at or above the next free one moves nextMetricId one past it, so 42 gives 43.
    EXPECT_EQ(snapshot.nextMetricId, 43);

    // Apply is called directly here, and only the id counter is checked afterwards.
    AddActivityChannelMetric restored(2, 3);
    EXPECT_TRUE(restored.Apply(snapshot));
    EXPECT_EQ(snapshot.nextMetricId, 43) << "an id below the next free one leaves it";
}

TEST(MetricActionsTest, UndoingAChannelRowRemovesItAndRedoingBringsItBackWithTheSameId)
{
    StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 3, 144)}, 0);
    AddActivityChannelMetric add(7);
    EXPECT_TRUE(ApplyWhilePublished(add, snapshot));

    UndoWhilePublished(add, snapshot);
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{Metric::ForChannel(1, 3, 144)}));

    // Redo reuses the id 5 drawn by the first Do instead of drawing another, so nextMetricId ends
    // at 6, not 7.
    DoWhilePublished(add, snapshot);
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{Metric::ForChannel(1, 3, 144), Metric::ForChannel(5, 7, 144)}));
    EXPECT_EQ(snapshot.nextMetricId, 6);
}

TEST(MetricActionsTest, AChannelRowUndoneBeforeItsDoChangesNothing)
{
    StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 3, 144)}, 0);
    AddActivityChannelMetric add(3);
    // Undo without a prior Do has no row of its own to remove, so the existing channel row must
    // stay.
    ExpectNoChange(snapshot, [&](StateSnapshot& working) { add.Undo(working); });
}

TEST(MetricActionsTest, ACounterWithoutTargetAlwaysStartsANewRowAsTallAsTheActionAndTheMinimum)
{
    struct Case
    {
        const char* what;
        int32_t height;
        ThemeIntegers theme;
        int32_t expectedHeight;
    };
    // The new row's height is the larger of the action's height and the minimum. For example, 100
    // against the default 144 gives 144, and 100 against a theme 80 gives 100.
    const Case cases[] = {
        {"a height below the minimum", 100, {}, 144},
        {"a height above the minimum", 300, {}, 300},
        {"a theme minimum below the height", 100, {{"minMetricHeight", 80}}, 100},
        {"a theme minimum above the height", 100, {{"minMetricHeight", 400}}, 400},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        // The theme override lasts only for this iteration, so each case starts again from the
        // default minimum.
        const ScopedThemeIntegers theme(entry.theme);
        // A row holds the counter already; a new row is started all the same.
        const Metric existing = MakeCounters(1, {9}, 150);
        StateSnapshot snapshot = MakeList({existing}, 0);
        AddCountersMetric add(9, entry.height);
        EXPECT_TRUE(ApplyWhilePublished(add, snapshot));
        EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{existing, MakeCounters(5, {9}, entry.expectedHeight)}));
        EXPECT_EQ(snapshot.nextMetricId, 6);
    }
}

TEST(MetricActionsTest, ACounterJoinsItsTargetRowWhichGrowsToTheTallestOfRowActionAndMinimum)
{
    struct Case
    {
        const char* what;
        int32_t rowHeight;
        int32_t height;
        ThemeIntegers theme;
        int32_t expectedHeight;
    };
    // The target row's height becomes the largest of its own height, the action's and the minimum,
    // so 150, 100 and 400 give 400.
    const Case cases[] = {
        {"the row is the tallest", 150, 100, {}, 150},
        {"the action is the tallest", 150, 300, {}, 300},
        {"the minimum is the tallest", 150, 100, {{"minMetricHeight", 400}}, 400},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        const ScopedThemeIntegers theme(entry.theme);
        StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 3, 144), MakeCounters(2, {9, 4}, entry.rowHeight)}, 0);
        AddCountersMetric add(7, entry.height, 2);
        EXPECT_TRUE(ApplyWhilePublished(add, snapshot));
        EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{Metric::ForChannel(1, 3, 144),
                                                          MakeCounters(2, {9, 4, 7}, entry.expectedHeight)}));
        // Joining an existing row draws no id, so nextMetricId stays at 5.
        EXPECT_EQ(snapshot.nextMetricId, 5);
    }
}

TEST(MetricActionsTest, ACounterForATargetIdThatNoRowHasStartsARowWithThatIdWhichNoLaterRowGets)
{
    struct Case
    {
        int32_t target;
        int32_t nextMetricId;
    };
    // Below the next free id it stays; at or above it the next free id moves past it.
    for(const Case& entry : {Case{3, 5}, Case{5, 6}, Case{9, 10}})
    {
        SCOPED_TRACE(entry.target);
        StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 3, 144)}, 0);
        // The new row starts at the default 144, since the requested 100 is below it.
        AddCountersMetric add(7, 100, entry.target);
        EXPECT_TRUE(ApplyWhilePublished(add, snapshot));
        EXPECT_EQ(GetRows(snapshot),
                  (std::vector<Metric>{Metric::ForChannel(1, 3, 144), MakeCounters(entry.target, {7}, 144)}));
        EXPECT_EQ(snapshot.nextMetricId, entry.nextMetricId);
        // A later add without a target must draw a fresh id that differs from the one the targeted
        // add took.
        AddCountersMetric another(8, 100);
        EXPECT_TRUE(another.Apply(snapshot));
        EXPECT_NE(GetRows(snapshot).back().id, entry.target);
    }
}

TEST(MetricActionsTest, ACounterIsRefusedByAChannelRowAndByARowThatHoldsItAlready)
{
    struct Case
    {
        const char* what;
        int32_t target;
        uint16_t counter;
    };
    // Row 1 is a channel row and takes no counter, not even 3, which is its own channel's number.
    // Row 2 already holds 4.
    const Case cases[] = {
        {"a channel row", 1, 7},
        {"a channel row whose channel has the counter's number", 1, 3},
        {"a counters row that holds the counter", 2, 4},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 3, 144), MakeCounters(2, {9, 4}, 150)}, 0);
        AddCountersMetric add(entry.counter, 300, entry.target);
        ExpectRefused(add, snapshot);
    }
}

TEST(MetricActionsTest, UndoingACounterRemovesTheRowItStartedAndRedoingRestoresTheSameId)
{
    // Three rows of 144 below a time bar of 24 in 300 pixels: a fourth lets the list scroll by 300.
    const std::vector<Metric> before = {Metric::ForChannel(1, 0, 144), Metric::ForChannel(2, 1, 144),
                                        MakeCounters(3, {9}, 144)};
    StateSnapshot snapshot = MakeList(before, 0);
    AddCountersMetric add(9, 144);
    EXPECT_TRUE(ApplyWhilePublished(add, snapshot));
    PanTimeline scrollToEnd(0, 300);
    // The pan brings the scroll to the full maximum once the fourth row is in: 576 - 276 = 300.
    EXPECT_TRUE(ApplyWhilePublished(scrollToEnd, snapshot));
    ASSERT_EQ(snapshot.session->metrics->scroll, 300);

    UndoWhilePublished(add, snapshot);
    EXPECT_EQ(GetRows(snapshot), before);
    // Without the fourth row the maximum drops to 432 - 276 = 156, so the scroll of 300 is pulled
    // down to it.
    EXPECT_EQ(snapshot.session->metrics->scroll, 156);

    DoWhilePublished(add, snapshot);
    // The redone row goes back to the end of the list with the id 5 that the first Do drew.
    EXPECT_EQ(GetRows(snapshot).back(), MakeCounters(5, {9}, 144));
    EXPECT_EQ(snapshot.nextMetricId, 6);
}

TEST(MetricActionsTest, UndoingACounterTakesBackOnlyTheCounterAndTheHeightItGaveAnExistingRow)
{
    const std::vector<Metric> before = {Metric::ForChannel(1, 3, 144), MakeCounters(2, {9, 4}, 150)};
    StateSnapshot snapshot = MakeList(before, 0);
    AddCountersMetric add(7, 300, 2);
    EXPECT_TRUE(ApplyWhilePublished(add, snapshot));
    // The rows are 444 pixels tall after the add: the list scrolls by 168, and by 18 once the row shrinks back.
    PanTimeline scrollToEnd(0, 168);
    EXPECT_TRUE(ApplyWhilePublished(scrollToEnd, snapshot));
    ASSERT_EQ(snapshot.session->metrics->scroll, 168);

    UndoWhilePublished(add, snapshot);
    // Undo takes out counter 7 and returns row 2 to the 150 pixels it had before the add.
    EXPECT_EQ(GetRows(snapshot), before);
    EXPECT_EQ(snapshot.session->metrics->scroll, 18);

    // What Do changed is taken back once only.
    ExpectNoChange(snapshot, [&](StateSnapshot& working) { add.Undo(working); });
}

TEST(MetricActionsTest, UndoingACounterWhoseRowLostItsOtherCountersSinceRemovesTheRow)
{
    StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 3, 144), MakeCounters(2, {9}, 150)}, 0);
    AddCountersMetric add(7, 100, 2);
    EXPECT_TRUE(ApplyWhilePublished(add, snapshot));
    RemoveCounter remove(2, 9);
    EXPECT_TRUE(ApplyWhilePublished(remove, snapshot));
    ASSERT_EQ(GetRows(snapshot).back(), MakeCounters(2, {7}, 150));

    // Row 2 now holds only the counter this add put there. Taking it back would leave the row
    // empty, so the row goes instead.
    UndoWhilePublished(add, snapshot);
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{Metric::ForChannel(1, 3, 144)}));
}

TEST(MetricActionsTest, RemovingACounterKeepsItsRowUntilTheLastCounterGoes)
{
    struct Case
    {
        const char* what;
        int32_t rowId;
        uint16_t counterId;
        std::vector<Metric> expectedRows;
        int32_t expectedScroll;
    };
    // Three rows of 144 in 300 pixels scroll by at most 156, two by at most 12.
    const Metric channel = Metric::ForChannel(1, 4, 144);
    const Metric counters = MakeCounters(2, {9, 4, 12}, 144);
    const Metric single = MakeCounters(3, {5}, 144);
    // Dropping a whole row leaves 288 pixels of rows, so the scroll of 156 is clamped to 12. A row
    // that keeps some counters leaves the scroll alone.
    const Case cases[] = {
        {"a counter among others", 2, 4, {channel, MakeCounters(2, {9, 12}, 144), single}, 156},
        {"the last counter of a row", 3, 5, {channel, counters}, 12},
        {"the channel row, whatever the counter", 1, 4, {counters, single}, 12},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeList({channel, counters, single}, 156);
        RemoveCounter remove(entry.rowId, entry.counterId);
        EXPECT_TRUE(ApplyWhilePublished(remove, snapshot));
        EXPECT_EQ(GetRows(snapshot), entry.expectedRows);
        EXPECT_EQ(snapshot.session->metrics->scroll, entry.expectedScroll);
    }
}

TEST(MetricActionsTest, RemovingACounterThatTheRowLacksOrFromAnUnknownRowChangesNothing)
{
    struct Case
    {
        const char* what;
        int32_t rowId;
        uint16_t counterId;
    };
    const Case cases[] = {
        {"a counter the row lacks", 3, 9},
        {"an unknown row", 8, 9},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot =
            MakeList({Metric::ForChannel(1, 4, 144), MakeCounters(2, {9, 4}, 144), MakeCounters(3, {5}, 144)}, 156);
        RemoveCounter remove(entry.rowId, entry.counterId);
        // RemoveCounter still reports success for a counter or row that is missing, but the
        // snapshot must stay as it was.
        ExpectNoChange(snapshot, [&](StateSnapshot& working) { EXPECT_TRUE(remove.Apply(working)); });
    }
}

TEST(MetricActionsTest, UndoingACounterRemovalChangesNothing)
{
    StateSnapshot snapshot = MakeList({MakeCounters(2, {9, 4}, 144)}, 0);
    RemoveCounter remove(2, 4);
    EXPECT_TRUE(ApplyWhilePublished(remove, snapshot));
    // Undoing a counter removal does not put the counter back, as the check below shows: row 2
    // keeps only 9.
    ExpectNoChange(snapshot, [&](StateSnapshot& working) { remove.Undo(working); });
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{MakeCounters(2, {9}, 144)}));
}

TEST(MetricActionsTest, ARemovedRowComesBackAtTheEndOfTheListOnUndo)
{
    const Metric first = Metric::ForChannel(1, 4, 144);
    const Metric middle = MakeCounters(2, {9, 4}, 200);
    const Metric last = Metric::ForChannel(3, 6, 144);
    StateSnapshot snapshot = MakeList({first, middle, last}, 212);
    RemoveMetric remove(2);

    EXPECT_TRUE(ApplyWhilePublished(remove, snapshot));
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{first, last}));
    // The list was 488 pixels tall with a maximum scroll of 212. Without the 200-pixel row it is
    // 288 tall, so the scroll is clamped to 12.
    EXPECT_EQ(snapshot.session->metrics->scroll, 12);

    UndoWhilePublished(remove, snapshot);
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{first, last, middle}));

    // The row comes back once only; Do takes it again.
    ExpectNoChange(snapshot, [&](StateSnapshot& working) { remove.Undo(working); });
    DoWhilePublished(remove, snapshot);
    EXPECT_EQ(GetRows(snapshot), (std::vector<Metric>{first, last}));
}

TEST(MetricActionsTest, RemovingAnUnknownRowChangesNothingAndLeavesNothingToUndo)
{
    StateSnapshot snapshot = MakeList({Metric::ForChannel(1, 4, 144)}, 0);
    RemoveMetric remove(2);
    // Apply succeeds without a row 2 to remove, and since nothing was taken, Undo has nothing to
    // put back.
    ExpectNoChange(snapshot, [&](StateSnapshot& working) { EXPECT_TRUE(remove.Apply(working)); });
    ExpectNoChange(snapshot, [&](StateSnapshot& working) { remove.Undo(working); });
}

} // namespace
} // namespace orle::state_test
