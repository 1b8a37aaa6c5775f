#include "HotPathTestSupport.h"
#include "ViewsTestSupport.h"

#include "../State/StateTestSupport.h"

#include "State/ActionHotPathSelect.h"
#include "State/AdjustTimespan.h"
#include "State/PanHotPath.h"
#include "State/ZoomHotPath.h"
#include "Views/HotPath/HotPathRowDrawing.h"
#include "Views/HotPath/ProgressSpinner.h"
#include "Views/HotPath/ViewHotPath.h"
#include "Views/ViewTimeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orle::views_test
{
namespace
{

// What an action did to a copy of the view's snapshot, as a comparable row: the kind, then two numbers (a window,
// a time and a content y, a window end and a scroll offset).
struct Posted
{
    std::string what;
    int64_t a = 0;
    int64_t b = 0;

    bool operator==(const Posted&) const = default;
    friend void PrintTo(const Posted& posted, std::ostream* stream)
    {
        *stream << posted.what << "(" << posted.a << ", " << posted.b << ")";
    }
};

Posted Describe(Action& action, const StateSnapshot& base)
{
    StateSnapshot snapshot = base;
    const bool applied = action.Apply(snapshot);
    if(dynamic_cast<ActionHotPathSelect*>(&action) != nullptr)
    {
        // The selection carries the click whether or not a node lies under it.
        return {"select", snapshot.hotPathSelection->time, snapshot.hotPathSelection->y};
    }
    if(!applied)
    {
        return {"refused"};
    }
    if(dynamic_cast<AdjustTimespan*>(&action) != nullptr)
    {
        return {"adjust", snapshot.timeline->endTime - snapshot.timeline->span, snapshot.timeline->endTime};
    }
    if(dynamic_cast<ZoomHotPath*>(&action) != nullptr)
    {
        return {"zoom", snapshot.hotPath->windowStart, snapshot.hotPath->windowEnd};
    }
    if(dynamic_cast<PanHotPath*>(&action) != nullptr)
    {
        return {"pan", snapshot.hotPath->windowEnd, snapshot.session->metrics->scroll};
    }
    return {"unknown"};
}

// A hot-path view 1000 × 600 pixels over the session of HotPathSession, with a time bar 20 high: the selector's
// track runs over [6, 994) for the data range [0, 100) ms. The timeline is paused at 60 ms with a span of 20 ms,
// so the analysed window is [40, 60) ms, and the hot path, built for it, shows [5, 15) ms of its 20 ms: a view x
// of 250 is 7.5 ms on its axis. Three activity rows of 144 under a timeline 300 high scroll by up to 152.
class ViewHotPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_snapshot.reader = m_session.Read();
        ASSERT_EQ(m_snapshot.reader.GetEarliestTime(), 0);
        ASSERT_EQ(m_snapshot.reader.GetLatestTime(), 100 * kMillisecond);
        m_snapshot.timeline->paused = true;
        m_snapshot.timeline->endTime = 60 * kMillisecond;
        m_snapshot.timeline->span = 20 * kMillisecond;
        m_snapshot.hotPath->hotPath = m_session.Build({40 * kMillisecond, 60 * kMillisecond});
        m_snapshot.hotPath->windowStart = 5 * kMillisecond;
        m_snapshot.hotPath->windowEnd = 15 * kMillisecond;
        *m_snapshot.session->metrics = state_test::MakeMetrics({144, 144, 144}, 300, 0);
        m_view.SetSize(1000, 600);
    }

    void Consume(bool paused, WidgetKind widget)
    {
        m_snapshot.timeline->paused = paused;
        m_snapshot.session->activeWidget = widget;
        m_view.ConsumeState(m_snapshot);
    }

    std::vector<Posted> TakePosted()
    {
        std::vector<Posted> posted;
        for(const std::unique_ptr<Action>& action : m_sink.actions)
        {
            posted.push_back(Describe(*action, m_snapshot));
        }
        m_sink.actions.clear();
        return posted;
    }

    const state_test::ScopedThemeIntegers m_theme{{{"timebarHeight", 20}}};
    HotPathSession m_session;
    StateSnapshot m_snapshot;
    RecordingSink m_sink;
    ViewHotPath m_view{&m_sink};
};

