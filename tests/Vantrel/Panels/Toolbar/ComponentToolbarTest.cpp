/*
 * Exercises the toolbar. SetState mirrors a snapshot in the enabled tools, the pause toggle, the
 * zoom selector's text and the highlighted tool, while setBounds lays out the row from the height.
 * Clicks post actions to the nearest enclosing sink. The fixture places the toolbar inside a
 * SinkComponent whose recorder keeps each posted action, and every click is followed by a
 * message-loop run. Posted actions are checked by type, and by applying them to a fresh snapshot
 * and reading back the field they set.
 */
#include "Panels/Toolbar/ComponentToolbar.h"

#include "State/ActionChangeWidget.h"
#include "State/ChangeFlowVisibility.h"
#include "State/ChangeMarkerVisibility.h"
#include "State/TimelineState.h"
#include "State/TogglePause.h"
#include "State/ZoomTimeline.h"
#include "ToolbarTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeindex>
#include <vector>

namespace orle::panels_test
{
namespace
{

using ButtonId = ComponentToolbar::ButtonId;

// A toolbar inside a component that records what it posts, over the test theme.
class ComponentToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made in SetUp and added to the sink so the sink is its parent when clicks post actions.
        m_toolbar = std::make_unique<ComponentToolbar>();
        m_sink.addAndMakeVisible(*m_toolbar);
    }

    // Resetting here removes the toolbar while the sink and the theme still exist.
    void TearDown() override { m_toolbar.reset(); }

    // The toolbar laid out at width x height.
    void Layout(int width, int height)
    {
        // The sink and the toolbar share one size, so the whole toolbar lies inside its parent.
        m_sink.setSize(width, height);
        m_toolbar->setBounds(0, 0, width, height);
    }

    // A click as JUCE delivers it: asynchronous, toggling the buttons that toggle on a click before the listeners
    // hear of it.
    static void Click(juce::Button& button)
    {
        // triggerClick posts the click instead of handling it, so the message loop must run before
        // anything is checked.
        button.triggerClick();
        DispatchMessages();
    }

    [[nodiscard]] static StateSnapshot MakeSnapshot(ViewKind view, int32_t widget, int64_t span, bool paused)
    {
        StateSnapshot snapshot;
        snapshot.session->view = view;
        // The widget is taken as a plain int so tests can pass ids that match no tool, such as 7.
        snapshot.session->activeWidget = static_cast<WidgetKind>(widget);
        snapshot.timeline->span = span;
        snapshot.timeline->paused = paused;
        return snapshot;
    }

    ScopedTestTheme m_theme;
    SinkComponent m_sink;
    std::unique_ptr<ComponentToolbar> m_toolbar;
};

struct SpanNameCase
{
    const char* name;
    int64_t span;
    const char* shown;

