/*
 * Tests the session view: what it creates and posts on construction, where it places its panels at
 * several sizes, its own painting, which keys it consumes and what they post, what a tab change
 * posts, and what Clear resets. ProfilerViewTest builds each view over a GfxOutputManager on a
 * headless Vulkan device shared by the whole suite, with a priority lock that does nothing, an
 * input queue and a RecordingSink that collects the actions and events the view posts. Posted
 * actions are checked by type with ActionsOf and by content with AppliedView and AppliedWidget,
 * which apply them to a fresh snapshot. The paint tests swap two theme layer colours around the
 * fixture's SetUp, and the clear tests fill the panels first with FillPanels.
 */
#include "Panels/ProfilerView.h"

#include "RecordingSink.h"

#include "Core/AsyncManager.h"
#include "Core/MainThread.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "State/ActionChangeView.h"
#include "State/ActionChangeWidget.h"
#include "State/Metric.h"
#include "State/MetricsState.h"
#include "State/StateSnapshot.h"
#include "State/TogglePause.h"
#include "Support/HeadlessVulkanContext.h"
#include "Theme/UITheme.h"
#include "Views/Input/InputQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using panels_test::RecordingSink;

// The view's pause requests only count here: nothing renders.
class IdlePriorityLock final : public VulkanView::PriorityLock
{
public:
    // Lock and Unlock have empty bodies, so the view's pause requests never block the test thread.
    void Lock() override {}
    void Unlock() override {}
};

// The view a posted action switches to, read by applying it to a fresh snapshot.
ViewKind AppliedView(Action& action)
{
    StateSnapshot snapshot;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(action.Apply(snapshot));
    return snapshot.session->view;
}

// The tool a posted action makes active, read the same way.
WidgetKind AppliedWidget(Action& action)
{
    StateSnapshot snapshot;
    EXPECT_TRUE(action.Apply(snapshot));
    return snapshot.session->activeWidget;
}

// A session view built as the main window builds it, on the engine's output registry over the software GPU (the
// view is never on screen, so its timeline makes no output), posting into a recording sink.
class ProfilerViewTest : public ::testing::Test
{
protected:
    // Creates the MainThread singleton, on the thread running the suite, before the Vulkan context
    // is made.
    static void SetUpTestSuite()
    {
        (void)MainThread::GetInstance();
        // One context for the whole suite; it is null when no device could be created, which SetUp
        // reports for each test.
        s_context = vulkan_test::HeadlessVulkanContext::Create();
    }

    // Releases the device after the last test, once every view and output manager built on it is
    // gone.
    static void TearDownTestSuite() { s_context.reset(); }

    void SetUp() override
    {
        // Fails each test with a clear message rather than passing a null context on.
        ASSERT_NE(s_context, nullptr) << "the suite's Vulkan context could not be created";
        // Built here rather than as a plain member so that it is created only once the context
        // check has passed.
        m_outputs = std::make_unique<GfxOutputManager>(s_context->GetDevice(), m_async);
        // The view borrows the output registry, lock, queue and sink, all of which the fixture
        // keeps alive for the whole test.
        m_view = std::make_unique<ProfilerView>(*m_outputs, m_lock, m_queue, m_sink);
    }

    void TearDown() override
    {
        // The view is destroyed before the output manager it was built on.
        m_view.reset();
        m_outputs.reset();
    }

    // Shows the hot path, as a click on its tab does, and forgets what that posted.
    void ShowHotPath()
    {
        // Index 1 is the "Hot Path" tab; the switch posts a view change, which the next line
        // removes from the sink.
        m_view->tabBar.setCurrentTabIndex(1);
        m_sink.Clear();
    }

    inline static std::unique_ptr<vulkan_test::HeadlessVulkanContext> s_context;
    AsyncManager m_async;
    IdlePriorityLock m_lock;
    InputQueue m_queue;
    RecordingSink m_sink;
    std::unique_ptr<GfxOutputManager> m_outputs;
    std::unique_ptr<ProfilerView> m_view;
};

// ---- Construction -------------------------------------------------------------------------------------------------

