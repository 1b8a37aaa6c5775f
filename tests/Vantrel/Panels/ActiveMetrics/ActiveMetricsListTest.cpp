/*
 * Drives the active-metrics list through successive state snapshots inside a host component that
 * records posted actions. It checks which panels the list keeps or recreates, where it places
 * them, and what scrolling posts. Panels are stacked top to bottom with their rows' heights. A
 * snapshot with the same rows only moves the viewport, clamped to the content, while different
 * rows recreate every panel and apply the snapshot's offset. A viewport move to a new offset posts
 * one PanTimeline carrying the end time of the latest timeline; SetState and Clear post nothing.
 */
#include "Panels/ActiveMetrics/ActiveMetricsList.h"
#include "ActiveMetricsTestSupport.h"
#include "Panels/ActiveMetrics/ComponentChannelArea.h"
#include "Panels/ActiveMetrics/ComponentCountersArea.h"
#include "State/PanTimeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orle::panels_test
{
namespace
{

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    // Names each instantiated case after its name field instead of its index.
    return testCase.param.name;
}

// Three rows of 197 pixels together in a list 100 pixels high, so that it scrolls by up to 97 pixels.
std::vector<Metric> ThreeRows()
{
    return {Metric::ForChannel(1, 10, 40), CountersRow(2, {1, 2}, 97), Metric::ForChannel(3, 11, 60)};
}

// The list inside a component that is the event sink, 200 x 100.
class ActiveMetricsListTest : public ::testing::Test
{
protected:
    ActiveMetricsListTest()
    {
        // The size is set before the list is added so that the list can take the host's full 200 x
        // 100 bounds; the host is what records the actions the list posts.
        host.setSize(200, 100);
        host.addAndMakeVisible(list);
        list.setBounds(host.getLocalBounds());
    }

    // Safe pointers to the panels shown now; a deleted panel reads as null.
    [[nodiscard]] std::vector<juce::Component::SafePointer<juce::Component>> WatchPanels() const
    {
        std::vector<juce::Component::SafePointer<juce::Component>> panels;
        for(juce::Component* panel : list.GetPanels())
        {
            panels.emplace_back(panel);
        }
        return panels;
    }

    // Each panel's kind and metric id, e.g. "C1 N2" (channel area of row 1, counters area of row 2), and its top.
    [[nodiscard]] std::string DescribePanels() const
    {
        std::string text;
        for(juce::Component* panel : list.GetPanels())
        {
            text += text.empty() ? "" : " ";
            if(const auto* channel = dynamic_cast<const ComponentChannelArea*>(panel))
            {
                text += "C" + std::to_string(channel->GetMetricId());
            }
            else if(const auto* countersArea = dynamic_cast<const ComponentCountersArea*>(panel))
            {
                text += "N" + std::to_string(countersArea->GetMetricId());
            }
            // Tops are in content coordinates, so they stay the same however far the view is
            // scrolled, as the scroll cases show.
            text += "@" + std::to_string(panel->getY()) + "+" + std::to_string(panel->getHeight());
        }
        return text;
    }

    CounterList counters = MakeCounters();
    ActivityChannelList channels = MakeChannels();
    SinkHost host;
    // Declared after the two lists and the host, so those exist when the list is built and are
    // destroyed after it.
    ActiveMetricsList list{&counters, &channels};
};

struct NextSnapshotCase
{
    const char* name;

    friend void PrintTo(const NextSnapshotCase& testCase, std::ostream* stream) { *stream << testCase.name; }
    // The snapshot that follows one of ThreeRows() at scroll offset 0.
    StateSnapshot (*next)(const StateSnapshot& first);
    // True: every panel of the first snapshot must be deleted. False: every one must survive.
    bool rebuilt;
    int viewY;
    const char* panels;
};

class ActiveMetricsListNextSnapshotTest : public ActiveMetricsListTest,
                                          public ::testing::WithParamInterface<NextSnapshotCase>
{
};

TEST_P(ActiveMetricsListNextSnapshotTest, RebuildsOnlyForOtherRowsAndFollowsTheOffsetWithoutPosting)
{
    const StateSnapshot first = MakeSnapshot(ThreeRows(), 0);
    list.SetState(first);
    const auto before = WatchPanels();
    ASSERT_EQ(before.size(), 3u);

    list.SetState(GetParam().next(first));

    for(const auto& panel : before)
    {
        EXPECT_EQ(panel == nullptr, GetParam().rebuilt);
    }
    EXPECT_EQ(DescribePanels(), GetParam().panels);
    EXPECT_EQ(list.GetViewport().getViewPositionY(), GetParam().viewY);
    // Neither keeping nor recreating panels, nor an offset taken from a snapshot, may post
    // anything.
    EXPECT_TRUE(host.recorded.actions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Snapshots, ActiveMetricsListNextSnapshotTest,
    ::testing::Values(NextSnapshotCase{"SameSnapshotAgain", [](const StateSnapshot& first) { return first; }, false, 0,
                                       "C1@0+40 N2@40+97 C3@137+60"},
                      NextSnapshotCase{"NewSessionStateSameMetricsState",
                                       [](const StateSnapshot& first)
                                       {
                                           StateSnapshot next = first;
                                           // A new session object with the same contents, which
                                           // the list does not treat as different rows.
                                           next.session = std::make_shared<SessionState>(*first.session);
                                           return next;
                                       },
                                       false, 0, "C1@0+40 N2@40+97 C3@137+60"},
                      NextSnapshotCase{"ScrollStepOnly",
                                       [](const StateSnapshot& first) { return WithScroll(first, 30); }, false, 30,
                                       "C1@0+40 N2@40+97 C3@137+60"},
                      NextSnapshotCase{"ScrollBeyondTheContentStopsAtItsEnd",
                                       [](const StateSnapshot& first) { return WithScroll(first, 500); }, false, 97,
                                       "C1@0+40 N2@40+97 C3@137+60"},
                      NextSnapshotCase{"OtherHeightRestoresTheOffset",
                                       [](const StateSnapshot& /*first*/)
                                       {
                                           std::vector<Metric> rows = ThreeRows();
                                           // Only the first row's height changes, so every panel
                                           // below it moves down by one pixel.
                                           rows[0].height = 41;
                                           // The recreated list still takes the snapshot's offset
                                           // of 50, within the 98 pixels it can now scroll.
                                           return MakeSnapshot(rows, 50);
                                       },
                                       true, 50, "C1@0+41 N2@41+97 C3@138+60"},
                      NextSnapshotCase{"OtherCountersRestoreTheOffset",
                                       [](const StateSnapshot& /*first*/)
                                       {
                                           std::vector<Metric> rows = ThreeRows();
                                           // Same id and height but one counter fewer: the layout
                                           // is unchanged, yet the panels are still recreated.
                                           rows[1] = CountersRow(2, {1}, 97);
                                           return MakeSnapshot(rows, 20);
                                       },
                                       true, 20, "C1@0+40 N2@40+97 C3@137+60"}),
    CaseName<NextSnapshotCase>);

struct ScrollCase
{
    const char* name;

    friend void PrintTo(const ScrollCase& testCase, std::ostream* stream) { *stream << testCase.name; }
    // Empty for a live timeline; otherwise the end time the timeline is paused at.
    std::optional<int64_t> pausedAt;
    // End time the posted PanTimeline must carry: 0 when live, the paused end time otherwise.
    int64_t postedEndTime;
};

class ActiveMetricsListScrollTest : public ActiveMetricsListTest, public ::testing::WithParamInterface<ScrollCase>
{
};

TEST_P(ActiveMetricsListScrollTest, ScrollingPostsPanTimelineOncePerOffsetWithThePausedEndTime)
{
    list.SetState(MakeSnapshot(ThreeRows(), 0, GetParam().pausedAt));

    list.GetViewport().setViewPosition(0, 40);
    // Setting the same offset again must not post a second time.
    list.GetViewport().setViewPosition(0, 40);

    ASSERT_EQ(host.recorded.ActionsOf<PanTimeline>().size(), 1u);
    ASSERT_EQ(host.recorded.actions.size(), 1u);
    // Applied to a timeline paused at 777: the end time posted replaces it.
    StateSnapshot target = MakeSnapshot(ThreeRows(), 0, 777);
    // The target starts paused at 777, so the end time read afterwards comes from the replayed
    // action.
    ApplyRecorded(host.recorded, target);
    EXPECT_EQ(target.timeline->endTime, GetParam().postedEndTime);
    // The same action carries the new scroll offset into the metrics state.
    EXPECT_EQ(target.session->metrics->scroll, 40);
    EXPECT_EQ(list.GetLastScrollOffset(), 40);
}

INSTANTIATE_TEST_SUITE_P(Timelines, ActiveMetricsListScrollTest,
                         ::testing::Values(ScrollCase{"Live", std::nullopt, 0}, ScrollCase{"Paused", 5000, 5000}),
                         CaseName<ScrollCase>);

TEST_F(ActiveMetricsListTest, PausingLaterChangesTheEndTimeOfTheNextScroll)
{
    const StateSnapshot live = MakeSnapshot(ThreeRows(), 0);
    list.SetState(live);
    // The same session state, so the rows stay; only the timeline paused.
    StateSnapshot paused = live;
    auto timeline = std::make_shared<TimelineState>();
    timeline->paused = true;
    timeline->endTime = 1234;
    paused.timeline = timeline;
    // The session state is the same, so the rows stay, but the list takes the paused timeline from
    // this snapshot.
    list.SetState(paused);

    list.GetViewport().setViewPosition(0, 10);

    StateSnapshot target = MakeSnapshot(ThreeRows(), 0, 777);
    ApplyRecorded(host.recorded, target);
    // The scroll posts the end time of the latest timeline, not that of the live one the rows were
    // built with.
    EXPECT_EQ(target.timeline->endTime, 1234);
}

TEST_F(ActiveMetricsListTest, ChannelMissingFromTheListGetsNoPanelUntilTheListNamesIt)
{
    const StateSnapshot first =
        MakeSnapshot({Metric::ForChannel(1, 10, 40), Metric::ForChannel(2, 42, 30), CountersRow(3, {1, 9}, 60)}, 0);
    list.SetState(first);
    EXPECT_EQ(DescribePanels(), "C1@0+40 N3@40+60");

    // Known now: the next metric state brings its panel even though only the offset changed.
    channels.Add({42, "Audio", 0xFF00FF00});
    // Only the offset changed, yet the channel row that was skipped now gets its panel, and the
    // row below it moves down by 30.
    list.SetState(WithScroll(first, 5));
    EXPECT_EQ(DescribePanels(), "C1@0+40 C2@40+30 N3@70+60");
    EXPECT_EQ(list.GetViewport().getViewPositionY(), 5);

    // Counter 9 is still unknown: a further scroll step keeps the panels.
    const auto panels = WatchPanels();
    // The still-unknown counter does not make the list recreate its panels on a further scroll
    // step.
    list.SetState(WithScroll(first, 6));
    for(const auto& panel : panels)
    {
        EXPECT_NE(panel, nullptr);
    }
    EXPECT_TRUE(host.recorded.actions.empty());
}

TEST_F(ActiveMetricsListTest, ClearRemovesThePanelsAndTheOffsetWithoutPosting)
{
    list.SetState(MakeSnapshot(ThreeRows(), 50));
    ASSERT_EQ(list.GetViewport().getViewPositionY(), 50);

    // Clear resets the remembered offset to 0 and the viewport with it.
    list.Clear();

    EXPECT_EQ(list.GetPanels().size(), 0);
    EXPECT_EQ(list.GetLastScrollOffset(), 0);
    EXPECT_EQ(list.GetViewport().getViewPositionY(), 0);
    EXPECT_TRUE(host.recorded.actions.empty());
    // A fresh state: the same rows as before are rebuilt.
    list.SetState(MakeSnapshot(ThreeRows(), 0));
    EXPECT_EQ(DescribePanels(), "C1@0+40 N2@40+97 C3@137+60");
}

} // namespace
} // namespace orle::panels_test
