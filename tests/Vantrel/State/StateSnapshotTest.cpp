/*
 * Checks StateSnapshot on its own. A new snapshot has set defaults. A copy shares each sub-state
 * through its shared_ptr and copies the plain fields by value. MakeWritable gives copy-on-write
 * for each sub-state. Two screen-geometry helpers turn a selection's times and rows into pixels,
 * using the visible span or hot-path window, the metric rows' scroll and the theme's time-bar
 * height. Both helpers return no rectangle when the snapshot is not render-ready, the selection is
 * empty, or the span or window is empty or reversed.
 */
#include "State/StateSnapshot.h"
#include "Data/Store/HotPath.h"
#include "State/MakeWritable.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orle::state_test
{
namespace
{

using Rect = StateSnapshot::Rect;

// The positions come from single-precision arithmetic on nanoseconds, so they are compared to within a few units
// in the last place.
void ExpectRect(const std::optional<Rect>& actual, const std::optional<Rect>& expected, const char* what)
{
    // Both sides must agree on whether a rectangle exists before any coordinates are compared.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if(actual)
    {
        // EXPECT_FLOAT_EQ allows a difference of up to four units in the last place.
        EXPECT_FLOAT_EQ(actual->x0, expected->x0) << what;
        EXPECT_FLOAT_EQ(actual->y0, expected->y0) << what;
        EXPECT_FLOAT_EQ(actual->x1, expected->x1) << what;
        EXPECT_FLOAT_EQ(actual->y1, expected->y1) << what;
    }
}

TEST(StateSnapshotTest, AFreshSnapshotShowsTheTimelineWithTheSelectToolFollowingLiveData)
{
    const StateSnapshot snapshot;
    // The default constructor fills every sub-state pointer, so the checks below can dereference
    // them directly.
    ASSERT_TRUE(snapshot.dataServer && snapshot.session && snapshot.session->metrics && snapshot.timeline &&
                snapshot.timelineSelection && snapshot.hotPath && snapshot.hotPathSelection);

    EXPECT_EQ(snapshot.session->view, ViewKind::Timeline);
    EXPECT_EQ(snapshot.session->activeWidget, WidgetKind::Select);
    EXPECT_EQ(snapshot.session->timelineWidth, 0);
    EXPECT_EQ(snapshot.session->timelineHeight, 0);
    EXPECT_TRUE(snapshot.session->metrics->rows.empty());
    EXPECT_EQ(snapshot.session->metrics->scroll, 0);

    EXPECT_FALSE(snapshot.timeline->paused);
    // Ten seconds in nanoseconds, the same default the controller tests see as [0, 10 s].
    EXPECT_EQ(snapshot.timeline->span, 10'000'000'000);
    EXPECT_EQ(snapshot.timeline->endTime, 0);
    EXPECT_FALSE(snapshot.timeline->flowsVisible);
    EXPECT_TRUE(snapshot.timeline->markersVisible);

    EXPECT_TRUE(snapshot.timelineSelection->rows.empty());
    EXPECT_TRUE(snapshot.hotPathSelection->IsEmpty());
    EXPECT_EQ(snapshot.hotPath->hotPath, nullptr);
    // The status is 0 and the name is empty until a controller fills them in.
    EXPECT_EQ(snapshot.dataServer->status, 0);
    EXPECT_TRUE(snapshot.dataServer->name.empty());

    EXPECT_EQ(snapshot.clockOffset, 0);
    EXPECT_TRUE(snapshot.reader.GetBlocks().empty());
    // Metric ids start at 1.
    EXPECT_EQ(snapshot.nextMetricId, 1);
    EXPECT_EQ(snapshot.visibleSpan, Timespan{});
    EXPECT_EQ(snapshot.pixelScale, 0.0f);
    // renderReady false marks a snapshot that the geometry helpers refuse to measure.
    EXPECT_FALSE(snapshot.renderReady);
}

// Each default snapshot allocates its own sub-states, so editing one fresh snapshot cannot reach
// another.
TEST(StateSnapshotTest, TwoFreshSnapshotsShareNoState)
{
    const StateSnapshot first;
    const StateSnapshot second;
    EXPECT_NE(first.dataServer, second.dataServer);
    EXPECT_NE(first.session, second.session);
    EXPECT_NE(first.session->metrics, second.session->metrics);
    EXPECT_NE(first.timeline, second.timeline);
    EXPECT_NE(first.timelineSelection, second.timelineSelection);
    EXPECT_NE(first.hotPath, second.hotPath);
    EXPECT_NE(first.hotPathSelection, second.hotPathSelection);
}

TEST(StateSnapshotTest, CopyingSharesTheSubStatesAndCopiesThePlainValues)
{
    StateSnapshot working;
    working.clockOffset = 1'234;
    working.nextMetricId = 7;
    working.visibleSpan = {100, 200};
    working.pixelScale = 2.0f;
    working.renderReady = true;

    // Both the copy constructor and copy assignment are checked.
    const StateSnapshot constructed(working);
    StateSnapshot assigned;
    assigned = working;
    const StateSnapshot* const copies[] = {&constructed, &assigned};
    for(const StateSnapshot* copy : copies)
    {
        EXPECT_EQ(copy->dataServer, working.dataServer);
        EXPECT_EQ(copy->session, working.session);
        EXPECT_EQ(copy->timeline, working.timeline);
        EXPECT_EQ(copy->timelineSelection, working.timelineSelection);
        EXPECT_EQ(copy->hotPath, working.hotPath);
        EXPECT_EQ(copy->hotPathSelection, working.hotPathSelection);
        EXPECT_EQ(copy->clockOffset, 1'234);
        EXPECT_EQ(copy->nextMetricId, 7);
        EXPECT_EQ(copy->visibleSpan, (Timespan{100, 200}));
        EXPECT_EQ(copy->pixelScale, 2.0f);
        EXPECT_TRUE(copy->renderReady);
    }
    // The session has three holders: working, constructed and assigned.
    EXPECT_EQ(working.session.use_count(), 3);
}

// MakeWritable on one sub-state of a working snapshot: the sole holder gets its own object; once a published copy
// shares it, a new object that the change goes to, while the published copy keeps the old values.
template <typename State>
void ExpectCopyOnWrite(std::shared_ptr<State> StateSnapshot::*member, const std::function<void(State&)>& change,
                       const std::function<bool(const State&, const State&)>& equal)
{
    StateSnapshot working;
    State* const original = (working.*member).get();
    // As the sole holder, working gets back the same object from MakeWritable, with no copy made.
    EXPECT_EQ(MakeWritable(working.*member), original);

    // Publishing a copy makes the sub-state shared, and that is what forces the next MakeWritable
    // to copy.
    const StateSnapshot published = working;
    State* const writable = MakeWritable(working.*member);
    ASSERT_NE(writable, nullptr);
    EXPECT_NE(writable, original);
    EXPECT_EQ((published.*member).get(), original);
    // The new object starts out holding the old values.
    EXPECT_TRUE(equal(*writable, *original));

    change(*writable);
    // The change reaches only the working copy.
    EXPECT_FALSE(equal(*writable, *(published.*member)));
    // The new object is now the working snapshot's alone.
    EXPECT_EQ(MakeWritable(working.*member), writable);
}

// Runs the copy-on-write check for each of the six sub-states, using one field that the change
// sets and the comparison reads.
TEST(StateSnapshotTest, MakeWritableCopiesASubStateOnlyWhileAPublishedCopySharesIt)
{
    {
        SCOPED_TRACE("data server");
        ExpectCopyOnWrite<DataServerState>(
            &StateSnapshot::dataServer, [](DataServerState& state) { state.status = 6; },
            [](const DataServerState& a, const DataServerState& b) { return a.status == b.status; });
    }
    {
        SCOPED_TRACE("session");
        ExpectCopyOnWrite<SessionState>(
            &StateSnapshot::session, [](SessionState& state) { state.view = ViewKind::HotPath; },
            [](const SessionState& a, const SessionState& b) { return a.view == b.view; });
    }
    {
        SCOPED_TRACE("timeline");
        ExpectCopyOnWrite<TimelineState>(
            &StateSnapshot::timeline, [](TimelineState& state) { state.paused = true; },
            [](const TimelineState& a, const TimelineState& b) { return a.paused == b.paused; });
    }
    {
        SCOPED_TRACE("timeline selection");
        ExpectCopyOnWrite<TimelineSelectionState>(
            &StateSnapshot::timelineSelection, [](TimelineSelectionState& state) { (void)state.FindOrAddEntry("A"); },
            [](const TimelineSelectionState& a, const TimelineSelectionState& b)
            { return a.rows.size() == b.rows.size(); });
    }
    {
        SCOPED_TRACE("hot path");
        ExpectCopyOnWrite<HotPathState>(
            &StateSnapshot::hotPath, [](HotPathState& state) { state.windowEnd = 50; },
            [](const HotPathState& a, const HotPathState& b) { return a.windowEnd == b.windowEnd; });
    }
    {
        SCOPED_TRACE("hot-path selection");
        ExpectCopyOnWrite<HotPathSelectionState>(
            &StateSnapshot::hotPathSelection, [](HotPathSelectionState& state) { state.AddChild("A", 1.0f); },
            [](const HotPathSelectionState& a, const HotPathSelectionState& b) { return a.children == b.children; });
    }
}

// A null sub-state stays null: MakeWritable does not create one.
TEST(StateSnapshotTest, MakeWritableOnAnEmptyPointerGivesNull)
{
    std::shared_ptr<TimelineState> empty;
    EXPECT_EQ(MakeWritable(empty), nullptr);
}

// Copy-on-write goes one level deep. Copying the session shares its metrics, which need their own
// MakeWritable before they are changed.
TEST(StateSnapshotTest, ASessionCopySharesItsMetricsUntilTheyAreMadeWritableToo)
{
    StateSnapshot working;
    working.session->metrics->rows.push_back(Metric::ForChannel(1, 4, 144));
    const StateSnapshot published = working;
    MetricsState* const publishedMetrics = published.session->metrics.get();

    SessionState* const session = MakeWritable(working.session);
    EXPECT_NE(session, published.session.get());
    EXPECT_EQ(session->metrics.get(), publishedMetrics);

    MetricsState* const metrics = MakeWritable(session->metrics);
    EXPECT_NE(metrics, publishedMetrics);
    metrics->rows.clear();
    EXPECT_EQ(published.session->metrics.get(), publishedMetrics);
    // The published snapshot still sees its one row.
    EXPECT_EQ(publishedMetrics->rows.size(), 1u);
}

// Copying a HotPathState shares the built tree through its shared_ptr rather than rebuilding it.
TEST(StateSnapshotTest, AHotPathStateCopySharesItsTree)
{
    StateSnapshot working;
    // An empty reader is enough to build a tree that carries a span.
    working.hotPath->hotPath = HotPath::Build(Timespan{0, 1'000}, ProfilerDataReader(), {});
    working.hotPath->windowEnd = 1'000;
    const StateSnapshot published = working;

    HotPathState* const hotPath = MakeWritable(working.hotPath);
    EXPECT_NE(hotPath, published.hotPath.get());
    EXPECT_EQ(hotPath->hotPath, published.hotPath->hotPath);
    EXPECT_EQ(hotPath->windowEnd, 1'000);
}

// The box maps selection times to x across the visible span, and shifts the selection's rows down
// by the time bar and up by the scroll.
TEST(StateSnapshotTest, TheTimelineSelectionBoxPlacesTheSelectionOnTheVisibleSpanBelowTheTimeBar)
{
    struct Case
    {
        const char* what;
        bool renderReady;
        bool hasRows;
        Timespan visibleSpan;
        int32_t scroll;
        ThemeIntegers theme;
        std::optional<Rect> expected;
    };
    // The selection spans [1'250, 1'750] ns and [10, 50] pixels of content; the view is 400 pixels wide.
    const Case cases[] = {
        {"the working snapshot", false, true, {1'000, 2'000}, 0, {}, std::nullopt},
        {"a selection that matched nothing", true, false, {1'000, 2'000}, 0, {}, std::nullopt},
        {"an empty visible span", true, true, {1'000, 1'000}, 0, {}, std::nullopt},
        {"a reversed visible span", true, true, {2'000, 1'000}, 0, {}, std::nullopt},
        {"a selection inside the span", true, true, {1'000, 2'000}, 0, {}, Rect{100.0f, 34.0f, 300.0f, 74.0f}},
        {"a scrolled list", true, true, {1'000, 2'000}, 20, {}, Rect{100.0f, 14.0f, 300.0f, 54.0f}},
        {"a selection reaching past the span",
         true,
         true,
         {1'500, 1'600},
         0,
         {},
         Rect{-1000.0f, 34.0f, 1000.0f, 74.0f}},
        {"a taller time bar",
         true,
         true,
         {1'000, 2'000},
         0,
         {{"timebarHeight", 30}},
         Rect{100.0f, 40.0f, 300.0f, 80.0f}},
    };
    // Traced: [1'000, 2'000] ns over 400 pixels gives 0.4 pixel per ns, so 1'250 maps to x 100 and
    // 1'750 to x 300. The y values add the 24-pixel default time bar, 10 + 24 = 34 and 50 + 24 =
    // 74, and scroll 20 brings them to 14 and 54. A span of [1'500, 1'600] gives 4 pixels per ns,
    // so x runs from -1'000 to 1'000, unclipped. A 30-pixel time bar gives y 40 and 80.
    for(const Case& entry : cases)
    {
        // The theme override lasts only for this case's pass through the loop.
        const ScopedThemeIntegers theme(entry.theme);
        StateSnapshot snapshot;
        snapshot.renderReady = entry.renderReady;
        snapshot.visibleSpan = entry.visibleSpan;
        // A pixelScale of 1 keeps the expected values in plain pixels.
        snapshot.pixelScale = 1.0f;
        snapshot.session->metrics->scroll = entry.scroll;
        TimelineSelectionState& selection = *snapshot.timelineSelection;
        selection.start = 1'250;
        selection.end = 1'750;
        selection.top = 10;
        selection.bottom = 50;
        if(entry.hasRows)
        {
            // Only a selection with a matched entry produces a box; the case without one expects
            // none.
            selection.FindOrAddEntry("Update").occurrences = 1;
        }
        ExpectRect(snapshot.GetTimelineSelectionBox(400), entry.expected, entry.what);
    }
}

TEST(StateSnapshotTest, TheHotPathMarkerRunsFromTheSelectionDownToTheBottomOfItsRow)
{
    enum class Rows
    {
        None,
        Children,
        Stack,
    };
    struct Case
    {
        const char* what;
        bool renderReady;
        Rows rows;
        int64_t windowStart;
        int64_t windowEnd;
        int32_t y;
        int32_t scroll;
        std::optional<Rect> expected;
    };
    // Rows of 100 and 50 pixels below the 24-pixel time bar: [24, 124) and [124, 174) unscrolled. The selection is
    // at 250 ns; the view is 800 pixels wide.
    const Case cases[] = {
        {"the working snapshot", false, Rows::Children, 0, 1'000, 10, 0, std::nullopt},
        {"an empty selection", true, Rows::None, 0, 1'000, 10, 0, std::nullopt},
        {"an empty window", true, Rows::Children, 500, 500, 10, 0, std::nullopt},
        {"a reversed window", true, Rows::Children, 1'000, 0, 10, 0, std::nullopt},
        {"children in the first row", true, Rows::Children, 0, 1'000, 10, 0, Rect{200.0f, 34.0f, 200.0f, 124.0f}},
        {"a stack in the second row", true, Rows::Stack, 0, 1'000, 110, 0, Rect{200.0f, 134.0f, 200.0f, 174.0f}},
        {"below every row", true, Rows::Children, 0, 1'000, 200, 0, Rect{200.0f, 224.0f, 200.0f, 224.0f}},
        {"a scrolled list", true, Rows::Children, 0, 1'000, 10, 30, Rect{200.0f, 4.0f, 200.0f, 94.0f}},
        {"a window after the selection", true, Rows::Children, 500, 1'500, 10, 0,
         Rect{-200.0f, 34.0f, -200.0f, 124.0f}},
    };
    // Traced: window [0, 1'000] ns over 800 pixels gives 0.8 pixel per ns, so time 250 maps to x
    // 200, and window [500, 1'500] puts it at -200. The marker starts at y plus the 24-pixel time
    // bar and ends at the bottom of its row: 34 to 124, and 134 to 174. Below every row, both ends
    // sit at 224. Scroll 30 moves 34 and 124 to 4 and 94.
    for(const Case& entry : cases)
    {
        StateSnapshot snapshot;
        snapshot.renderReady = entry.renderReady;
        snapshot.pixelScale = 1.0f;
        *snapshot.session->metrics = MakeMetrics({100, 50}, 300, entry.scroll);
        snapshot.hotPath->windowStart = entry.windowStart;
        snapshot.hotPath->windowEnd = entry.windowEnd;
        HotPathSelectionState& selection = *snapshot.hotPathSelection;
        selection.time = 250;
        selection.y = entry.y;
        // Children or a stack both count as a selection; with neither, the case expects no marker.
        if(entry.rows == Rows::Children)
        {
            selection.AddChild("Update", 0.5f);
        }
        else if(entry.rows == Rows::Stack)
        {
            selection.AddStackEntry("Frame", 1.0f, 0.5f);
        }
        ExpectRect(snapshot.GetHotPathSelectionMarker(800), entry.expected, entry.what);
    }
}

} // namespace
} // namespace orle::state_test
