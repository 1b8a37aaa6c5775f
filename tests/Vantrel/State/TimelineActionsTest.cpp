/*
 * Runs each timeline and view action through ApplyWhilePublished on a snapshot built for the case,
 * then checks the fields it changes: span, end time, paused flag, scroll, session size, view,
 * widget, hot-path selection and visibility flags. Actions that must fail go through
 * ExpectRefused. An undo without a prior do goes through ExpectNoChange. Most tests are tables of
 * cases, with SCOPED_TRACE naming the one that fails.
 */
#include "ActionTestSupport.h"
#include "State/ActionChangeView.h"
#include "State/ActionChangeWidget.h"
#include "State/AdjustTimespan.h"
#include "State/ChangeFlowVisibility.h"
#include "State/ChangeMarkerVisibility.h"
#include "State/PanTimeline.h"
#include "State/SetTimelineSize.h"
#include "State/TogglePause.h"
#include "State/ZoomTimeline.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace orle::state_test
{
namespace
{

// Times are in nanoseconds, so a microsecond is 10^3 and a second 10^9.
constexpr int64_t kMicrosecond = 1'000;
constexpr int64_t kSecond = 1'000'000'000;
// Overflowing zooms, pauses and ranges are expected to saturate at kMax rather than wrap.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Sets only the three timeline fields; every other part of the snapshot keeps its default.
StateSnapshot MakeTimeline(bool paused, int64_t endTime, int64_t span)
{
    StateSnapshot snapshot;
    snapshot.timeline->paused = paused;
    snapshot.timeline->endTime = endTime;
    snapshot.timeline->span = span;
    return snapshot;
}

// A snapshot whose session and metric list have the given timeline height, with activity rows of these heights.
StateSnapshot MakeList(const std::vector<int32_t>& heights, int32_t timelineHeight, int32_t scroll)
{
    StateSnapshot snapshot;
    *snapshot.session->metrics = MakeMetrics(heights, timelineHeight, scroll);
    // The session's size is copied from the metric list so both agree before the action runs; the
    // resize test checks that both are updated.
    snapshot.session->timelineWidth = snapshot.session->metrics->timelineWidth;
    snapshot.session->timelineHeight = timelineHeight;
    return snapshot;
}

TEST(TimelineActionsTest, AZoomSetsTheSpanAndKeepsTheTimeUnderTheAnchorOfAPausedTimeline)
{
    struct Case
    {
        const char* what;
        bool paused;
        int64_t endTime;
        int64_t span;
        ZoomTimeline::Amount amount;
        std::optional<float> anchor;
        int64_t expectedSpan;
        int64_t expectedEndTime;
    };
    // A factor multiplies the span, with the result clamped to at least 100 µs and at most kMax; a
    // zero or negative factor also lands on 100 µs. An empty amount resets the span to 10 s. The
    // single-precision case works because 16'777'217 is 2^24 + 1, which a float cannot hold, so
    // the product rounds to 16'777'216.
    const Case cases[] = {
        {"a factor of 0.5 on 150 µs stops at 100 µs", false, 0, 150 * kMicrosecond, 0.5f, {}, 100 * kMicrosecond, 0},
        {"a factor of 0.5 on 10 s", false, 0, 10 * kSecond, 0.5f, {}, 5 * kSecond, 0},
        {"a factor of 2 on 10 s", false, 0, 10 * kSecond, 2.0f, {}, 20 * kSecond, 0},
        {"a factor of 0", false, 0, 10 * kSecond, 0.0f, {}, 100 * kMicrosecond, 0},
        {"a negative factor", false, 0, 10 * kSecond, -1.0f, {}, 100 * kMicrosecond, 0},
        {"a factor whose product leaves the 64-bit range", false, 0, 10 * kSecond, 1e30f, {}, kMax, 0},
        {"a factor of 1 on 2^24 + 1 ns, in single precision", false, 0, 16'777'217, 1.0f, {}, 16'777'216, 0},
        {"an absolute 50 µs", false, 0, 10 * kSecond, int64_t{50 * kMicrosecond}, {}, 50 * kMicrosecond, 0},
        {"an empty amount", false, 0, 3 * kSecond, std::monostate{}, {}, 10 * kSecond, 0},
        {"a live timeline with an anchor", false, 7 * kSecond, 10 * kSecond, 0.5f, 0.5f, 5 * kSecond, 7 * kSecond},
        {"paused, 0.5 at anchor 0.5", true, 100 * kSecond, 10 * kSecond, 0.5f, 0.5f, 5 * kSecond, 97'500'000'000},
        {"paused, 0.5 at the left edge", true, 100 * kSecond, 10 * kSecond, 0.5f, 0.0f, 5 * kSecond, 95 * kSecond},
        {"paused, 0.5 at the right edge", true, 100 * kSecond, 10 * kSecond, 0.5f, 1.0f, 5 * kSecond, 100 * kSecond},
        {"paused without an anchor", true, 100 * kSecond, 10 * kSecond, 0.5f, {}, 5 * kSecond, 100 * kSecond},
        {"paused, an absolute 20 s at anchor 0.5", true, 100 * kSecond, 10 * kSecond, int64_t{20 * kSecond}, 0.5f,
         20 * kSecond, 105 * kSecond},
        {"paused, an empty amount at anchor 0.5", true, 100 * kSecond, 4 * kSecond, std::monostate{}, 0.5f,
         10 * kSecond, 103 * kSecond},
        {"paused at the end of the axis", true, kMax, 10 * kSecond, 2.0f, 0.0f, 20 * kSecond, kMax},
        {"paused on a span of zero width", true, 100 * kSecond, 0, 0.5f, 0.5f, 100 * kMicrosecond, 100 * kSecond},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeTimeline(entry.paused, entry.endTime, entry.span);
        // Amount holds a float factor, an int64 absolute span, or std::monostate for no amount.
        ZoomTimeline zoom(entry.amount, entry.anchor);
        EXPECT_TRUE(ApplyWhilePublished(zoom, snapshot));
        EXPECT_EQ(snapshot.timeline->span, entry.expectedSpan);
        // A paused zoom with an anchor keeps the time under that anchor. With end 100 s and span
        // 10 s, anchor 0.5 sits on 95 s; the new 5 s span keeps 95 s at its middle, so the end
        // becomes 97.5 s. Anchor 0 keeps the left edge at 90 s, giving an end of 95 s. Live
        // timelines and zooms without an anchor keep their end time.
        EXPECT_EQ(snapshot.timeline->endTime, entry.expectedEndTime);
        EXPECT_EQ(snapshot.timeline->paused, entry.paused);
    }
}

TEST(TimelineActionsTest, AZoomToANonPositiveSpanOrByANonFiniteFactorOrAnchorIsRefused)
{
    struct Case
    {
        const char* what;
        ZoomTimeline::Amount amount;
        std::optional<float> anchor;
    };
    // The amount and the anchor are refused independently. A NaN anchor fails even with a valid
    // 0.5 factor, and an infinite anchor fails even with an empty amount. A negative absolute span
    // is refused, whereas a negative factor is clamped to 100 µs in the test above.
    const Case cases[] = {
        {"an absolute span of 0", int64_t{0}, 0.5f},
        {"a negative absolute span", int64_t{-5 * kSecond}, {}},
        {"the smallest absolute span", std::numeric_limits<int64_t>::min(), {}},
        {"a NaN factor", kNaN, 0.5f},
        {"an infinite factor", kInfinity, {}},
        {"a negatively infinite factor", -kInfinity, {}},
        {"a NaN anchor", 0.5f, kNaN},
        {"an infinite anchor", std::monostate{}, kInfinity},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeTimeline(true, 100 * kSecond, 10 * kSecond);
        ZoomTimeline zoom(entry.amount, entry.anchor);
        ExpectRefused(zoom, snapshot);
    }
}

TEST(TimelineActionsTest, APanMovesOnlyAPausedTimelineAndClampsTheScrollIntoTheList)
{
    struct Case
    {
        const char* what;
        bool paused;
        std::vector<int32_t> heights;
        int32_t scroll;
        int64_t expectedEndTime;
        int32_t expectedScroll;
    };
    // The timeline is 300 pixels tall: three rows of 144 scroll by at most 156.
    const Case cases[] = {
        {"a paused timeline", true, {144, 144, 144}, 20, 70 * kSecond, 20},
        {"a live timeline", false, {144, 144, 144}, 20, 50 * kSecond, 20},
        {"a scroll offset above the maximum", true, {144, 144, 144}, 500, 70 * kSecond, 156},
        {"a scroll offset at the maximum", true, {144, 144, 144}, 156, 70 * kSecond, 156},
        {"a scroll offset below 0", true, {144, 144, 144}, -30, 70 * kSecond, 0},
        {"a list that fits", false, {144}, 40, 50 * kSecond, 0},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        // MakeList starts the scroll at 10, so an expected scroll of 20 comes from the pan's own
        // offset and not from the starting value.
        StateSnapshot snapshot = MakeList(entry.heights, 300, 10);
        snapshot.timeline->paused = entry.paused;
        snapshot.timeline->endTime = 50 * kSecond;
        // The pan asks for an end time of 70 s, which only a paused timeline takes; a live one
        // keeps 50 s. The scroll is applied and clamped either way: 500 becomes 156, −30 becomes
        // 0, and a single 144-pixel row fits in 300 pixels, so its maximum is 0.
        PanTimeline pan(70 * kSecond, entry.scroll);
        EXPECT_TRUE(ApplyWhilePublished(pan, snapshot));
        EXPECT_EQ(snapshot.timeline->endTime, entry.expectedEndTime);
        EXPECT_EQ(snapshot.timeline->paused, entry.paused);
        EXPECT_EQ(snapshot.session->metrics->scroll, entry.expectedScroll);
    }
}

TEST(TimelineActionsTest, ResumingIsRefusedWhileTheDataServerHasNoLiveSource)
{
    // 1 to 5: a live source that failed or stopped; 6 to 9: a file.
    for(int32_t status = 1; status <= 9; ++status)
    {
        SCOPED_TRACE(status);
        StateSnapshot snapshot = MakeTimeline(true, 100 * kSecond, 10 * kSecond);
        snapshot.dataServer->status = status;
        // Gives the selection a child row, the kind of selection a successful resume clears in the
        // next test.
        snapshot.hotPathSelection->AddChild("child", 0.5f);
        TogglePause toggle;
        ExpectRefused(toggle, snapshot);
    }
}

TEST(TimelineActionsTest, ResumingALiveSourceFollowsItAgainAndClearsAHotPathSelectionWithRows)
{
    struct Case
    {
        const char* what;
        bool child;
        bool stackEntry;
        bool expectedCleared;
    };
    // A selection with any rows, children or stack entries, is cleared along with its time and y,
    // while one without rows keeps time 5'000 and y 40. IsEmpty is expected true in every case, so
    // it depends on the rows alone.
    const Case cases[] = {
        {"a selection with children", true, false, true},
        {"a selection with a stack", false, true, true},
        {"a selection without rows", false, false, false},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeTimeline(true, 100 * kSecond, 10 * kSecond);
        HotPathSelectionState& selection = *snapshot.hotPathSelection;
        if(entry.child)
        {
            selection.AddChild("child", 0.25f);
        }
        if(entry.stackEntry)
        {
            selection.AddStackEntry("parent", 0.5f, 0.75f);
        }
        selection.time = 5'000;
        selection.y = 40;

        TogglePause toggle;
        EXPECT_TRUE(ApplyWhilePublished(toggle, snapshot));
        EXPECT_FALSE(snapshot.timeline->paused);
        // Resuming keeps the span; only the paused flag and the selection change.
        EXPECT_EQ(snapshot.timeline->span, 10 * kSecond);
        EXPECT_TRUE(snapshot.hotPathSelection->IsEmpty());
        EXPECT_EQ(snapshot.hotPathSelection->time, entry.expectedCleared ? 0 : 5'000);
        EXPECT_EQ(snapshot.hotPathSelection->y, entry.expectedCleared ? 0 : 40);
    }
}

TEST(TimelineActionsTest, PausingFreezesTheTimelineAtTheSourceTimeNow)
{
    struct Case
    {
        const char* what;
        int64_t clock;
        int64_t clockOffset;
        int32_t status;
        int64_t expectedEndTime;
    };
    // Pausing sets the end time to the viewer clock plus the source's clock offset, discarding the
    // previous end of 7 s: 50 s + 2 s = 52 s and 50 s − 45 s = 5 s. kMax − 5 + 10 saturates at
    // kMax instead of wrapping. A stopped source (status 5) can still be paused.
    const Case cases[] = {
        {"a source clock ahead of the viewer's", 50 * kSecond, 2 * kSecond, 0, 52 * kSecond},
        {"a source clock behind the viewer's", 50 * kSecond, -45 * kSecond, 0, 5 * kSecond},
        {"no offset measured yet", 50 * kSecond, 0, 0, 50 * kSecond},
        {"a source that stopped", 50 * kSecond, 2 * kSecond, 5, 52 * kSecond},
        {"the end of the clock", kMax - 5, 10, 0, kMax},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        const ScopedViewerClock clock(entry.clock);
        StateSnapshot snapshot = MakeTimeline(false, 7 * kSecond, 10 * kSecond);
        snapshot.clockOffset = entry.clockOffset;
        snapshot.dataServer->status = entry.status;
        TogglePause toggle;
        EXPECT_TRUE(ApplyWhilePublished(toggle, snapshot));
        EXPECT_TRUE(snapshot.timeline->paused);
        EXPECT_EQ(snapshot.timeline->endTime, entry.expectedEndTime);
        EXPECT_EQ(snapshot.timeline->span, 10 * kSecond);
    }
}

TEST(TimelineActionsTest, AdjustingTheTimespanPausesTheTimelineOnTheRange)
{
    struct Case
    {
        const char* what;
        bool paused;
        int64_t start;
        int64_t end;
        int64_t expectedSpan;
    };
    // Adjusting always pauses, sets the end time to end and the span to end − start. Negative
    // times are accepted, as the 1 ns case shows. The full int64 range would need a span of 2^64 −
    // 1, so it saturates at kMax.
    const Case cases[] = {
        {"a live timeline", false, 20 * kSecond, 23 * kSecond, 3 * kSecond},
        {"a paused timeline", true, 20 * kSecond, 23 * kSecond, 3 * kSecond},
        {"a range of 1 ns", false, -5, -4, 1},
        {"a range wider than the largest span", false, std::numeric_limits<int64_t>::min(), kMax, kMax},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeTimeline(entry.paused, 100 * kSecond, 10 * kSecond);
        AdjustTimespan adjust(entry.start, entry.end);
        EXPECT_TRUE(ApplyWhilePublished(adjust, snapshot));
        EXPECT_TRUE(snapshot.timeline->paused);
        EXPECT_EQ(snapshot.timeline->endTime, entry.end);
        EXPECT_EQ(snapshot.timeline->span, entry.expectedSpan);
    }
}

TEST(TimelineActionsTest, ARangeThatDoesNotEndAfterItStartsIsRefused)
{
    struct Case
    {
        const char* what;
        int64_t start;
        int64_t end;
    };
    // Only end > start is accepted; an empty range fails just as a reversed one does, rather than
    // producing a zero span.
    const Case cases[] = {
        {"an empty range", 20 * kSecond, 20 * kSecond},
        {"a reversed range", 23 * kSecond, 20 * kSecond},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeTimeline(false, 100 * kSecond, 10 * kSecond);
        AdjustTimespan adjust(entry.start, entry.end);
        ExpectRefused(adjust, snapshot);
    }
}

TEST(TimelineActionsTest, ANewTimelineSizeReachesTheSessionAndTheListAndKeepsTheScrollInRange)
{
    struct Case
    {
        const char* what;
        int32_t scroll;
        int32_t height;
        int32_t expectedScroll;
    };
    // Three rows of 144 in a timeline of 300 scroll by at most 156.
    const Case cases[] = {
        {"a taller timeline lets less of the list scroll", 156, 400, 56},
        {"a timeline that all rows fit into", 156, 600, 0},
        {"a shorter timeline keeps the offset", 156, 200, 156},
        {"a negative offset", -5, 300, 0},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot = MakeList({144, 144, 144}, 300, entry.scroll);
        // In these cases the scroll maximum is 24 more than the rows' total minus the timeline
        // height, floored at 0. At 400: 432 − 400 + 24 = 56. At 600 it goes below 0, giving 0. At
        // 200 it is 256, so 156 stays.
        SetTimelineSize resize(1024, entry.height);
        EXPECT_TRUE(ApplyWhilePublished(resize, snapshot));
        EXPECT_EQ(snapshot.session->timelineWidth, 1024);
        EXPECT_EQ(snapshot.session->timelineHeight, entry.height);
        EXPECT_EQ(snapshot.session->metrics->timelineWidth, 1024);
        EXPECT_EQ(snapshot.session->metrics->timelineHeight, entry.height);
        EXPECT_EQ(snapshot.session->metrics->scroll, entry.expectedScroll);
    }
}

TEST(TimelineActionsTest, TheHotPathViewTradesTheMeasureToolForTheSelectTool)
{
    struct Case
    {
        const char* what;
        ViewKind view;
        WidgetKind widget;
        ViewKind requested;
        WidgetKind expectedWidget;
    };
    // Only switching to the hot path while the measure tool is active replaces the widget, with
    // Select. Other tools, and switches to the timeline, keep the active widget.
    const Case cases[] = {
        {"to the hot path with the measure tool", ViewKind::Timeline, WidgetKind::Measure, ViewKind::HotPath,
         WidgetKind::Select},
        {"to the hot path with the pan tool", ViewKind::Timeline, WidgetKind::Pan, ViewKind::HotPath, WidgetKind::Pan},
        {"to the timeline with the measure tool", ViewKind::Timeline, WidgetKind::Measure, ViewKind::Timeline,
         WidgetKind::Measure},
        {"from the hot path to the timeline", ViewKind::HotPath, WidgetKind::Zoom, ViewKind::Timeline,
         WidgetKind::Zoom},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        StateSnapshot snapshot;
        snapshot.session->view = entry.view;
        snapshot.session->activeWidget = entry.widget;
        ActionChangeView change(entry.requested);
        EXPECT_TRUE(ApplyWhilePublished(change, snapshot));
        EXPECT_EQ(snapshot.session->view, entry.requested);
        EXPECT_EQ(snapshot.session->activeWidget, entry.expectedWidget);
    }
}

TEST(TimelineActionsTest, ChangingTheWidgetActivatesItInEitherView)
{
    for(const ViewKind view : {ViewKind::Timeline, ViewKind::HotPath})
    {
        for(const WidgetKind widget : {WidgetKind::Select, WidgetKind::Pan, WidgetKind::Zoom, WidgetKind::Measure})
        {
            SCOPED_TRACE(testing::Message() << int32_t(view) << " " << int32_t(widget));
            StateSnapshot snapshot;
            snapshot.session->view = view;
            // Every case starts on Pan, so the Pan case checks that choosing the widget already
            // active still succeeds.
            snapshot.session->activeWidget = WidgetKind::Pan;
            ActionChangeWidget change(widget);
            EXPECT_TRUE(ApplyWhilePublished(change, snapshot));
            EXPECT_EQ(snapshot.session->activeWidget, widget);
            EXPECT_EQ(snapshot.session->view, view);
        }
    }
}

TEST(TimelineActionsTest, AVisibilityChangeSetsItsFlagAndUndoRestoresThePreviousValue)
{
    struct Kind
    {
        const char* what;
        // make returns each action through the UndoAction base, and flag is a pointer to member.
        // This lets one loop body drive both visibility actions over all four initial/requested
        // pairs, including those that request the current value.
        std::unique_ptr<UndoAction> (*make)(bool requested);
        bool TimelineState::*flag;
    };
    const Kind kinds[] = {
        {"flows",
         [](bool requested) -> std::unique_ptr<UndoAction>
         { return std::make_unique<ChangeFlowVisibility>(requested); },
         &TimelineState::flowsVisible},
        {"markers",
         [](bool requested) -> std::unique_ptr<UndoAction>
         { return std::make_unique<ChangeMarkerVisibility>(requested); },
         &TimelineState::markersVisible},
    };
    for(const Kind& kind : kinds)
    {
        for(const bool initial : {false, true})
        {
            for(const bool requested : {false, true})
            {
                SCOPED_TRACE(testing::Message() << kind.what << " from " << initial << " to " << requested);
                StateSnapshot snapshot;
                (*snapshot.timeline).*kind.flag = initial;
                const std::unique_ptr<UndoAction> action = kind.make(requested);
                EXPECT_TRUE(ApplyWhilePublished(*action, snapshot));
                EXPECT_EQ((*snapshot.timeline).*kind.flag, requested);
                // Undo restores the value seen before the do, not the negation of requested; the
                // cases where initial equals requested show the difference.
                UndoWhilePublished(*action, snapshot);
                EXPECT_EQ((*snapshot.timeline).*kind.flag, initial);
            }
        }
    }
}

TEST(TimelineActionsTest, AVisibilityChangeUndoneBeforeItsDoChangesNothing)
{
    for(const bool requested : {false, true})
    {
        SCOPED_TRACE(requested);
        StateSnapshot snapshot;
        snapshot.timeline->flowsVisible = !requested;
        snapshot.timeline->markersVisible = !requested;
        ChangeFlowVisibility flows(requested);
        ChangeMarkerVisibility markers(requested);
        // The flags start opposite to what each action would set, so an undo that wrongly wrote
        // either value would be caught.
        ExpectNoChange(snapshot, [&](StateSnapshot& working) { flows.Undo(working); });
        ExpectNoChange(snapshot, [&](StateSnapshot& working) { markers.Undo(working); });
    }
}

} // namespace
} // namespace orle::state_test
