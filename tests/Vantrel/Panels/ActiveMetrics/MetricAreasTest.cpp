/*
 * Tests the active-metrics panels: which counters a counters area shows, the close and remove
 * buttons of a channel area, a counters area and a counter row, dropping counter ids on a counters
 * area, and the bounds and painted colours of each panel. The button and drop tests put a SinkHost
 * above the panels to catch what they post. They apply the recorded actions to a fresh snapshot
 * with ApplyRecorded and compare the DescribeRows text. So each case is judged by the rows the
 * state side would end with, not by the action objects. ScopedMinMetricHeight and ScopedTestLayers
 * change process-wide theme sources, so they are created before the panels they affect.
 */
#include "ActiveMetricsTestSupport.h"
#include "Layout/ComponentStack.h"
#include "Panels/ActiveMetrics/ActiveMetricsList.h"
#include "Panels/ActiveMetrics/ComponentChannelArea.h"
#include "Panels/ActiveMetrics/ComponentCountersArea.h"
#include "Panels/ActiveMetrics/ComponentRemovableCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle::panels_test
{
namespace
{

// Names each instance after its case's name field, so gtest reports a case as, for example,
// Counters/CountersAreaConstructionTest.ShowsEachNamedCounterOnceInListOrder/ListedTwice.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    return testCase.param.name;
}

// Reads the counter ids of the rows an area shows, in display order. Every shown row must be a
// ComponentRemovableCounter, because a failed dynamic_cast to a reference throws std::bad_cast.
std::vector<uint16_t> ShownCounterIds(const ComponentCountersArea& area)
{
    std::vector<uint16_t> ids;
    for(juce::Component* row : area.GetShownCounters())
    {
        ids.push_back(dynamic_cast<const ComponentRemovableCounter&>(*row).GetCounterId());
    }
    return ids;
}

struct ConstructionCase
{
    const char* name;

    friend void PrintTo(const ConstructionCase& testCase, std::ostream* stream) { *stream << testCase.name; }
    // listed is the id list handed to the area, and shown is the ids expected as rows.
    std::vector<uint16_t> listed;
    std::vector<uint16_t> shown;
};

class CountersAreaConstructionTest : public ::testing::TestWithParam<ConstructionCase>
{
};

TEST_P(CountersAreaConstructionTest, ShowsEachNamedCounterOnceInListOrder)
{
    const CounterList counters = MakeCounters();
    // MakeCounters knows only ids 1, 2 and 3, so any other id counts as unknown to the area.
    const ComponentCountersArea area(&counters, 8, Metric::CounterIds(GetParam().listed));
    EXPECT_EQ(ShownCounterIds(area), GetParam().shown);
}

// A repeated id keeps only its first place and unknown ids drop out: {3, 3, 1} shows {3, 1}, {3,
// 99, 2} shows {3, 2}, and {99} shows nothing.
INSTANTIATE_TEST_SUITE_P(Counters, CountersAreaConstructionTest,
                         ::testing::Values(ConstructionCase{"ListedTwice", {3, 3, 1}, {3, 1}},
                                           ConstructionCase{"UnknownSkipped", {3, 99, 2}, {3, 2}},
                                           ConstructionCase{"NoneKnown", {99}, {}}),
                         CaseName<ConstructionCase>);

// A channel row 7 and a counters row 8 {1, 2} in a stack owned as the list's stack owns its panels, inside the
// component that is the event sink.
class MetricAreasTest : public ::testing::Test
{
protected:
    // Each area is sized before it goes into the stack: the channel area to 40 pixels and the
    // counters area to 97. The pointers the stack returns are kept as SafePointers, which read
    // null once an area is deleted.
    MetricAreasTest()
    {
        host.setSize(200, 300);
        host.addAndMakeVisible(stack);
        stack.setBounds(0, 0, 200, 0);
        auto channelArea = std::make_unique<ComponentChannelArea>(7, "Main");
        channelArea->setSize(200, 40);
        channel = stack.AddComponent(std::move(channelArea));
        // The area points at the fixture's counters. That member is declared before stack, so it
        // is destroyed after the area.
        auto countersArea = std::make_unique<ComponentCountersArea>(&counters, 8, Metric::CounterIds{1, 2});
        countersArea->setSize(200, 97);
        area = stack.AddComponent(std::move(countersArea));
    }

    // The rows that the areas stand for, each of height 1, with the recorded actions applied.
    [[nodiscard]] std::string RowsAfterRecordedActions() const
    {
        // Row 7 is channel 10 and row 8 holds counters 1 and 2, both at height 1. A row that no
        // action touches therefore reads h1, and with the minimum height of 1 any height an action
        // asks for stands as asked.
        StateSnapshot target = MakeSnapshot({Metric::ForChannel(7, 10, 1), CountersRow(8, {1, 2}, 1)}, 0);
        ApplyRecorded(host.recorded, target);
        return DescribeRows(*target.session->metrics);
    }

    // Declared first, so the minimum height of 1 is in place before the areas are built and is
    // removed only after they are gone.
    ScopedMinMetricHeight minHeight;
    CounterList counters = MakeCounters();
    SinkHost host;
    ComponentStack stack{ComponentStack::Orientation::Vertical};
    juce::Component::SafePointer<ComponentChannelArea> channel;
    juce::Component::SafePointer<ComponentCountersArea> area;
};

struct ButtonCase
{
    const char* name;

    friend void PrintTo(const ButtonCase& testCase, std::ostream* stream) { *stream << testCase.name; }
    // Clicks one button of the areas and answers the component that should have left its parent, or null.
    std::function<juce::Component*(ComponentChannelArea&, ComponentCountersArea&)> click;
    // rows is the DescribeRows text after applying the single recorded action. channelStays and
    // areaStays say whether each area is still a child of the stack right after the click.
    // shownCounters lists the counters area's rows afterwards.
    const char* rows;
    bool channelStays;
    bool areaStays;
    std::vector<uint16_t> shownCounters;
};

class MetricAreasButtonTest : public MetricAreasTest, public ::testing::WithParamInterface<ButtonCase>
{
};

TEST_P(MetricAreasButtonTest, PostsItsActionAndLeavesAtOnceOnlyWhereItShould)
{
    // A SafePointer, so a returned row that has been deleted reads as null instead of dangling.
    juce::Component::SafePointer<juce::Component> removed(GetParam().click(*channel, *area));

    // Every click must post exactly one action.
    EXPECT_EQ(host.recorded.actions.size(), 1u);
    EXPECT_EQ(RowsAfterRecordedActions(), GetParam().rows);
    // An area counts as having left when it was deleted or has a parent other than the stack.
    EXPECT_EQ(channel != nullptr && channel->getParentComponent() == &stack, GetParam().channelStays);
    EXPECT_EQ(area != nullptr && area->getParentComponent() == &stack, GetParam().areaStays);
    if(area != nullptr)
    {
        EXPECT_EQ(ShownCounterIds(*area), GetParam().shownCounters);
    }
    if(removed != nullptr)
    {
        // A counter row taken out of the stack stays alive, owned by its area.
        EXPECT_EQ(removed->getParentComponent(), nullptr);
    }
}

// Calls the panel's buttonClicked directly, so no mouse events or message loop are needed; the
// panel must itself be a Button::Listener. Returns null, so a case that closes a whole area
// reports no detached row.
juce::Component* ClickNamed(juce::Component& panel, const char* buttonName)
{
    auto* button = FindChild<juce::DrawableButton>(panel, buttonName);
    EXPECT_NE(button, nullptr);
    dynamic_cast<juce::Button::Listener&>(panel).buttonClicked(button);
    return nullptr;
}

// Closing the channel area removes row 7 from the state, but the area stays in the stack. Closing
// the counters area removes row 8, and the area leaves the stack at once. Removing counter 2 turns
// row 8 into 8{1}, and only that counter's row leaves the area.
INSTANTIATE_TEST_SUITE_P(Buttons, MetricAreasButtonTest,
                         ::testing::Values(ButtonCase{"ChannelCloseStaysUntilTheNextSnapshot",
                                                      [](ComponentChannelArea& channel, ComponentCountersArea&)
                                                      { return ClickNamed(channel, "CloseButton"); },
                                                      "8{1,2}h1",
                                                      true,
                                                      true,
                                                      {1, 2}},
                                           ButtonCase{"CountersCloseLeavesAtOnce",
                                                      [](ComponentChannelArea&, ComponentCountersArea& area)
                                                      { return ClickNamed(area, "CloseButton"); },
                                                      "7[10]h1",
                                                      true,
                                                      false,
                                                      {}},
                                           ButtonCase{"CounterRemoveLeavesTheAreaAtOnce",
                                                      [](ComponentChannelArea&, ComponentCountersArea& area)
                                                      {
                                                          // Index 1 is counter 2, because the area was given
                                                          // counters 1 and 2 in that order.
                                                          juce::Component* row = area.GetShownCounters()[1];
                                                          ClickNamed(*row, "RemoveCounter");
                                                          return row;
                                                      },
                                                      "7[10]h1 8{1}h1",
                                                      true,
                                                      true,
                                                      {1}}),
                         CaseName<ButtonCase>);

struct DropCase
{
    const char* name;

    friend void PrintTo(const DropCase& testCase, std::ostream* stream) { *stream << testCase.name; }
    // areaCounters is what the area shows before the drop; description is the drag's description
    // text. rows is the expected text after the posted actions are applied to 8{1,2}h1.
    Metric::CounterIds areaCounters;
    // The source's name; null for a source that is gone by the time of the drop.
    const char* source;
    const char* description;
    bool interested;
    const char* rows;
};

class CountersAreaDropTest : public ::testing::TestWithParam<DropCase>
{
};

// The target rows are always 8{1,2}h1, whatever the area shows. The height in the result is
// therefore the one the adds ask for: the 28-pixel header plus one 23-pixel row per shown counter,
// plus one more.
TEST_P(CountersAreaDropTest, PostsOneAddPerCounterAskingForTheShownRowsHeight)
{
    const ScopedMinMetricHeight minHeight;
    const CounterList counters = MakeCounters();
    SinkHost host;
    ComponentCountersArea area(&counters, 8, GetParam().areaCounters);
    host.addAndMakeVisible(area);
    // The source's name stands for the list the drag comes from. A null case still builds a
    // source, named Counters, so that it can be destroyed below.
    auto source = std::make_unique<juce::Component>(GetParam().source != nullptr ? GetParam().source : "Counters");
    const juce::DragAndDropTarget::SourceDetails details(juce::var(GetParam().description), source.get(), {10, 40});
    if(GetParam().source == nullptr)
    {
        // SourceDetails holds its source as a weak reference, so after this reset it reads null,
        // as for a drag whose source was deleted.
        source.reset();
    }

    EXPECT_EQ(area.isInterestedInDragSource(details), GetParam().interested);
    // The drop happens even in the refused cases, so those cases also check that itemDropped
    // itself posts nothing.
    area.itemDropped(details);

    StateSnapshot target = MakeSnapshot({CountersRow(8, {1, 2}, 1)}, 0);
    ApplyRecorded(host.recorded, target);
    EXPECT_EQ(DescribeRows(*target.session->metrics), GetParam().rows);
}

// Worked heights: two shown counters ask for 28 + 3 × 23 = 97, and none shown ask for 28 + 23 =
// 51. In "5,x,65539" each piece is added in order: x is expected as 0 and 65539 as 3, its value as
// a uint16_t. One shown counter gives 28 + 2 × 23 = 74.
INSTANTIATE_TEST_SUITE_P(
    Drops, CountersAreaDropTest,
    ::testing::Values(DropCase{"TwoShownAsksFor97", {1, 2}, "Counters", "3", true, "8{1,2,3}h97"},
                      DropCase{"NoneShownAsksFor51", {99}, "Counters", "3", true, "8{1,2,3}h51"},
                      DropCase{"EachPieceInOrder", {1}, "Counters", "5,x,65539", true, "8{1,2,5,0,3}h74"},
                      DropCase{"OtherListRefused", {1, 2}, "ActivitiesList", "3", false, "8{1,2}h1"},
                      DropCase{"GoneSourceRefused", {1, 2}, nullptr, "3", false, "8{1,2}h1"}),
    CaseName<DropCase>);

struct LayoutCase
{
    const char* name;

    friend void PrintTo(const LayoutCase& testCase, std::ostream* stream) { *stream << testCase.name; }
    std::function<std::unique_ptr<juce::Component>()> make;
    int width;
    int height;
    const char* buttonName;
    // button and label are the expected bounds in the panel's own coordinates.
    juce::Rectangle<int> button;
    juce::Rectangle<int> label;
};

class MetricPanelLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(MetricPanelLayoutTest, PlacesButtonAndLabel)
{
    const std::unique_ptr<juce::Component> panel = GetParam().make();
    panel->setSize(GetParam().width, GetParam().height);

    const auto* button = FindChild<juce::DrawableButton>(*panel, GetParam().buttonName);
    const auto* label = FindChild<juce::Label>(*panel);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(button->getBounds(), GetParam().button);
    EXPECT_EQ(label->getBounds(), GetParam().label);
}

std::unique_ptr<juce::Component> MakeChannelArea()
{
    return std::make_unique<ComponentChannelArea>(7, "Main");
}

std::unique_ptr<juce::Component> MakeCountersArea()
{
    static const CounterList counters = MakeCounters();
    return std::make_unique<ComponentCountersArea>(&counters, 8, Metric::CounterIds{1, 2});
}

std::unique_ptr<juce::Component> MakeCounterRow()
{
    return std::make_unique<ComponentRemovableCounter>(8, CounterList::Entry{1, "One", 0xFF102030});
}

// For a 200-wide channel area the label takes 200 − 28 = 172 by 28, and the 20-pixel button sits 4
// pixels in from the top right. The counters button fills the 28-pixel square instead. At sizes
// too small for the header, the label's width and height are expected to stop at 0 rather than go
// negative.
INSTANTIATE_TEST_SUITE_P(
    Panels, MetricPanelLayoutTest,
    ::testing::Values(
        LayoutCase{"Channel", MakeChannelArea, 200, 60, "CloseButton", {176, 4, 20, 20}, {0, 0, 172, 28}},
        LayoutCase{
            "ChannelSmallerThanItsHeader", MakeChannelArea, 10, 12, "CloseButton", {-5, -4, 20, 20}, {0, 0, 0, 12}},
        LayoutCase{"Counters", MakeCountersArea, 200, 97, "CloseButton", {172, 0, 28, 28}, {0, 0, 172, 28}},
        LayoutCase{"CounterRow", MakeCounterRow, 200, 23, "RemoveCounter", {177, 0, 23, 22}, {4, 4, 168, 14}},
        LayoutCase{"CounterRowTooNarrow", MakeCounterRow, 10, 0, "RemoveCounter", {0, 0, 10, 0}, {4, 4, 0, 0}}),
    CaseName<LayoutCase>);

// Counter rows are 23 pixels high and are placed from y 0 inside a parent whose top is at 28, just
// below the header.
TEST(MetricPanelLayoutTest, CounterRowsStackBelowTheCountersHeader)
{
    const std::unique_ptr<juce::Component> area = MakeCountersArea();
    area->setSize(200, 97);
    const auto& rows = dynamic_cast<ComponentCountersArea&>(*area).GetShownCounters();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->getBounds(), juce::Rectangle<int>(0, 0, 200, 23));
    EXPECT_EQ(rows[1]->getBounds(), juce::Rectangle<int>(0, 23, 200, 23));
    EXPECT_EQ(rows[0]->getParentComponent()->getBounds().getY(), 28);
}

