#include "HotPathTestSupport.h"
#include "ViewsTestSupport.h"

#include "../State/StateTestSupport.h"

#include "State/ActionHotPathSelect.h"
#include "State/AdjustTimespan.h"
#include "State/PanHotPath.h"
#include "State/ZoomHotPath.h"
#include "Views/HotPath/HotPathRowDrawing.h"
#include "Views/HotPath/ViewHotPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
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

// ---- HotPathRowDrawing ----

// A bar as a comparable row: the node's name, its depth and the pixels it fills.
struct BarRow
{
    std::string name;
    int32_t depth = 0;
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    bool operator==(const BarRow&) const = default;
    friend void PrintTo(const BarRow& bar, std::ostream* stream)
    {
        *stream << bar.name << " depth " << bar.depth << " [" << bar.left << ", " << bar.right << ") x [" << bar.top
                << ", " << bar.bottom << ")";
    }
};

TEST(HotPathRowDrawingTest, BarsArePreOrderedWithChildrenSideBySideAboveTheirParent)
{
    HotPathSession session;
    const std::shared_ptr<const HotPath> hotPath = session.Build({0, 100 * kMillisecond});
    ASSERT_TRUE(hotPath->GetRoots().contains(1));
    struct Case
    {
        const char* name;
        uint16_t channel;
        Timespan window;
        int32_t height;
        int32_t lane;
        std::vector<BarRow> expected;
    };
    // Lanes of 20 in a row 60 high: depth 0 fills [41, 60), depth 1 [21, 40), depth 2 [1, 20). 1 ms is 1 pixel of
    // 100 over the whole tree's 100 ms; Big's and Part's ends land a hair past their pixels in single precision, so
    // their columns reach one further before the gap takes it back.
    const std::vector<Case> cases = {
        {"the whole tree",
         1,
         {0, 100 * kMillisecond},
         60,
         20,
         {{"Big", 0, 0, 60, 41, 60},
          {"Part", 1, 0, 30, 21, 40},
          {"Leaf", 2, 0, 9, 1, 20},
          {"Rest", 1, 30, 39, 21, 40},
          {"Small", 0, 60, 79, 41, 60}}},
        {"a window on Big's second half leaves Small and the subtree left of it out",
         1,
         {30 * kMillisecond, 55 * kMillisecond},
         60,
         20,
         {{"Big", 0, -1, 100, 41, 60}, {"Rest", 1, 0, 39, 21, 40}}},
        {"a lane above the row's top is left out",
         1,
         {0, 100 * kMillisecond},
         40,
         20,
         {{"Big", 0, 0, 60, 21, 40},
          {"Part", 1, 0, 30, 1, 20},
          {"Rest", 1, 30, 39, 1, 20},
          {"Small", 0, 60, 79, 21, 40}}},
        {"lanes of two pixels have no gap",
         1,
         {0, 100 * kMillisecond},
         4,
         2,
         {{"Big", 0, 0, 60, 2, 4}, {"Part", 1, 0, 30, 0, 2}, {"Rest", 1, 30, 39, 0, 2}, {"Small", 0, 60, 79, 2, 4}}},
        {"an empty window lays out nothing", 1, {5, 5}, 60, 20, {}},
        {"a reversed window lays out nothing", 1, {5, 4}, 60, 20, {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const HotPathRowDrawing drawing(*hotPath, hotPath->GetRoots().at(test.channel), test.window);

        std::vector<BarRow> bars;
        for(const HotPathRowDrawing::Bar& bar : drawing.LayOutBars(100, test.height, test.lane))
        {
            bars.push_back(
                {std::string(hotPath->GetNode(bar.node).text), bar.depth, bar.left, bar.right, bar.top, bar.bottom});
        }

        EXPECT_EQ(bars, test.expected);
    }
}

} // namespace
} // namespace orle::views_test
