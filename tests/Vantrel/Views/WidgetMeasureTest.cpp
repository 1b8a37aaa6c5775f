/*
 * Tests the measuring tool through a real session view. The fixture installs a WidgetMeasure in a
 * VtView, and Consume hands the view a paused timeline with two activity rows, optionally with
 * stored activities and a pixel scale. Tests either play clicks through InputPlayer and read back
 * the phase and both points, or ask the widget directly where a position snaps. Widget access goes
 * through the fixture's raw pointer, so any test that swaps the widget must refresh that pointer.
 */
#include "ViewsTestSupport.h"

#include "../State/StateStoreSupport.h"

#include "State/StateSnapshot.h"
#include "Views/VtView.h"
#include "Views/Widgets/WidgetMeasure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace orle
{

// Lets gtest print a MeasurePoint as time, channel and depth in failure messages instead of as raw
// bytes.
void PrintTo(const MeasurePoint& point, std::ostream* stream)
{
    *stream << "{" << point.time << ", channel " << point.channel << ", depth " << point.depth << "}";
}

namespace views_test
{
namespace
{

using Phase = WidgetMeasure::Phase;

// A paused timeline 1024 pixels wide over 10,240,000 ns: each pixel is exactly 10,000 ns, so x / width and the
// products stay exact in single precision and a point's time reads as T(x). The snap tolerance is about 1 % of the
// span, 102,400 ns or 10.24 pixels.
constexpr int32_t kWidth = 1024;
constexpr int64_t kPixel = 10'000;
constexpr int64_t kStart = 100'000'000;
// 1024 x 10,000 = 10,240,000 ns, so the whole width is exactly the span and T(1024) is the
// timeline's end.
constexpr int64_t kSpan = kWidth * kPixel;

// Takes a double so that half-pixel positions such as 110.5 map to whole nanoseconds (1,105,000
// past kStart); any remaining fraction is truncated.
constexpr int64_t T(double x)
{
    return kStart + int64_t(x * double(kPixel));
}

// Two activity rows of 100 logical pixels below the default time bar of 24: channel 1 spans y 24 to 124, channel 2
// y 124 to 224. Lanes of 24 count up from each row's bottom.
constexpr float kRow1Lane0 = 112.0f;
// Lane 2 of row 1 is y 52 to 76, two lanes of 24 above lane 0 (100 to 124), so 64 is its middle.
constexpr float kRow1Lane2 = 64.0f;
// Row 2 runs from y 124 to 224: lane 0 is y 200 to 224 and lane 1 is y 176 to 200, centred on 212
// and 188.
constexpr float kRow2Lane0 = 212.0f;
constexpr float kRow2Lane1 = 188.0f;

// The point the widget reports when nothing snaps: the pointer's time with no channel and depth 0.
MeasurePoint Unsnapped(int64_t time)
{
    return {time, MeasurePoint::kNoChannel, 0};
}

// A session view over the paused timeline and the two rows, with the measure tool installed.
class WidgetMeasureTest : public ::testing::Test
{
protected:
    // The view takes ownership of the widget, so the raw pointer is kept before the unique_ptr is
    // moved away.
    WidgetMeasureTest()
        : m_view(nullptr)
    {
        m_view.SetSize(kWidth, 400);
        auto widget = std::make_unique<WidgetMeasure>(m_view);
        m_widget = widget.get();
        m_view.AddWidget(std::move(widget));
    }

    // Consumes a snapshot of the timeline and rows with the reader (empty by default), as the render thread fills
    // it when a pixel scale is given.
    void Consume(ProfilerDataReader reader = {}, std::optional<float> pixelScale = std::nullopt)
    {
        StateSnapshot snapshot;
        // Without a pixel scale the snapshot is not render-ready and its scale is 0, which the
        // layout here treats as scale 1.
        snapshot.renderReady = pixelScale.has_value();
        snapshot.pixelScale = pixelScale.value_or(0.0f);
        snapshot.timeline->paused = true;
        snapshot.timeline->endTime = kStart + kSpan;
        snapshot.timeline->span = kSpan;
        // Both rows are 100 logical pixels tall; row order sets which y range each channel
        // occupies.
        snapshot.session->metrics->rows = {Metric::ForChannel(1, 1, 100), Metric::ForChannel(2, 2, 100)};
        snapshot.reader = std::move(reader);
        m_view.ConsumeState(snapshot);
    }

    VtView m_view;
    WidgetMeasure* m_widget = nullptr; // owned by the view
};

// Every case starts from a fresh widget, so the phase and points depend only on that case's input.
TEST_F(WidgetMeasureTest, ClicksPlaceTheTwoPointsAndAClickOnTheSamePointOrARightClickClears)
{
    Consume();
    struct Case
    {
        const char* name;
        std::function<void(InputPlayer&)> play;
        Phase phase;
        std::optional<MeasurePoint> first;
        std::optional<MeasurePoint> second;
    };
    const auto measure = [](InputPlayer& input)
    {
        // y 10 is inside the time bar, where nothing snaps, so both points land at T(x) exactly.
        input.MoveTo(100, 10).Press(0).Release(0).MoveTo(300, 10).Press(0).Release(0);
    };
    const std::vector<Case> cases = {
        {"click, move, click measures", measure, Phase::Showing, Unsnapped(T(100)), Unsnapped(T(300))},
        {"the first point follows the held button and stays where it is released",
         [](InputPlayer& input) { input.MoveTo(100, 10).Press(0).MoveTo(150, 10).Release(0); }, Phase::PlacingSecond,
         Unsnapped(T(150)), Unsnapped(T(150))},
        {"after the first click the second point follows the pointer",
         [](InputPlayer& input) { input.MoveTo(100, 10).Press(0).Release(0).MoveTo(250, 10); }, Phase::PlacingSecond,
         Unsnapped(T(100)), Unsnapped(T(250))},
        {"pressing again while placing the second point changes nothing until the release",
         [](InputPlayer& input) { input.MoveTo(100, 10).Press(0).Release(0).MoveTo(200, 10).Press(0); },
         Phase::PlacingSecond, Unsnapped(T(100)), Unsnapped(T(200))},
        {"a second click on the very same point clears",
         [](InputPlayer& input) { input.MoveTo(100, 10).Press(0).Release(0).Press(0).Release(0); }, Phase::Idle,
         std::nullopt, std::nullopt},
        {"a right click clears a measurement",
         [&](InputPlayer& input)
         {
             measure(input);
             // Only the press is played: the right button clears on press, without waiting for its
             // release.
             input.Press(1);
         },
         Phase::Idle, std::nullopt, std::nullopt},
        {"a right click clears while placing",
         [](InputPlayer& input) { input.MoveTo(100, 10).Press(0).Release(0).MoveTo(200, 10).Press(1).Release(1); },
         Phase::Idle, std::nullopt, std::nullopt},
        {"releasing the middle button while placing the first point fixes it",
         [](InputPlayer& input) { input.MoveTo(100, 10).Press(0).MoveTo(120, 10).Release(2); }, Phase::PlacingSecond,
         Unsnapped(T(120)), Unsnapped(T(120))},
        {"the middle button alone does nothing",
         [](InputPlayer& input) { input.MoveTo(100, 10).Press(2).MoveTo(120, 10).Release(2); }, Phase::Idle,
         std::nullopt, std::nullopt},
        {"a left click after a measurement starts a new one",
         [&](InputPlayer& input)
         {
             measure(input);
             input.MoveTo(500, 10).Press(0);
         },
         Phase::PlacingFirst, Unsnapped(T(500)), std::nullopt},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Clearing and re-adding replaces the previous case's widget; m_widget must be reassigned
        // or it would dangle.
        m_view.ClearWidgets();
        auto widget = std::make_unique<WidgetMeasure>(m_view);
        m_widget = widget.get();
        m_view.AddWidget(std::move(widget));
        // A new player starts from a fresh input state, so pointer position and held buttons do
        // not leak between cases.
        InputPlayer input(m_view);

        test.play(input);

        EXPECT_EQ(m_widget->GetPhase(), test.phase);
        EXPECT_EQ(m_widget->GetFirstPoint(), test.first);
        EXPECT_EQ(m_widget->GetSecondPoint(), test.second);
    }
}

// The snap tolerance is 102,400 ns, or 10.24 pixels; positions are picked just inside or outside
// it, or equidistant between two edges.
TEST_F(WidgetMeasureTest, APointSnapsToTheNearestActivityEdgeOrFlowEndOfTheRowUnderThePointer)
{
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    // Channel 1, depth 0: one bar far from the rest, one short bar whose ends are equally far from its middle.
    store.Activity(1, T(100), T(200), "Alone");
    // Its middle, x 303, is 3 pixels from both ends, which tests the tie between a bar's own start
    // and end.
    store.Activity(1, T(300), T(306), "Short");
    // Channel 1, depth 0: two bars side by side, the first ending 2 pixels before the second starts.
    store.Activity(1, T(800), T(810), "Left");
    // x 811 is 1 pixel from Left's end and from Right's start, while 811.5 is half a pixel nearer
    // Right's start.
    store.Activity(1, T(812), T(830), "Right");
    // Channel 2: a child (depth 1) starting 10 pixels after its parent (depth 0); the child ends first, so it is the
    // earlier candidate.
    store.Activity(2, T(600), T(700), "Parent");
    store.Activity(2, T(610), T(690), "Child");
    // The recurring activity is registered before its instance on channel 1 from x 950 to 990
    // refers to it.
    store.Get().AddRecurringActivity(0, "Tick", 0);
    store.RecurringActivity(1, T(950), T(990), 0);
    store.WriteQueued();
    // A flow from channel 1 at depth 2 to channel 2 at depth 1.
    store.Get().AddFlow(1, T(400), 2, 2, T(450), 1);
    // Reads both channels over the full visible span, so every edge above is a candidate.
    Consume(store.Read({1, 2}, {kStart, kStart + kSpan}));

    struct Case
    {
        const char* name;
        float x;
        float y;
        std::optional<MeasurePoint> snapped;
    };
    const std::vector<Case> cases = {
        {"a click far from any edge stays unsnapped", 500, kRow1Lane0, std::nullopt},
        {"a click over the time bar stays unsnapped", 105, 10, std::nullopt},
        {"a click below the rows stays unsnapped", 105, 300, std::nullopt},
        {"the nearer edge: the start", 105, kRow1Lane0, MeasurePoint{T(100), 1, 0}},
        {"the nearer edge: the end", 193, kRow1Lane0, MeasurePoint{T(200), 1, 0}},
        {"just beyond 1 % of the span is too far", 110.5, kRow1Lane0, std::nullopt},
        {"start and end equally far: the end", 303, kRow1Lane0, MeasurePoint{T(306), 1, 0}},
        {"equally far in time and depth: the earlier candidate stays", 811, kRow1Lane0, MeasurePoint{T(810), 1, 0}},
        {"a later candidate strictly nearer in time wins", 811.5, kRow1Lane0, MeasurePoint{T(812), 1, 0}},
        {"equally far in time: the depth under the pointer wins (the child)", 605, kRow2Lane1,
         MeasurePoint{T(610), 2, 1}},
        {"equally far in time: the depth under the pointer wins (the parent)", 605, kRow2Lane0,
         MeasurePoint{T(600), 2, 0}},
        {"a recurring activity's edge", 952, kRow1Lane0, MeasurePoint{T(950), 1, 0}},
        {"a flow's start on its source row, at its source depth", 402, kRow1Lane2, MeasurePoint{T(400), 1, 2}},
        {"a flow's end on its target row, at its target depth", 447, kRow2Lane0, MeasurePoint{T(450), 2, 1}},
        {"a flow's start does not snap on its target row", 402, kRow2Lane0, std::nullopt},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // FindSnapPoint yields nothing when no edge is in reach, while GetPointAt falls back to
        // the unsnapped time under x.
        EXPECT_EQ(m_widget->FindSnapPoint(test.x, test.y), test.snapped);
        const MeasurePoint point = m_widget->GetPointAt(test.x, test.y);
        // When nothing snaps, the fallback must equal T(x); this holds only because each pixel is
        // exactly 10,000 ns.
        EXPECT_EQ(point, test.snapped.value_or(Unsnapped(T(test.x))));
    }
}

TEST_F(WidgetMeasureTest, AnEmptySpanOrViewSnapsNothing)
{
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    store.Activity(1, T(100), T(200), "Alone");
    store.WriteQueued();
    Consume(store.Read({1}, {kStart, kStart + kSpan}));
    ASSERT_TRUE(m_widget->FindSnapPoint(101, kRow1Lane0).has_value());

    // With zero width, x no longer maps into the span: snapping stops and the point falls back to
    // kStart.
    m_view.SetSize(0, 400);
    EXPECT_EQ(m_widget->FindSnapPoint(101, kRow1Lane0), std::nullopt);
    EXPECT_EQ(m_widget->GetPointAt(101, kRow1Lane0), Unsnapped(kStart));
}

// At scale 2 the time bar is y 0 to 48, row 1 is y 48 to 248 and row 2 is y 248 to 448; x still
// maps to time as before.
TEST_F(WidgetMeasureTest, AtAPixelScaleOf2TheTimeBarRowsAndLanesAreTwiceAsTall)
{
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    store.Activity(1, T(100), T(200), "Alone");
    store.Activity(2, T(600), T(700), "Parent");
    store.Activity(2, T(610), T(690), "Child");
    store.WriteQueued();
    // Passing a scale also marks the snapshot render-ready, as the render thread would.
    Consume(store.Read({1, 2}, {kStart, kStart + kSpan}), 2.0f);

    struct Case
    {
        const char* name;
        float x;
        float y;
        std::optional<MeasurePoint> snapped;
    };
    // 2 x 212 = 424 falls in row 2's lane 0 (400 to 448), and 2 x 188 = 376 in its lane 1 (352 to
    // 400).
    const std::vector<Case> cases = {
        {"row 1", 105, 2 * kRow1Lane0, MeasurePoint{T(100), 1, 0}},
        {"row 2, lane 1", 605, 2 * kRow2Lane1, MeasurePoint{T(610), 2, 1}},
        {"row 2, lane 0", 605, 2 * kRow2Lane0, MeasurePoint{T(600), 2, 0}},
        {"the time bar is 48 pixels tall", 105, 40, std::nullopt},
        {"y of row 2 at scale 1 lies in row 1", 605, kRow2Lane1, std::nullopt},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(m_widget->FindSnapPoint(test.x, test.y), test.snapped);
    }
}

// Durations are nanoseconds divided by 1,000,000 and rounded to three decimals, so 1,234,567 reads
// 1.235. Large values stay in milliseconds with no grouping, so 2,000,000,000 reads 2000.000 ms.
TEST(WidgetMeasureLabelTest, TheDurationReadsInMillisecondsWithThreeDecimals)
{
    struct Case
    {
        int64_t nanoseconds;
        const char* label;
    };
    const Case cases[] = {
        {1'500'000, "1.500 ms"},
        {0, "0.000 ms"},
        {1'234'567, "1.235 ms"},
        {2'000'000'000, "2000.000 ms"},
    };
    for(const Case& test : cases)
    {
        EXPECT_EQ(WidgetMeasure::FormatDuration(test.nanoseconds), test.label) << test.nanoseconds;
    }
}

} // namespace
} // namespace views_test
} // namespace orle