    // PrintTo names the parameter in failure output by the case name alone.
    friend void PrintTo(const SpanNameCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ComponentToolbarSpanTest : public ComponentToolbarTest, public ::testing::WithParamInterface<SpanNameCase>
{
};

TEST_P(ComponentToolbarSpanTest, ShowsTheVisibleSpanAsThePresetOfExactlyThatLengthElseCustom)
{
    // Spans are in nanoseconds: 10,000,000,000 is the 10S preset, one nanosecond more matches no
    // preset, and the default span is expected to equal the 10S preset.
    m_toolbar->SetState(MakeSnapshot(ViewKind::Timeline, 0, GetParam().span, false));
    EXPECT_EQ(m_toolbar->GetZoomSelector().GetText(), juce::String(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Spans, ComponentToolbarSpanTest,
                         ::testing::Values(SpanNameCase{"TenSeconds", 10'000'000'000, "10S"},
                                           SpanNameCase{"OneNanosecondMore", 10'000'000'001, "Custom"},
                                           SpanNameCase{"SessionDefault", TimelineState::kDefaultSpan, "10S"},
                                           SpanNameCase{"Shortest", 17'000'000, "17mS"}),
                         [](const ::testing::TestParamInfo<SpanNameCase>& testCase)
                         { return std::string(testCase.param.name); });

TEST_F(ComponentToolbarTest, DisablesMeasureFlowsAndMarkersInTheHotPathViewOnly)
{
    struct Case
    {
        ViewKind view;
        bool viewButtonsEnabled;
    };
    for(const Case& c : {Case{ViewKind::HotPath, false}, Case{ViewKind::Timeline, true}})
    {
        SCOPED_TRACE(int(c.view));
        m_toolbar->SetState(MakeSnapshot(c.view, 0, TimelineState::kDefaultSpan, false));
        // These four stay usable in every view.
        for(const ButtonId id : {ButtonId::Select, ButtonId::Pan, ButtonId::Zoom, ButtonId::PlayPause})
        {
            EXPECT_TRUE(m_toolbar->GetButton(id).isEnabled()) << int(id);
        }
        for(const ButtonId id : {ButtonId::Measure, ButtonId::Flows, ButtonId::Markers})
        {
            EXPECT_EQ(m_toolbar->GetButton(id).isEnabled(), c.viewButtonsEnabled) << int(id);
        }
    }
}

TEST_F(ComponentToolbarTest, ThePauseButtonShowsThePausedFlagOfTheSnapshot)
{
    for(const bool paused : {true, false})
    {
        m_toolbar->SetState(MakeSnapshot(ViewKind::Timeline, 0, TimelineState::kDefaultSpan, paused));
        EXPECT_EQ(m_toolbar->GetButton(ButtonId::PlayPause).getToggleState(), paused);
    }
    // SetState only mirrors the snapshot; updating the toggle posts no action.
    EXPECT_TRUE(m_sink.recorder.actions.empty());
}

struct LayoutCase
{
    const char* name;
    int width;
    int height;
    int spacerWidth;
    juce::Rectangle<int> measure;
    juce::Rectangle<int> playPause;
    juce::Rectangle<int> zoomSelector;
    int rowWidth;

    friend void PrintTo(const LayoutCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ComponentToolbarLayoutTest : public ComponentToolbarTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(ComponentToolbarLayoutTest, PlacesTheButtonRowThePauseButtonAndTheSelectorFromTheHeight)
{
    const LayoutCase& c = GetParam();
    Layout(c.width, c.height);
    EXPECT_EQ(m_toolbar->GetSpacer().getWidth(), c.spacerWidth);
    EXPECT_EQ(m_toolbar->GetButton(ButtonId::Measure).getBounds(), c.measure);
    EXPECT_EQ(m_toolbar->GetButton(ButtonId::PlayPause).getBounds(), c.playPause);
    EXPECT_EQ(m_toolbar->GetZoomSelector().getBounds(), c.zoomSelector);
    EXPECT_EQ(m_toolbar->GetButtonRow().getBounds(), juce::Rectangle<int>(0, 0, c.rowWidth, c.height));
}

// The row's width is the width less the 100-pixel selector and one square pause button: 400 - 100
// - 24 = 276, with the pause button at 275. At width 80 the difference is negative, so the row
// gets 0 and the pause button sits at -1 with no width.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ComponentToolbarLayoutTest,
    ::testing::Values(
        // Measure after select (h - 6), pan (h) and zoom (h - 4); the pause button one pixel left of the rest.
        LayoutCase{"Height24", 400, 24, 1, {62, 0, 26, 24}, {275, 0, 24, 24}, {300, 0, 100, 24}, 276},
        LayoutCase{"Height30", 400, 30, 7, {80, 0, 32, 30}, {269, 0, 30, 30}, {300, 0, 100, 30}, 270},
        // Narrower than the selector: all of it goes to the selector.
        LayoutCase{"Narrow", 80, 24, 1, {62, 0, 26, 24}, {-1, 0, 0, 24}, {0, 0, 80, 24}, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& testCase) { return std::string(testCase.param.name); });

// clicks is how many times the button is pressed; values holds one read-back per posted action, in
// posting order.
struct ClickCase
{
    const char* name;
    ButtonId button;
    int clicks;
    std::type_index posted;
    // What each posted action, applied to a fresh snapshot, sets there.
    std::function<int(const StateSnapshot&)> read;
    std::vector<int> values;

    friend void PrintTo(const ClickCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ComponentToolbarClickTest : public ComponentToolbarTest, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(ComponentToolbarClickTest, EachClickPostsOneActionToTheEnclosingSink)
{
    const ClickCase& c = GetParam();
    Layout(400, 24);
    for(int i = 0; i < c.clicks; ++i)
    {
        Click(m_toolbar->GetButton(c.button));
    }

    std::vector<int> values;
    for(const std::unique_ptr<Action>& action : m_sink.recorder.actions)
    {
        EXPECT_EQ(std::type_index(typeid(*action)), c.posted);
        StateSnapshot snapshot;
        // -1 matches no tool, so for every tool, including tool 0, the value read back differs
        // from the starting one.
        snapshot.session->activeWidget = static_cast<WidgetKind>(-1);
        // Each recorded action must apply to the fresh snapshot; its effect is then read with the
        // case's function.
        EXPECT_TRUE(action->Apply(snapshot));
        values.push_back(c.read(snapshot));
    }
    EXPECT_EQ(values, c.values);
    // The pause button shows the state of the snapshots, never its own clicks.
    EXPECT_FALSE(m_toolbar->GetButton(ButtonId::PlayPause).getToggleState());
}

const auto kReadWidget = [](const StateSnapshot& snapshot)
{
    // The tool id the applied action set, as an int to compare with the expected values.
    return int(snapshot.session->activeWidget);
};

INSTANTIATE_TEST_SUITE_P(
    Buttons, ComponentToolbarClickTest,
    ::testing::Values(ClickCase{"Select", ButtonId::Select, 1, typeid(ActionChangeWidget), kReadWidget, {0}},
                      ClickCase{"Pan", ButtonId::Pan, 1, typeid(ActionChangeWidget), kReadWidget, {1}},
                      ClickCase{"Zoom", ButtonId::Zoom, 1, typeid(ActionChangeWidget), kReadWidget, {2}},
                      ClickCase{"Measure", ButtonId::Measure, 1, typeid(ActionChangeWidget), kReadWidget, {3}},
                      // Flows start hidden and markers shown; each click asks for the other state.
                      ClickCase{"Flows",
                                ButtonId::Flows,
                                2,
                                typeid(ChangeFlowVisibility),
                                [](const StateSnapshot& snapshot) { return int(snapshot.timeline->flowsVisible); },
                                {1, 0}},
                      ClickCase{"Markers",
                                ButtonId::Markers,
                                2,
                                typeid(ChangeMarkerVisibility),
                                [](const StateSnapshot& snapshot) { return int(snapshot.timeline->markersVisible); },
                                {0, 1}},
                      ClickCase{"PlayPause",
                                ButtonId::PlayPause,
                                1,
                                typeid(TogglePause),
                                [](const StateSnapshot& snapshot) { return int(snapshot.timeline->paused); },
                                {1}}),
    [](const ::testing::TestParamInfo<ClickCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(ComponentToolbarTest, ATogglingButtonOutsideASinkPostsNothingAndStillToggles)
{
    // No sink encloses this toolbar, so the click has nowhere to post, yet the toggle still flips.
    ComponentToolbar orphan;
    Click(orphan.GetButton(ButtonId::Flows));
    EXPECT_TRUE(orphan.GetButton(ButtonId::Flows).getToggleState());
    EXPECT_TRUE(m_sink.recorder.actions.empty());
}

// What the menu held when it was shown: one row per item.
struct MenuItem
{
    int id;
    std::string text;
    bool enabled;
    bool ticked;

    // Defaulted equality lets whole menus compare as vectors, with PrintTo showing the items on
    // failure.
    bool operator==(const MenuItem&) const = default;
    friend void PrintTo(const MenuItem& item, std::ostream* stream)
    {
        *stream << item.id << " " << item.text << (item.enabled ? "" : " disabled") << (item.ticked ? " ticked" : "");
    }
};

TEST_F(ComponentToolbarTest, TheSelectorOffersThePresetsAndPostsTheChosenOneAsAnAbsoluteZoom)
{
    struct Case
    {
        int choice;
        std::optional<int64_t> span;
    };
    Layout(400, 24);
    m_toolbar->SetState(MakeSnapshot(ViewKind::Timeline, 0, TimelineState::kDefaultSpan, false));
    ComponentZoomSelector& selector = m_toolbar->GetZoomSelector();
    // Menu ids 1 to 5 are the presets from 17mS to 60S, so 3 posts 1 second, 5 posts 60 seconds
    // and 1 posts 17 ms; 0 is what a dismissed menu returns, and it posts nothing.
    for(const Case& c : {Case{3, 1'000'000'000}, Case{5, 60'000'000'000}, Case{1, 17'000'000}, Case{0, std::nullopt}})
    {
        SCOPED_TRACE(c.choice);
        m_sink.recorder.Clear();
        std::vector<MenuItem> items;
        // The runner replaces showing the popup: it records the items and returns the case's
        // choice without user input.
        selector.SetMenuRunner(
            [&items, &c, &selector](juce::PopupMenu& menu, juce::Component& target)
            {
                EXPECT_EQ(&target, &selector);
                for(juce::PopupMenu::MenuItemIterator it(menu); it.next();)
                {
                    const juce::PopupMenu::Item& item = it.getItem();
                    items.push_back({item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked});
                }
                return c.choice;
            });

        Click(selector);

        // No item is ticked even though 10S is the current span.
        EXPECT_EQ(items, (std::vector<MenuItem>{{1, "17mS", true, false},
                                                {2, "100mS", true, false},
                                                {3, "1S", true, false},
                                                {4, "10S", true, false},
                                                {5, "60S", true, false}}));
        ASSERT_EQ(m_sink.recorder.actions.size(), c.span ? 1u : 0u);
        if(c.span)
        {
            auto* zoom = dynamic_cast<ZoomTimeline*>(m_sink.recorder.actions[0].get());
            ASSERT_NE(zoom, nullptr);
            // Absolute and without anchor: the span as chosen, the live timeline left live.
            const StateSnapshot applied = AppliedToFreshSnapshot(*zoom);
            EXPECT_EQ(applied.timeline->span, *c.span);
            EXPECT_FALSE(applied.timeline->paused);
        }
        // The text follows only the next snapshot.
        EXPECT_EQ(selector.GetText(), "10S");
    }
}

// The toolbar at height 24 painted with the test theme: the highlight square (side 22 from y = 1, centred on the
// tool) lies behind the tool's icon, whose edge indent keeps the square's corners free.
TEST_F(ComponentToolbarTest, PaintsTheHighlightSquareBehindTheShownToolOnly)
{
    constexpr int kHeight = 24;
    constexpr int kSide = kHeight - 2;
    // The strip behind the tools is layer 5 and the square layer 9.
    const uint32_t strip = ScopedTestTheme::Layer(5);
    const uint32_t highlight = ScopedTestTheme::Layer(9);
    Layout(400, kHeight);
    const std::vector<ButtonId> tools{ButtonId::Select, ButtonId::Pan, ButtonId::Zoom, ButtonId::Measure};

    // 7 matches no tool, so no square is drawn for it.
    for(const int widget : {0, 1, 2, 3, 7})
    {
        SCOPED_TRACE(widget);
        m_toolbar->SetState(MakeSnapshot(ViewKind::Timeline, widget, TimelineState::kDefaultSpan, false));
        // Rendered with children, so the icons over the squares are included.
        const juce::Image image = m_toolbar->createComponentSnapshot(m_toolbar->getLocalBounds(), true, 1.0f);
        for(size_t tool = 0; tool < tools.size(); ++tool)
        {
            SCOPED_TRACE(tool);
            const juce::Point<int> centre = m_toolbar->GetButton(tools[tool]).getBounds().getCentre();
            // Select starts at x = 0 with width 18, so its centre is 9 and the square's left edge,
            // 9 - 11 = -2, is clamped to the image.
            const int left = std::max(0, centre.x - kSide / 2);
            const int right = centre.x - kSide / 2 + kSide - 1;
            // The square's top and bottom rows above the tool's centre lie in no other tool's square.
            const uint32_t inside = widget == int(tool) ? highlight : strip;
            EXPECT_EQ(image.getPixelAt(centre.x, 1).getARGB(), inside);
            EXPECT_EQ(image.getPixelAt(centre.x, kHeight - 2).getARGB(), inside);
            if(widget != int(tool))
            {
                continue;
            }
            EXPECT_EQ(image.getPixelAt(left, 1).getARGB(), highlight);
            EXPECT_EQ(image.getPixelAt(right, kHeight - 2).getARGB(), highlight);
            // Rows 0 and 23 lie just outside the square, which starts at y = 1, so they show the
            // strip colour.
            EXPECT_EQ(image.getPixelAt(centre.x, 0).getARGB(), strip);
            EXPECT_EQ(image.getPixelAt(centre.x, kHeight - 1).getARGB(), strip);
        }
    }

    // The pause column in layer 6, behind a layer 0 line one pixel to its left.
    const juce::Image image = m_toolbar->createComponentSnapshot(m_toolbar->getLocalBounds(), true, 1.0f);
    const int playX = m_toolbar->GetButton(ButtonId::PlayPause).getX();
    EXPECT_EQ(image.getPixelAt(playX + 1, 1).getARGB(), ScopedTestTheme::Layer(6));
    EXPECT_EQ(image.getPixelAt(playX - 1, kHeight / 2).getARGB(), ScopedTestTheme::Layer(0));
}

} // namespace
} // namespace orle::panels_test