TEST_F(ViewHotPathTest, TheToolsGestureOnTheHotPathsAxis)
{
    // The pans of one drag from (500, 200), 10 ms under the pointer: to (600, 200), on to (600, 180), back to
    // (400, 180). The window ends where the grabbed time leaves 0.4 (in single precision a hair less) or 0.6 of the
    // window to its right, and the rows scroll by the 20 pixels the pointer rose.
    const std::vector<Posted> pans = {{"pan", 13'999'999, 0}, {"pan", 13'999'999, 20}, {"pan", 16 * kMillisecond, 20}};
    // A wheel step at x = 250 zooms by 0.8 keeping 7.5 ms at a quarter of the window.
    const Posted wheel{"zoom", 5'500'000, 13'500'000};
    struct Case
    {
        const char* name;
        bool paused;
        WidgetKind widget;
        size_t widgets;
        std::vector<Posted> atPress;
        std::vector<Posted> expected;
    };
    // Played for every case: a left click at (250, 100), then a wheel step there, then a left drag and a middle
    // drag along the path above.
    const std::vector<Case> cases = {
        {"live: no widgets", false, WidgetKind::Select, 0, {}, {}},
        {"select: a click selects at once, the wheel zooms and the middle button pans",
         true,
         WidgetKind::Select,
         3,
         {{"select", 7'500'000, 80}},
         {wheel, {"select", 10 * kMillisecond, 180}, pans[0], pans[1], pans[2]}},
        {"pan: both buttons pan",
         true,
         WidgetKind::Pan,
         3,
         {},
         {wheel, pans[0], pans[1], pans[2], pans[0], pans[1], pans[2]}},
        // A left drag zooms about its press point by 1 - 0.02 dy: the rise of 20 zooms out by 1.4 about 10 ms, and
        // the horizontal moves by 1.
        {"zoom: the wheel and a left drag zoom, the middle button pans",
         true,
         WidgetKind::Zoom,
         2,
         {},
         {wheel,
          {"zoom", 5 * kMillisecond, 15 * kMillisecond},
          {"zoom", 3 * kMillisecond, 17 * kMillisecond},
          {"zoom", 5 * kMillisecond, 15 * kMillisecond},
          pans[0],
          pans[1],
          pans[2]}},
        {"measure: no widgets", true, WidgetKind::Measure, 0, {}, {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Consume(test.paused, test.widget);
        EXPECT_EQ(m_view.GetWidgetCount(), test.widgets);
        InputPlayer player(m_view);

        player.MoveTo(250, 100).Press(InputState::kButtonLeft);
        EXPECT_EQ(TakePosted(), test.atPress);
        player.Release(InputState::kButtonLeft).Wheel(1);
        for(const int32_t button : {InputState::kButtonLeft, InputState::kButtonMiddle})
        {
            player.MoveTo(500, 200).Press(button).MoveTo(600, 200).MoveTo(600, 180).MoveTo(400, 180).Release(button);
        }

        EXPECT_EQ(TakePosted(), test.expected);
    }
}

TEST_F(ViewHotPathTest, WidgetsAreRebuiltOnlyWhenThePauseOrTheToolChanges)
{
    Consume(true, WidgetKind::Pan);
    InputPlayer player(m_view);
    player.MoveTo(500, 200).Press(InputState::kButtonMiddle).MoveTo(600, 200);
    ASSERT_EQ(TakePosted(), (std::vector<Posted>{{"pan", 13'999'999, 0}}));

    // A new snapshot with the same tool keeps the drag going.
    m_snapshot.timeline->endTime = 61 * kMillisecond;
    Consume(true, WidgetKind::Pan);
    player.MoveTo(400, 200);
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{"pan", 16 * kMillisecond, 0}}));

    // Another tool cuts it off.
    Consume(true, WidgetKind::Zoom);
    player.MoveTo(600, 200);
    EXPECT_EQ(TakePosted(), std::vector<Posted>{});
}

TEST_F(ViewHotPathTest, WithoutAComputedHotPathGesturesAreIgnored)
{
    m_snapshot.hotPath->hotPath.reset();
    Consume(true, WidgetKind::Select);
    InputPlayer(m_view).MoveTo(250, 100).Press(InputState::kButtonLeft).Release(InputState::kButtonLeft).Wheel(1);
    EXPECT_EQ(TakePosted(), std::vector<Posted>{});
}

TEST(ViewHotPathColourTest, ClearsAroundItsContentWithTheTimelinesDarkenedLayer0)
{
    const state_test::ScopedThemeIntegers theme{{}, {{"Layer0", 0xFF0D1A27}}};
    RecordingSink sink;
    EXPECT_EQ(ViewHotPath(&sink).GetClearColour(), ViewTimeline::MakeClearColour(0xFF0D1A27));
}