TEST_F(ProfilerViewTest, StartsOnTheTimelineTabWithTheTimelineSelectionShownAndPostsNothing)
{
    // Building the view posts neither actions nor events.
    EXPECT_TRUE(m_sink.actions.empty());
    EXPECT_TRUE(m_sink.events.empty());
    EXPECT_EQ(m_view->tabBar.getTabNames(), juce::StringArray({"Timeline", "Hot Path"}));
    EXPECT_EQ(m_view->tabBar.getCurrentTabIndex(), 0);
    EXPECT_EQ(m_view->tabBar.getOrientation(), juce::TabbedButtonBar::TabsAtBottom);
    EXPECT_TRUE(m_view->timelineSelection.isVisible());
    // The hot-path panel is already a child of the view but hidden until its tab is chosen.
    EXPECT_FALSE(m_view->hotPathSelection.isVisible());
    for(juce::Component* panel :
        std::initializer_list<juce::Component*>{&m_view->connectionStatus, &m_view->activeMetrics, &m_view->tabBar,
                                                &m_view->timeline, &m_view->availableMetrics})
    {
        EXPECT_TRUE(panel->isVisible()) << panel->getName();
        EXPECT_EQ(panel->getParentComponent(), m_view.get());
    }
    EXPECT_EQ(m_view->hotPathSelection.getParentComponent(), m_view.get());
    // The view is opaque because its own paint covers its whole area, as the paint tests show.
    EXPECT_TRUE(m_view->isOpaque());
}

// ---- Layout -------------------------------------------------------------------------------------------------------

struct LayoutCase
{
    const char* name;
    int width;
    int height;
    juce::Rectangle<int> available;
    juce::Rectangle<int> selection; // both selection panels
    juce::Rectangle<int> status;
    juce::Rectangle<int> activeMetrics;
    juce::Rectangle<int> tabBar;
    juce::Rectangle<int> timeline;
};

void PrintTo(const LayoutCase& layoutCase, std::ostream* stream)
{
    *stream << layoutCase.name;
}

class ProfilerViewLayoutTest : public ProfilerViewTest, public ::testing::WithParamInterface<LayoutCase>
{
};

// The cases' numbers are those of the shipped theme: selection panels 220 high, a header of 30 + 26 + 26 = 82 over
// the metric list (toolbar, time bar, tab bar) and a tab bar 26 high.
TEST_P(ProfilerViewLayoutTest, PlacesEveryPanelWhereTheSessionViewPutsIt)
{
    const UITheme& theme = UITheme::GetInstance();
    for(const auto& [name, value] : std::initializer_list<std::pair<const char*, int32_t>>{
            {"selectionPanelHeight", 220}, {"toolbarHeight", 30}, {"timebarHeight", 26}, {"tabBarHeight", 26}})
    {
        // GetInteger gives a pointer, null when the theme has no such value.
        ASSERT_NE(theme.GetInteger(name), nullptr) << name;
        // ASSERT so that a changed theme stops the test with the value's name instead of a list of
        // wrong rectangles.
        ASSERT_EQ(*theme.GetInteger(name), value) << "the cases assume the shipped theme's " << name;
    }

    const LayoutCase& layout = GetParam();
    // Setting the size lays the panels out.
    m_view->setSize(layout.width, layout.height);

    // In the Wide case: the available metrics take the right 256 pixels, the selection panels the
    // bottom 220 of the rest (y 500), the status the top 82 of the left column and the active
    // metrics the 418 between, while the tab bar sits at y 1 and the timeline fills y 26 to 500.
    EXPECT_EQ(m_view->availableMetrics.getBounds(), layout.available);
    EXPECT_EQ(m_view->timelineSelection.getBounds(), layout.selection);
    EXPECT_EQ(m_view->hotPathSelection.getBounds(), layout.selection);
    EXPECT_EQ(m_view->connectionStatus.getBounds(), layout.status);
    EXPECT_EQ(m_view->activeMetrics.getBounds(), layout.activeMetrics);
    EXPECT_EQ(m_view->tabBar.getBounds(), layout.tabBar);
    EXPECT_EQ(m_view->timeline.getBounds(), layout.timeline);
}