struct Probe
{
    int x;
    int y;
    // The layer expected there, or -1 for a transparent pixel.
    int layer;
};

struct PaintCase
{
    const char* name;

    friend void PrintTo(const PaintCase& testCase, std::ostream* stream) { *stream << testCase.name; }
    std::function<std::unique_ptr<juce::Component>()> make;
    int width;
    int height;
    std::vector<Probe> probes;
};

class MetricPanelPaintTest : public ::testing::TestWithParam<PaintCase>
{
};

TEST_P(MetricPanelPaintTest, PaintsTheThemeLayers)
{
    const ScopedTestLayers layers;
    const std::unique_ptr<juce::Component> panel = GetParam().make();
    panel->setSize(GetParam().width, GetParam().height);

    // Taken with children and at scale 1, so each probe reads exactly one component pixel.
    const juce::Image image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);

    for(const Probe& probe : GetParam().probes)
    {
        // A transparent pixel is expected to read as ARGB 0.
        const uint32_t expected = probe.layer < 0 ? 0u : ScopedTestLayers::LayerColour(uint32_t(probe.layer));
        EXPECT_EQ(image.getPixelAt(probe.x, probe.y).getARGB(), expected) << probe.x << "," << probe.y;
    }
}

std::unique_ptr<juce::Component> MakeEmptyList()
{
    // Static, so the empty lists outlive every list component built from them.
    static const CounterList counters;
    static const ActivityChannelList channels;
    return std::make_unique<ActiveMetricsList>(&counters, &channels);
}

// The list fills corner to corner with layer 2. In the channel and counters areas, pixels up to x
// 171 and y 27 are header (layer 7), and x 172 onward or y 28 onward are layer 4.
INSTANTIATE_TEST_SUITE_P(
    Panels, MetricPanelPaintTest,
    ::testing::Values(
        PaintCase{"List", MakeEmptyList, 100, 80, {{0, 0, 2}, {99, 79, 2}}},
        // Header strip in layer 7 with the button column's line in layer 4, body in layer 4.
        PaintCase{
            "Channel", MakeChannelArea, 200, 60, {{1, 1, 7}, {171, 27, 7}, {172, 10, 4}, {1, 28, 4}, {199, 59, 4}}},
        PaintCase{"Counters", MakeCountersArea, 200, 97, {{1, 1, 7}, {171, 27, 7}, {172, 10, 4}, {172, 80, 4}}},
        // Only the bottom line and the line left of the button; the rest is transparent.
        PaintCase{
            "CounterRow", MakeCounterRow, 200, 23, {{0, 22, 6}, {176, 0, 6}, {176, 21, 6}, {175, 10, -1}, {1, 1, -1}}}),
    CaseName<PaintCase>);

} // namespace
} // namespace orle::panels_test
