/*
 * Drives ViewTimeline on the CPU with scripted pointer input and checks the actions it posts, its
 * widget sets and its clear colour. Each view consumes a StateSnapshot and sends actions to a
 * RecordingSink. Posted and expected actions are compared by applying each to a fresh paused
 * session and comparing the resulting Outcome. Pixel coordinates are device pixels at a pixel
 * scale of 2. Vertical positions become rows as scroll + y / 2 - timebar height.
 */
#include "ViewsTestSupport.h"

#include "../State/StateTestSupport.h"

#include "App/EventSink.h"
#include "State/Action.h"
#include "State/ActionTimelineSelect.h"
#include "State/Metric.h"
#include "State/PanTimeline.h"
#include "State/StateSnapshot.h"
#include "State/ZoomTimeline.h"
#include "Views/ViewTimeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace orle::views_test
{
namespace
{

using state_test::ScopedThemeIntegers;

constexpr int32_t kLeft = InputState::kButtonLeft;
constexpr int32_t kMiddle = InputState::kButtonMiddle;
// Powers of two, so that every pointer position is a whole time: a pixel is 2^23 ns of the 2^33 ns (8.6 s) span.
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 500;
constexpr int32_t kTimebarHeight = 30;
constexpr int64_t kEndTime = 100'000'000'000;
constexpr int64_t kSpan = int64_t(1) << 33;
// 2^33 / 2^10 = 2^23 = 8,388,608 ns per device pixel.
constexpr int64_t kPixel = kSpan / kWidth;
// 100,000,000,000 - 8,589,934,592 = 91,410,065,408 ns, the time at x = 0.
constexpr int64_t kStart = kEndTime - kSpan;
// Logical pixels; every expected row starts from this offset.
constexpr int32_t kScroll = 300;

// The application's sink as the views see it: it keeps every action posted to it.
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    // Keeps each action in posting order; tests clear the list between cases.
    void PostAction(std::unique_ptr<Action> action) override { actions.push_back(std::move(action)); }

    std::vector<std::unique_ptr<Action>> actions;
};

// A widget that notes its own deletion, to tell a rebuilt widget set from a kept one.
class SentinelWidget final : public Widget
{
public:
    explicit SentinelWidget(bool& deleted)
        : m_deleted(&deleted)
    {
    }
    // Writes through the pointer, so the bool must outlive the widget.
    ~SentinelWidget() override { *m_deleted = true; }

private:
    bool* m_deleted; // not owned
};

// A session at a pixel scale of 2, kSpan ending at 100 s, its metric list scrolled by 300 logical pixels and long
// enough to scroll much further.
StateSnapshot MakeSnapshot(bool paused, WidgetKind tool, int64_t endTime = kEndTime)
{
    StateSnapshot snapshot;
    snapshot.timeline->paused = paused;
    snapshot.timeline->endTime = endTime;
    snapshot.timeline->span = kSpan;
    snapshot.session->activeWidget = tool;
    MetricsState& metrics = *snapshot.session->metrics;
    // The timeline is laid out in logical pixels, half of the 1024 x 500 device size.
    metrics.timelineWidth = kWidth / 2;
    metrics.timelineHeight = kHeight / 2;
    for(int32_t id = 1; id <= 10; ++id)
    {
        metrics.rows.push_back(Metric::ForChannel(id, uint16_t(id), 1000));
    }
    metrics.scroll = kScroll;
    // The visible span ends at endTime, so x maps to endTime - kSpan + x * kPixel.
    snapshot.visibleSpan = {endTime - kSpan, endTime};
    snapshot.pixelScale = 2.0f;
    snapshot.renderReady = true;
    return snapshot;
}

// What an action did to a session: the timeline's end time and span, the scroll offset and the selected box.
struct Outcome
{
    int64_t endTime = 0;
    int64_t span = 0;
    int32_t scroll = 0;
    int64_t selectionStart = 0;
    int64_t selectionEnd = 0;
    int32_t selectionTop = 0;
    int32_t selectionBottom = 0;

    // The defaulted equality compares all seven fields, and PrintTo lets a failed comparison show
    // both outcomes.
    bool operator==(const Outcome&) const = default;
    friend void PrintTo(const Outcome& o, std::ostream* stream)
    {
        *stream << "end " << o.endTime << ", span " << o.span << ", scroll " << o.scroll << ", selection ["
                << o.selectionStart << ", " << o.selectionEnd << "] x [" << o.selectionTop << ", " << o.selectionBottom
                << "]";
    }
};

// Actions are compared by what they do: each is applied to its own copy of a paused session.
Outcome ApplyToSession(Action& action)
{
    // A new paused select-tool session per call, so two compared actions always start from
    // identical state.
    StateSnapshot snapshot = MakeSnapshot(true, WidgetKind::Select);
    EXPECT_TRUE(action.Apply(snapshot));
    const TimelineSelectionState& selection = *snapshot.timelineSelection;
    // Field order matches Outcome's declaration order.
    return {snapshot.timeline->endTime,
            snapshot.timeline->span,
            snapshot.session->metrics->scroll,
            selection.start,
            selection.end,
            selection.top,
            selection.bottom};
}

class ViewTimelineTest : public ::testing::Test
{
protected:
    // A view over the sink that has consumed snapshot and been given its size by a frame.
    std::unique_ptr<ViewTimeline> MakeView(const StateSnapshot& snapshot)
    {
        // The size is given before the snapshot is consumed, as a frame gives it.
        auto view = std::make_unique<ViewTimeline>(&m_sink);
        view->SetSize(kWidth, kHeight);
        view->ConsumeState(snapshot);
        return view;
    }

    // The bar height of 30 is subtracted from every expected row; the Layer0 value is the one the
    // last clear-colour check reads.
    const ScopedThemeIntegers m_theme{{{"timebarHeight", kTimebarHeight}}, {{"Layer0", 0xFF0D1A27}}};
    RecordingSink m_sink;
};

TEST_F(ViewTimelineTest, EveryGestureBecomesItsActionByThePositionsUnderThePointer)
{
    // At a pixel scale of 2, y = 2 is a logical pixel below the scroll offset of 300, less the bar's 30.
    struct Case
    {
        const char* name;
        bool paused;
        WidgetKind tool;
        std::function<void(InputPlayer&)> play;
        std::vector<std::function<std::unique_ptr<Action>()>> expected;
    };
    // Each helper returns a factory, so every comparison builds a fresh expected action.
    const auto select = [](int64_t start, int64_t end, int32_t top, int32_t bottom)
    {
        return [=]
        {
            return std::make_unique<ActionTimelineSelect>(start, end, top, bottom);
        };
    };
    const auto zoom = [](float factor, float anchor)
    {
        return [=]
        {
            return std::make_unique<ZoomTimeline>(ZoomTimeline::Amount(factor), anchor);
        };
    };
    const auto pan = [](int64_t endTime, int32_t scroll)
    {
        return [=]
        {
            return std::make_unique<PanTimeline>(endTime, scroll);
        };
    };
    // E.g. the first box: x 256 and 768 map to kStart + 256 and 768 pixels, and y 60 and 460 halve
    // to 30 and 230, giving rows 300 and 500. In the second, 31 / 2 = 15.5 and 41 / 2 = 20.5
    // truncate to give 285 and 290. The wheel at x 256 anchors at 256 / 1024 = 0.25. A pan right
    // by 128 sets end to kStart + 896 pixels (kEndTime - 128 pixels), and 60 device pixels down
    // gives 300 - 30 = 270.
    const std::vector<Case> cases = {
        {"a box drawn right to left and bottom to top is normalised",
         true,
         WidgetKind::Select,
         [](InputPlayer& p) { p.MoveTo(768, 460).Press(kLeft).MoveTo(256, 60).Release(kLeft); },
         {select(kStart + 256 * kPixel, kStart + 768 * kPixel, 300 + 30 - 30, 300 + 230 - 30)}},
        {"a box drawn left to right and top to bottom; half pixels are truncated",
         true,
         WidgetKind::Select,
         [](InputPlayer& p) { p.MoveTo(128, 31).Press(kLeft).MoveTo(1024, 41).Release(kLeft); },
         {select(kStart + 128 * kPixel, kEndTime, 285, 290)}},
        {"the wheel zooms about the pointer's fraction of the width",
         true,
         WidgetKind::Select,
         [](InputPlayer& p) { p.MoveTo(256, 100).Wheel(1).Wheel(-2); },
         {zoom(1.0f - 0.2f * 1.0f, 0.25f), zoom(1.0f - 0.2f * -2.0f, 0.25f)}},
        {"the zoom tool zooms by the vertical drag about the press point",
         true,
         WidgetKind::Zoom,
         [](InputPlayer& p) { p.MoveTo(512, 100).Press(kLeft).Move(0, 5).Move(0, -10).Release(kLeft); },
         {zoom(1.0f - 0.02f * 5.0f, 0.5f), zoom(1.0f - 0.02f * -10.0f, 0.5f)}},
        {"a pan keeps the time and the row under the pointer",
         true,
         WidgetKind::Pan,
         [](InputPlayer& p) { p.MoveTo(512, 200).Press(kLeft).MoveTo(640, 260).Release(kLeft).MoveTo(0, 0); },
         {pan(kStart + 512 * kPixel + 384 * kPixel, 300), pan(kStart + 512 * kPixel + 384 * kPixel, 270)}},
        {"the middle button pans in the select tool",
         true,
         WidgetKind::Select,
         [](InputPlayer& p) { p.MoveTo(512, 200).Press(kMiddle).MoveTo(256, 100).Release(kMiddle); },
         {pan(kStart + 512 * kPixel + 768 * kPixel, 300), pan(kStart + 512 * kPixel + 768 * kPixel, 350)}},
        {"live, the wheel still zooms",
         false,
         WidgetKind::Select,
         [](InputPlayer& p) { p.MoveTo(512, 0).Wheel(1); },
         {zoom(1.0f - 0.2f, 0.5f)}},
        {"live, boxes and pans do nothing",
         false,
         WidgetKind::Pan,
         [](InputPlayer& p)
         {
             // With the pan tool and live, neither the left drag nor the middle drag may post.
             p.MoveTo(512, 200).Press(kLeft).MoveTo(640, 260).Release(kLeft);
             p.Press(kMiddle).MoveTo(100, 100).Release(kMiddle);
         },
         {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_sink.actions.clear();
        const std::unique_ptr<ViewTimeline> view = MakeView(MakeSnapshot(test.paused, test.tool));
        InputPlayer player(*view);

        test.play(player);

        // Counts must match exactly, so a gesture posting an extra action, such as the move after
        // the pan's release, fails here.
        ASSERT_EQ(m_sink.actions.size(), test.expected.size());
        for(size_t index = 0; index < test.expected.size(); ++index)
        {
            const std::unique_ptr<Action> expected = test.expected[index]();
            EXPECT_EQ(ApplyToSession(*m_sink.actions[index]), ApplyToSession(*expected)) << "action " << index;
        }
        // The view reports the last pointer position the player sent.
        EXPECT_EQ(view->GetPointerPosition(),
                  (std::array<float, 2>{player.GetState().pointerX, player.GetState().pointerY}));
    }
}

TEST_F(ViewTimelineTest, BeforeTheRenderThreadSetsTheScaleWidgetEventsReadLogicalPixels)
{
    StateSnapshot snapshot = MakeSnapshot(true, WidgetKind::Select);
    snapshot.renderReady = false;
    const std::unique_ptr<ViewTimeline> view = MakeView(snapshot);

    // Without the render thread's scale, y is read unhalved: 300 + 30 - 30 = 300 and 300 + 40 - 30
    // = 310, where halving would give 285 and 290; x 0 and 1024 still map to kStart and kEndTime.
    InputPlayer(*view).MoveTo(0, 30).Press(kLeft).MoveTo(1024, 40).Release(kLeft);

    ASSERT_EQ(m_sink.actions.size(), 1u);
    ActionTimelineSelect expected(kStart, kEndTime, 300, 310);
    EXPECT_EQ(ApplyToSession(*m_sink.actions[0]), ApplyToSession(expected));
}

TEST_F(ViewTimelineTest, TheWidgetSetIsRebuiltOnlyWhenThePausedFlagOrTheActiveToolChanges)
{
    struct Step
    {
        const char* name;
        bool paused;
        WidgetKind tool;
        int64_t endTime;
        bool rebuilt;
        size_t widgets;
    };
    const std::vector<Step> steps = {
        {"the first snapshot builds the live set: the wheel zoom", false, WidgetKind::Select, kEndTime, true, 1},
        {"live, another tool keeps the set", false, WidgetKind::Pan, kEndTime, false, 1},
        {"live, another time keeps the set", false, WidgetKind::Pan, kEndTime + 5, false, 1},
        {"pausing with the pan tool: zoom, left pan, middle pan", true, WidgetKind::Pan, kEndTime, true, 3},
        {"paused, another end time keeps the set", true, WidgetKind::Pan, kEndTime - 7, false, 3},
        {"the zoom tool: zoom with drag, middle pan", true, WidgetKind::Zoom, kEndTime, true, 2},
        {"the select tool: box, zoom, middle pan", true, WidgetKind::Select, kEndTime, true, 3},
        {"the measure tool: measure, zoom, middle pan", true, WidgetKind::Measure, kEndTime, true, 3},
        {"an unknown tool has none", true, WidgetKind(7), kEndTime, true, 0},
        {"back to live", false, WidgetKind(7), kEndTime, true, 1},
    };
    // The sentinel is installed after every set built, so its deletion tells a rebuild.
    bool sentinelDeleted = false;
    // Built directly, without MakeView, since only widget sets are checked.
    ViewTimeline view(&m_sink);
    // Installed before the first snapshot, so the first step must delete it.
    view.AddWidget(std::make_unique<SentinelWidget>(sentinelDeleted));
    for(const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        view.ConsumeState(MakeSnapshot(step.paused, step.tool, step.endTime));

        EXPECT_EQ(view.GetSnapshot().timeline->endTime, step.endTime);
        EXPECT_EQ(sentinelDeleted, step.rebuilt);
        // A kept set still holds the sentinel, one widget beyond the set's own.
        EXPECT_EQ(view.GetWidgetCount(), step.widgets + (step.rebuilt ? 0 : 1));
        // After a rebuild a new sentinel is installed, so each step detects only its own rebuild.
        if(sentinelDeleted)
        {
            sentinelDeleted = false;
            view.AddWidget(std::make_unique<SentinelWidget>(sentinelDeleted));
        }
    }
}

TEST_F(ViewTimelineTest, ABoxDragSurvivesASnapshotOfTheSameToolAndIsReadAgainstTheNewestOne)
{
    const std::unique_ptr<ViewTimeline> view = MakeView(MakeSnapshot(true, WidgetKind::Select));
    InputPlayer player(*view);
    // The press and the first move happen under the first snapshot, ending at 100 s.
    player.MoveTo(128, 100).Press(kLeft).MoveTo(256, 120);

    constexpr int64_t kNewEnd = 50'000'000'000;
    view->ConsumeState(MakeSnapshot(true, WidgetKind::Select, kNewEnd));
    player.Release(kLeft);

    ASSERT_EQ(m_sink.actions.size(), 1u);
    // Times use the new end: 50 s - kSpan + 128 and 256 pixels; rows are 300 + 100 / 2 - 30 = 320
    // and 300 + 120 / 2 - 30 = 330.
    ActionTimelineSelect expected(kNewEnd - kSpan + 128 * kPixel, kNewEnd - kSpan + 256 * kPixel, 320, 330);
    EXPECT_EQ(ApplyToSession(*m_sink.actions[0]), ApplyToSession(expected));
}

TEST_F(ViewTimelineTest, TheClearColourIsLayerZeroWithEachByteDividedByOnePointThreeAndTruncated)
{
    struct Case
    {
        uint32_t layer0;
        std::array<uint32_t, 3> bytes;
    };
    // Red comes from bits 16 to 23 and blue from bits 0 to 7. For 0xFF0C8001: 12 / 1.3 = 9.2 → 9,
    // 128 / 1.3 = 98.5 → 98, 1 / 1.3 → 0. Alpha 0 in the third case still yields opaque output,
    // and 255 / 1.3 = 196.2 → 196.
    const std::vector<Case> cases = {
        {0xFF000000, {0, 0, 0}},
        // 13, 26 and 39 divide by 1.3 to whole numbers, which must not be truncated to the byte below.
        {0xFF0D1A27, {10, 20, 30}},
        {0x00FFFFFF, {196, 196, 196}},
        {0xFF0C8001, {9, 98, 0}},
    };
    for(const Case& test : cases)
    {
        const WidgetView::Colour colour = ViewTimeline::MakeClearColour(test.layer0);
        EXPECT_EQ(colour, (WidgetView::Colour{float(test.bytes[0]) / 255.0f, float(test.bytes[1]) / 255.0f,
                                              float(test.bytes[2]) / 255.0f, 1.0f}))
            << std::hex << test.layer0;
    }
    // A new view's clear colour comes from the theme's Layer0 set in m_theme.
    EXPECT_EQ(ViewTimeline(&m_sink).GetClearColour(), ViewTimeline::MakeClearColour(0xFF0D1A27));
}

} // namespace
} // namespace orle::views_test