// In MinimumColumns 0.2 x 600 = 120 is below 150, so both columns keep 150 pixels; in
// LowerThanTheHeader 260 - 220 = 40 is left for the header above the selection panels.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ProfilerViewLayoutTest,
    ::testing::Values(
        // Side columns of 0.2 x 1280 = 256.
        LayoutCase{"Wide",
                   1280,
                   720,
                   {1024, 0, 256, 720},
                   {0, 500, 1024, 220},
                   {0, 0, 256, 82},
                   {0, 82, 256, 418},
                   {256, 1, 768, 26},
                   {256, 26, 768, 474}},
        // 0.2 x 1283 = 256.6 rounds up to 257.
        LayoutCase{"RoundedColumns",
                   1283,
                   700,
                   {1026, 0, 257, 700},
                   {0, 480, 1026, 220},
                   {0, 0, 257, 82},
                   {0, 82, 257, 398},
                   {257, 1, 769, 26},
                   {257, 26, 769, 454}},
        // Below 750 wide the columns keep 150 pixels.
        LayoutCase{"MinimumColumns",
                   600,
                   400,
                   {450, 0, 150, 400},
                   {0, 180, 450, 220},
                   {0, 0, 150, 82},
                   {0, 82, 150, 98},
                   {150, 1, 300, 26},
                   {150, 26, 300, 154}},
        // Narrower than one column: the available metrics take it all, everything else is 0 wide.
        LayoutCase{"NarrowerThanAColumn",
                   140,
                   720,
                   {0, 0, 140, 720},
                   {0, 500, 0, 220},
                   {0, 0, 0, 82},
                   {0, 82, 0, 418},
                   {0, 1, 0, 26},
                   {0, 26, 0, 474}},
        // Lower than the selection panels: they take it all, everything above is 0 high.
        LayoutCase{"LowerThanTheSelection",
                   1280,
                   150,
                   {1024, 0, 256, 150},
                   {0, 0, 1024, 150},
                   {0, 0, 256, 0},
                   {0, 0, 256, 0},
                   {256, 1, 768, 0},
                   {256, 0, 768, 0}},
        // Room for the tab bar but not for the whole header: the header takes what is left above the selection.
        LayoutCase{"LowerThanTheHeader",
                   1280,
                   260,
                   {1024, 0, 256, 260},
                   {0, 40, 1024, 220},
                   {0, 0, 256, 40},
                   {0, 40, 256, 0},
                   {256, 1, 768, 26},
                   {256, 26, 768, 14}}),
    [](const ::testing::TestParamInfo<LayoutCase>& testCase) { return std::string(testCase.param.name); });

// ---- Painting -----------------------------------------------------------------------------------------------------

struct PaintCase
{
    const char* name;
    int width;
    // Where the band behind the connection status ends on the right (exclusive).
    int bandRight;
};

void PrintTo(const PaintCase& paintCase, std::ostream* stream)
{
    *stream << paintCase.name;
}

class ProfilerViewPaintTest : public ProfilerViewTest, public ::testing::WithParamInterface<PaintCase>
{
protected:
    // Two clearly different layers, so the band can be told from the background.
    static constexpr uint32_t kLayer0 = 0xFF102030;
    static constexpr uint32_t kLayer2 = 0xFF405060;

    // The colours are set before the base SetUp builds the view and restored only after the base
    // TearDown has destroyed it, so the view exists only while the test colours are in place.
    void SetUp() override
    {
        m_savedLayers = UITheme::GetInstance().layerColors;
        UITheme::GetInstance().layerColors[0] = kLayer0;
        UITheme::GetInstance().layerColors[2] = kLayer2;
        ProfilerViewTest::SetUp();
    }

    void TearDown() override
    {
        ProfilerViewTest::TearDown();
        UITheme::GetInstance().layerColors = m_savedLayers;
    }

private:
    std::array<uint32_t, 10> m_savedLayers{};
};

