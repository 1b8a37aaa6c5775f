#include "Panels/ProfilerView.h"

#include "App/EventSink.h"
#include "State/ActionChangeView.h"
#include "State/ActionChangeWidget.h"
#include "State/TogglePause.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <memory>

namespace orle
{

namespace
{

// Neither column is ever narrower than this, unless the view itself is.
constexpr int kMinimumSideWidth = 150;
// The share of the view's width each side column gets.
constexpr double kSideShare = 0.2;

// The theme's integer, or the fallback when the theme has none.
int GetThemeInteger(const char* name, int fallback)
{
    const int32_t* value = UITheme::GetInstance().GetInteger(name);
    return value != nullptr ? *value : fallback;
}

int GetSelectionPanelHeight()
{
    return GetThemeInteger("selectionPanelHeight", 200);
}

int GetTabBarHeight()
{
    return GetThemeInteger("tabBarHeight", 24);
}

// The width of each side column before it is clamped to the room there is.
int GetSideWidth(int viewWidth)
{
    return std::max(kMinimumSideWidth, juce::roundToInt(kSideShare * viewWidth));
}

} // namespace

ProfilerView::ProfilerView(GfxOutputManager& outputs, VulkanView::PriorityLock& renderLock, InputQueue& inputQueue,
                           EventSink& sink)
    : m_sink(&sink)
    , activeMetrics(&counterList, &channelList)
    , timeline(outputs, renderLock, inputQueue, sink)
    , availableMetrics(sink)
{
    addAndMakeVisible(connectionStatus);
    addAndMakeVisible(activeMetrics);

    const juce::Colour tabColour(UITheme::GetInstance().layerColors[2]);
    tabBar.addTab(TRANS("Timeline"), tabColour, 0);
    tabBar.addTab(TRANS("Hot Path"), tabColour, 1);
    // Only now: the first tab became current above, and that choice is no change of view to post.
    tabBar.AddObserver(this);

    addAndMakeVisible(tabBar);
    addAndMakeVisible(timeline);
    addAndMakeVisible(timelineSelection);
    addAndMakeVisible(availableMetrics);
    addChildComponent(hotPathSelection);
    setOpaque(true);
}

ProfilerView::~ProfilerView()
{
    tabBar.RemoveObserver(this);
}

void ProfilerView::Clear()
{
    counterList.Clear();
    channelList.Clear();
    connectionStatus.Clear();
    activeMetrics.Clear();
    // Without the bar's change message; the bar still tells this view, which swaps the panels back when the hot path
    // was shown.
    tabBar.setCurrentTabIndex(0, false);
    timeline.paused = false;
    hotPathSelection.Clear();
    hotPathSelection.setVisible(false);
    timelineSelection.Clear();
    timelineSelection.setVisible(true);
    availableMetrics.SetCounters(CounterList{});
    availableMetrics.SetActivityChannels(ActivityChannelList{});
}

void ProfilerView::paint(juce::Graphics& g)
{
    const UITheme& theme = UITheme::GetInstance();
    g.fillAll(juce::Colour(theme.layerColors[0]));
    // Behind the connection status, as wide as the unclamped side column.
    g.setColour(juce::Colour(theme.layerColors[2]));
    g.fillRect(0, 0, GetSideWidth(getWidth()), connectionStatus.getHeight());
}

void ProfilerView::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int side = GetSideWidth(width);

    const int rightWidth = std::min(width, side);
    availableMetrics.setBounds(width - rightWidth, 0, rightWidth, height);
    const int innerWidth = width - rightWidth;

    const int selectionHeight = std::min(height, GetSelectionPanelHeight());
    timelineSelection.setBounds(0, height - selectionHeight, innerWidth, selectionHeight);
    hotPathSelection.setBounds(0, height - selectionHeight, innerWidth, selectionHeight);
    const int innerHeight = height - selectionHeight;

    const int leftWidth = std::min(innerWidth, side);
    const int centreWidth = innerWidth - leftWidth;

    // As high as the tab bar, the timeline's toolbar and the time bar the timeline view draws at its top together,
    // so that the first metric row starts level with the first timeline row.
    const int headerHeight = std::min(innerHeight, GetThemeInteger("toolbarHeight", 24) +
                                                       GetThemeInteger("timebarHeight", 24) + GetTabBarHeight());
    connectionStatus.setBounds(0, 0, leftWidth, headerHeight);
    activeMetrics.setBounds(0, headerHeight, leftWidth, innerHeight - headerHeight);

    const int tabHeight = std::min(innerHeight, GetTabBarHeight());
    tabBar.setBounds(leftWidth, 1, centreWidth, tabHeight);
    timeline.setBounds(leftWidth, tabHeight, centreWidth, innerHeight - tabHeight);
}

bool ProfilerView::keyPressed(const juce::KeyPress& key)
{
    const juce::juce_wchar character = key.getTextCharacter();
    if(character >= '1' && character <= '4')
    {
        // '1' select, '2' pan, '3' zoom, '4' measure: the tools' own numbers. The hot-path view has no measure tool,
        // but the choice is posted all the same; the state side and the toolbar deal with it there.
        m_sink->PostAction(std::make_unique<ActionChangeWidget>(static_cast<WidgetKind>(character - '1')));
        return true;
    }
    if(key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        m_sink->PostAction(std::make_unique<TogglePause>());
        return true;
    }
    return false;
}

void ProfilerView::TabChanged(TabbedButtonBar& bar)
{
    const bool timelineShown = bar.getCurrentTabIndex() == 0;
    hotPathSelection.setVisible(!timelineShown);
    timelineSelection.setVisible(timelineShown);
    m_sink->PostAction(std::make_unique<ActionChangeView>(timelineShown ? ViewKind::Timeline : ViewKind::HotPath));
}

} // namespace orle