TEST_F(ViewHotPathTest, TheSelectorTakesItsDragsFromTheWidgetsAndDragsWhileLive)
{
    struct Case
    {
        const char* name;
        bool paused;
        float pressX;
        float moveX;
        Posted expected;
    };
    // Handles are 6 wide, so the track is [6, 994). Paused, the window [40, 60) ms puts the left handle at
    // [395.2, 401.2); live, the window is the last 20 ms of the data, [80, 100), with the left handle at
    // [790.4, 796.4). x = 253 is 25 ms, x = 500 50 ms.
    const std::vector<Case> cases = {
        {"paused: the left handle drags instead of selecting",
         true,
         398,
         253,
         {"adjust", 25 * kMillisecond, 60 * kMillisecond}},
        {"live: the left handle still drags", false, 793, 500, {"adjust", 50 * kMillisecond, 100 * kMillisecond}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Consume(test.paused, WidgetKind::Select);
        InputPlayer(m_view)
            .MoveTo(test.pressX, 15)
            .Press(InputState::kButtonLeft)
            .MoveTo(test.moveX, 15)
            .Release(InputState::kButtonLeft);

        const std::vector<Posted> posted = TakePosted();

        ASSERT_EQ(posted.size(), 1u) << "no selection, only the drag";
        EXPECT_EQ(posted[0].what, test.expected.what);
        EXPECT_NEAR(double(posted[0].a), double(test.expected.a), 100'000.0);
        EXPECT_EQ(posted[0].b, test.expected.b);
    }
}

// ---- The flame graph's bars and names ----

// An instance as a comparable row: where its bar starts on the hot path's axis, how long it is, its lane and its
// colour integer (red in the low byte).
struct InstanceRow
{
    int64_t start = 0;
    int64_t duration = 0;
    int32_t depth = 0;
    int32_t colour = 0;

    bool operator==(const InstanceRow&) const = default;
    friend void PrintTo(const InstanceRow& row, std::ostream* stream)
    {
        *stream << "[" << row.start << " + " << row.duration << "] depth " << row.depth << " colour " << std::hex
                << row.colour << std::dec;
    }
};

TEST(HotPathRowDrawingTest, InstancesArePreOrderedWithChildrenSideBySideAboveTheirParent)
{
    HotPathSession session;
    const std::shared_ptr<const HotPath> hotPath = session.Build({0, 100 * kMillisecond});
    ASSERT_TRUE(hotPath->GetRoots().contains(1));
    const uint64_t root = hotPath->GetRoots().at(1);
    const uint64_t big = hotPath->GetNode(root).children.at(0);
    constexpr int64_t ms = kMillisecond;
    // The colour integer of the node of that name (the store lightens the colours it is given).
    const auto colourOf = [&](std::string_view name)
    {
        for(const HotPath::Node& node : hotPath->GetNodes())
        {
            if(node.text == name)
            {
                return int32_t(node.colour[0]) | (int32_t(node.colour[1]) << 8) | (int32_t(node.colour[2]) << 16);
            }
        }
        ADD_FAILURE() << name << " is not in the tree";
        return 0;
    };
    struct Case
    {
        const char* name;
        uint64_t node;
        uint32_t depth;
        int64_t start;
        size_t room;
        std::vector<InstanceRow> expected;
    };
    const std::vector<Case> cases = {
        {"the whole tree from the bottom lane",
         root,
         0,
         0,
         5,
         {{0, 60 * ms, 0, colourOf("Big")},
          {0, 30 * ms, 1, colourOf("Part")},
          {0, 10 * ms, 2, colourOf("Leaf")},
          {30 * ms, 10 * ms, 1, colourOf("Rest")},
          {60 * ms, 20 * ms, 0, colourOf("Small")}}},
        {"a subtree from its own start and lane",
         big,
         2,
         5 * ms,
         3,
         {{5 * ms, 30 * ms, 2, colourOf("Part")},
          {5 * ms, 10 * ms, 3, colourOf("Leaf")},
          {35 * ms, 10 * ms, 2, colourOf("Rest")}}},
        {"a full output stops the walk",
         root,
         0,
         0,
         2,
         {{0, 60 * ms, 0, colourOf("Big")}, {0, 30 * ms, 1, colourOf("Part")}}},
        {"lanes past the depth byte are left out",
         big,
         255,
         0,
         3,
         {{0, 30 * ms, 255, colourOf("Part")}, {30 * ms, 10 * ms, 255, colourOf("Rest")}}},
        {"a root without children has none", hotPath->GetRoots().at(2), 0, 0, 1, {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::vector<ActivityInstance> instances(test.room);
        const std::span<ActivityInstance> rest =
            hotPath->AppendNodeInstances(test.node, test.depth, test.start, instances);

        std::vector<InstanceRow> rows;
        for(size_t index = 0; index < instances.size() - rest.size(); ++index)
        {
            const ActivityInstance& instance = instances[index];
            rows.push_back({int64_t((uint64_t(instance.startHigh) << 32) | instance.startLow),
                            int64_t((uint64_t(instance.durationHigh) << 32) | instance.durationLow), instance.depth,
                            int32_t(instance.red) | (int32_t(instance.green) << 8) | (int32_t(instance.blue) << 16)});
        }
        EXPECT_EQ(rows, test.expected);
        EXPECT_EQ(rest.data(), instances.data() + rows.size());
    }
    EXPECT_EQ(hotPath->CountDescendants(hotPath->GetNode(root)), 5u);
}

// A label as a comparable row: the node's name, its lane, its bar's start and length.
struct LabelRow
{
    std::string name;
    uint32_t depth = 0;
    int64_t start = 0;
    int64_t duration = 0;

    bool operator==(const LabelRow&) const = default;
    friend void PrintTo(const LabelRow& label, std::ostream* stream)
    {
        *stream << label.name << " depth " << label.depth << " [" << label.start << " + " << label.duration << "]";
    }
};

TEST(HotPathRowDrawingTest, BarsInTheWindowAsLongAsTheMinimumGetNames)
{
    HotPathSession session;
    const std::shared_ptr<const HotPath> hotPath = session.Build({0, 100 * kMillisecond});
    ASSERT_TRUE(hotPath->GetRoots().contains(1));
    constexpr int64_t ms = kMillisecond;
    struct Case
    {
        const char* name;
        Timespan window;
        int64_t minimum;
        uint32_t lanes;
        std::vector<LabelRow> expected;
    };
    const std::vector<Case> cases = {
        {"bars as long as the minimum are named, shorter ones are not",
         {0, 100 * ms},
         20 * ms,
         8,
         {{"Big", 0, 0, 60 * ms}, {"Part", 1, 0, 30 * ms}, {"Small", 0, 60 * ms, 20 * ms}}},
        {"every bar at a minimum of the shortest",
         {0, 100 * ms},
         10 * ms,
         8,
         {{"Big", 0, 0, 60 * ms},
          {"Part", 1, 0, 30 * ms},
          {"Leaf", 2, 0, 10 * ms},
          {"Rest", 1, 30 * ms, 10 * ms},
          {"Small", 0, 60 * ms, 20 * ms}}},
        {"one ns over the shortest leaves them out",
         {0, 100 * ms},
         10 * ms + 1,
         8,
         {{"Big", 0, 0, 60 * ms}, {"Part", 1, 0, 30 * ms}, {"Small", 0, 60 * ms, 20 * ms}}},
        {"a bar left of the window is left out with its subtree",
         {65 * ms, 100 * ms},
         1,
         8,
         {{"Small", 0, 60 * ms, 20 * ms}}},
        {"only the lanes that reach into the row",
         {0, 100 * ms},
         1,
         1,
         {{"Big", 0, 0, 60 * ms}, {"Small", 0, 60 * ms, 20 * ms}}},
        {"an empty window names nothing", {5, 5}, 1, 8, {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const HotPathRowDrawing drawing(*hotPath, hotPath->GetRoots().at(1), test.window);

        std::vector<LabelRow> labels;
        for(const HotPathRowDrawing::Label& label : drawing.FindLabels(test.minimum, test.lanes))
        {
            labels.push_back(
                {std::string(hotPath->GetNode(label.node).text), label.depth, label.start, label.duration});
        }

        EXPECT_EQ(labels, test.expected);
    }
}

TEST(ProgressSpinnerTest, TheAngleTurnsOnceASecondAndKeepsItsPrecisionAfterLongRuns)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr int64_t kSecond = 1'000'000'000;
    struct Case
    {
        const char* name;
        int64_t nanoseconds;
        float radians;
    };
    const std::vector<Case> cases = {
        {"at the start", 0, 0.0f},
        {"a quarter turn", kSecond / 4, 0.5f * kPi},
        {"a whole turn is the start again", kSecond, 0.0f},
        {"one and a half turns", 3 * kSecond / 2, kPi},
        {"a quarter turn after a year", 365 * 86'400 * kSecond + kSecond / 4, 0.5f * kPi},
        {"before the clock's start", -kSecond / 4, 1.5f * kPi},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_NEAR(GetProgressSpinnerAngle(test.nanoseconds), test.radians, 1e-5f);
    }
}

} // namespace
} // namespace orle::views_test