// The view's own painting, without its children: Layer0 everywhere except the band behind the connection status,
// which is as wide as the side column before it is clamped to the view, and as high as the status panel.
TEST_P(ProfilerViewPaintTest, FillsLayer0WithALayer2BandBehindTheConnectionStatus)
{
    const PaintCase& paintCase = GetParam();
    constexpr int kHeight = 400;
    // 30 + 26 + 26 = 82, the header height with the shipped theme.
    constexpr int kStatusHeight = 82;
    m_view->setSize(paintCase.width, kHeight);
    // The band's height is checked against the status panel's actual height, so a different layout
    // fails here first.
    ASSERT_EQ(m_view->connectionStatus.getHeight(), kStatusHeight);

    juce::Image image(juce::Image::ARGB, paintCase.width, kHeight, true);
    {
        juce::Graphics g(image);
        // Only the view's own paint is called, so its child panels draw nothing into the image.
        m_view->paint(g);
    }
    const auto expected = [&](int x, int y)
    {
        return x < paintCase.bandRight && y < kStatusHeight ? kLayer2 : kLayer0;
    };
    // The top-left corner, the band's last pixel, the first pixel right of the band, the first
    // pixel below it and the view's far corner.
    const std::vector<juce::Point<int>> probes = {{0, 0},
                                                  {paintCase.bandRight - 1, kStatusHeight - 1},
                                                  {paintCase.bandRight, 0},
                                                  {0, kStatusHeight},
                                                  {paintCase.width - 1, kHeight - 1}};
    for(const juce::Point<int>& probe : probes)
    {
        // In NarrowerThanAColumn the band ends at 150 in a 140-wide view, so the probes at x 149
        // and 150 fall outside the image and are skipped.
        if(probe.x >= paintCase.width)
        {
            continue;
        }
        EXPECT_EQ(image.getPixelAt(probe.x, probe.y).getARGB(), expected(probe.x, probe.y))
            << "at (" << probe.x << ", " << probe.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ProfilerViewPaintTest,
                         ::testing::Values(PaintCase{"Wide", 1280, 256},
                                           // The band is 150 wide while the status panel is 0 wide.
                                           PaintCase{"NarrowerThanAColumn", 140, 150}),
                         [](const ::testing::TestParamInfo<PaintCase>& testCase)
                         { return std::string(testCase.param.name); });

// ---- Keys ---------------------------------------------------------------------------------------------------------

struct KeyCase
{
    const char* name;
    juce::KeyPress key;
    bool hotPathShown;
    // What the key posts: a tool, a pause, or nothing (not consumed).
    std::optional<WidgetKind> widget;
    bool pause;
};

void PrintTo(const KeyCase& keyCase, std::ostream* stream)
{
    *stream << keyCase.name;
}

class ProfilerViewKeyTest : public ProfilerViewTest, public ::testing::WithParamInterface<KeyCase>
{
};

// A key is consumed exactly when it posts something, and then it posts a single action.
TEST_P(ProfilerViewKeyTest, PostsTheKeysActionAndConsumesOnlyTheKeysItKnows)
{
    const KeyCase& keyCase = GetParam();
    if(keyCase.hotPathShown)
    {
        // Switching tabs here clears the sink, so the view change it posts does not count as the
        // key's action.
        ShowHotPath();
    }

    const bool consumed = m_view->keyPressed(keyCase.key);

    EXPECT_EQ(consumed, keyCase.widget.has_value() || keyCase.pause);
    ASSERT_EQ(m_sink.actions.size(), consumed ? 1u : 0u);
    // Keys post actions only, never events.
    EXPECT_TRUE(m_sink.events.empty());
    if(keyCase.widget)
    {
        ASSERT_EQ(m_sink.ActionsOf<ActionChangeWidget>().size(), 1u);
        // The single posted action, applied to a fresh snapshot, must make the case's tool active.
        EXPECT_EQ(AppliedWidget(*m_sink.actions.front()), *keyCase.widget);
    }
    if(keyCase.pause)
    {
        EXPECT_EQ(m_sink.ActionsOf<TogglePause>().size(), 1u);
    }
}

// Keys 1 to 4 choose Select, Pan, Zoom and Measure by the text they type; 0, 5, a letter and
// Shift+1 are left to other handlers.
INSTANTIATE_TEST_SUITE_P(
    Keys, ProfilerViewKeyTest,
    ::testing::Values(
        KeyCase{"One", juce::KeyPress('1', {}, '1'), false, WidgetKind::Select, false},
        KeyCase{"Two", juce::KeyPress('2', {}, '2'), false, WidgetKind::Pan, false},
        KeyCase{"Three", juce::KeyPress('3', {}, '3'), false, WidgetKind::Zoom, false},
        KeyCase{"Four", juce::KeyPress('4', {}, '4'), false, WidgetKind::Measure, false},
        // The hot path has no measure tool; the key still asks for it.
        KeyCase{"FourOnTheHotPath", juce::KeyPress('4', {}, '4'), true, WidgetKind::Measure, false},
        // The key's text decides, so the number pad's digits work too.
        KeyCase{"NumberPadThree", juce::KeyPress(juce::KeyPress::numberPad3, {}, '3'), false, WidgetKind::Zoom, false},
        KeyCase{"Space", juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '), false, std::nullopt, true},
        KeyCase{"SpaceOnTheHotPath", juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '), true, std::nullopt, true},
        KeyCase{"Zero", juce::KeyPress('0', {}, '0'), false, std::nullopt, false},
        KeyCase{"Five", juce::KeyPress('5', {}, '5'), false, std::nullopt, false},
        KeyCase{"Letter", juce::KeyPress('p', {}, 'p'), false, std::nullopt, false},
        // Shift+1 types '!', which is no tool.
        KeyCase{"ShiftOne", juce::KeyPress('1', juce::ModifierKeys::shiftModifier, '!'), false, std::nullopt, false}),
    [](const ::testing::TestParamInfo<KeyCase>& testCase) { return std::string(testCase.param.name); });

// ---- Tabs ---------------------------------------------------------------------------------------------------------

TEST_F(ProfilerViewTest, ChangingTheTabSwapsTheSelectionPanelsAndPostsTheView)
{
    struct Step
    {
        int tab;
        ViewKind view;
    };
    // Goes to the hot path, back, and to the hot path again, so each direction is checked and a
    // repeat switch still posts.
    for(const Step& step : {Step{1, ViewKind::HotPath}, Step{0, ViewKind::Timeline}, Step{1, ViewKind::HotPath}})
    {
        SCOPED_TRACE(step.tab);
        // Each step starts with an empty sink, so the single action found is that step's view
        // change.
        m_sink.Clear();
        m_view->tabBar.setCurrentTabIndex(step.tab);

        const bool hotPath = step.view == ViewKind::HotPath;
        EXPECT_EQ(m_view->hotPathSelection.isVisible(), hotPath);
        EXPECT_EQ(m_view->timelineSelection.isVisible(), !hotPath);
        ASSERT_EQ(m_sink.actions.size(), 1u);
        ASSERT_EQ(m_sink.ActionsOf<ActionChangeView>().size(), 1u);
        EXPECT_EQ(AppliedView(*m_sink.actions.front()), step.view);
    }
}

TEST_F(ProfilerViewTest, ChoosingTheCurrentTabAgainPostsNothing)
{
    // The timeline tab is already current after construction, so choosing it again posts no view
    // change.
    m_view->tabBar.setCurrentTabIndex(0);
    EXPECT_TRUE(m_sink.actions.empty());
}

// ---- Clear --------------------------------------------------------------------------------------------------------

struct ClearCase
{
    const char* name;
    // Whether the hot-path tab is shown when Clear is called, which decides whether Clear posts a
    // view change.
    bool hotPathShown;
};

void PrintTo(const ClearCase& clearCase, std::ostream* stream)
{
    *stream << clearCase.name;
}

class ProfilerViewClearTest : public ProfilerViewTest, public ::testing::WithParamInterface<ClearCase>
{
};

// Fills the lists and every panel from one snapshot, as the panel refresh does during a session.
StateSnapshot FillPanels(ProfilerView& view)
{
    // Fills both entry lists so Clear can be seen to empty them.
    view.counterList.Add({1, "Frame time", 0xFF4FC3F7});
    view.channelList.Add({2, "Main thread", 0xFFE0E0E0});
    StateSnapshot snapshot;
    snapshot.dataServer->name = "Game";
    // The test expects this name and status to switch the status button on.
    snapshot.dataServer->status = 0;
    auto metrics = std::make_shared<MetricsState>();
    // One channel row and one counters row, which the active metrics show as two panels.
    metrics->rows = {Metric::ForChannel(1, 2, 144), Metric::ForCounters(2, 1, 144)};
    snapshot.session->metrics = metrics;
    view.connectionStatus.SetState(snapshot);
    view.activeMetrics.SetState(snapshot);
    view.availableMetrics.SetCounters(view.counterList);
    view.availableMetrics.SetActivityChannels(view.channelList);
    // Set so that Clear can be seen to unpause the timeline.
    view.timeline.paused = true;
    return snapshot;
}

TEST_P(ProfilerViewClearTest, EmptiesThePanelsAndReturnsToTheTimelineTab)
{
    m_view->setSize(1280, 720);
    const StateSnapshot snapshot = FillPanels(*m_view);
    // The panels must be filled first, or the checks after Clear would prove nothing.
    ASSERT_EQ(m_view->activeMetrics.GetPanels().size(), 2);
    ASSERT_TRUE(m_view->connectionStatus.GetStatusButton().getToggleState());
    if(GetParam().hotPathShown)
    {
        ShowHotPath();
    }
    // Drops what filling the panels and switching tabs posted, so only Clear's own actions remain.
    m_sink.Clear();

    // Clear empties both lists and every panel, resets the active metrics' scroll offset, unpauses
    // the timeline and returns to the timeline tab.
    m_view->Clear();

    EXPECT_TRUE(m_view->counterList.IsEmpty());
    EXPECT_TRUE(m_view->channelList.IsEmpty());
    EXPECT_EQ(m_view->connectionStatus.GetCaption().getText(), "");
    EXPECT_FALSE(m_view->connectionStatus.GetStatusButton().getToggleState());
    EXPECT_TRUE(m_view->activeMetrics.GetPanels().isEmpty());
    EXPECT_EQ(m_view->activeMetrics.GetLastScrollOffset(), 0);
    EXPECT_EQ(m_view->availableMetrics.countersModel.getNumRows(), 0);
    EXPECT_EQ(m_view->availableMetrics.channelsModel.getNumRows(), 0);
    EXPECT_FALSE(m_view->timeline.paused);
    EXPECT_EQ(m_view->tabBar.getCurrentTabIndex(), 0);
    EXPECT_TRUE(m_view->timelineSelection.isVisible());
    EXPECT_FALSE(m_view->hotPathSelection.isVisible());
    if(GetParam().hotPathShown)
    {
        // Leaving the hot path posts a single view change back to the timeline.
        ASSERT_EQ(m_sink.actions.size(), 1u);
        ASSERT_EQ(m_sink.ActionsOf<ActionChangeView>().size(), 1u);
        EXPECT_EQ(AppliedView(*m_sink.actions.front()), ViewKind::Timeline);
    }
    else
    {
        // Already on the timeline, Clear posts nothing.
        EXPECT_TRUE(m_sink.actions.empty());
    }

    // The panels hold fresh states of their own, so the same snapshot fills them again.
    m_view->channelList.Add({2, "Main thread", 0xFFE0E0E0});
    m_view->counterList.Add({1, "Frame time", 0xFF4FC3F7});
    m_view->connectionStatus.SetState(snapshot);
    m_view->activeMetrics.SetState(snapshot);
    // The button turning on again and the two panels returning show that the panels apply the old
    // snapshot afresh.
    EXPECT_TRUE(m_view->connectionStatus.GetStatusButton().getToggleState());
    EXPECT_EQ(m_view->activeMetrics.GetPanels().size(), 2);
}

// Runs the clear test once from each tab.
INSTANTIATE_TEST_SUITE_P(TabStates, ProfilerViewClearTest,
                         ::testing::Values(ClearCase{"OnTheTimeline", false}, ClearCase{"OnTheHotPath", true}),
                         [](const ::testing::TestParamInfo<ClearCase>& testCase)
                         { return std::string(testCase.param.name); });

} // namespace
} // namespace orle
