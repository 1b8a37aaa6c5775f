#include "Panels/Timeline/ComponentTimeline.h"

#include "App/EventSink.h"
#include "State/AddActivityChannelMetric.h"
#include "State/AddCountersMetric.h"
#include "State/SetTimelineSize.h"
#include "State/ZoomTimeline.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

namespace
{

constexpr int32_t kDefaultToolbarHeight = 24;
// The component names of the two list boxes of the available metrics list that rows are dragged from.
const char* const kActivitiesListName = "ActivitiesList";
const char* const kCountersListName = "Counters";

// The identifiers of a drag description ("3,7,12"): one per item between commas, empty items included, each the
// low 16 bits of the item's leading decimal number (0 when it has none).
[[nodiscard]] std::vector<uint16_t> ParseIdentifiers(const juce::String& description)
{
    std::vector<uint16_t> ids;
    int start = 0;
    for(;;)
    {
        const int comma = description.indexOfChar(start, ',');
        const juce::String item = comma < 0 ? description.substring(start) : description.substring(start, comma);
        ids.push_back(static_cast<uint16_t>(item.getIntValue()));
        if(comma < 0)
        {
            return ids;
        }
        start = comma + 1;
    }
}

} // namespace

ComponentTimeline::ComponentTimeline(GfxOutputManager& outputs, VulkanView::PriorityLock& renderLock,
                                     InputQueue& inputQueue, EventSink& sink)
    : m_sink(&sink)
    , m_view(outputs, &renderLock)
    , m_inputBridge(inputQueue, m_view)
{
    addAndMakeVisible(m_toolbar);
    addAndMakeVisible(m_view);
    m_view.backgroundColour = juce::Colour(UITheme::GetInstance().layerColors[0]);
    m_view.setOpaque(true);
    m_view.repaint();
    m_view.AddObserver(this);
}

ComponentTimeline::~ComponentTimeline() = default;

void ComponentTimeline::resized()
{
    const int32_t* themeHeight = UITheme::GetInstance().GetInteger("toolbarHeight");
    const int width = getWidth();
    const int height = getHeight();
    const int toolbarHeight = std::min(height, themeHeight != nullptr ? int(*themeHeight) : kDefaultToolbarHeight);
    m_toolbar.setBounds(0, 0, width, toolbarHeight);
    m_view.setBounds(0, toolbarHeight, width, height - toolbarHeight);
    // On every layout, changed or not: the panel refresh compares the session's size with the view's only later.
    m_sink->PostAction(std::make_unique<SetTimelineSize>(m_view.getWidth(), m_view.getHeight()));
}

void ComponentTimeline::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(UITheme::GetInstance().layerColors[2]));
}

void ComponentTimeline::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A turn over the view reaches the timeline view through the input bridge, and JUCE passes it up to here as
    // well: zooming here too would zoom twice for one notch.
    if(event.originalComponent == &m_view || m_view.isParentOf(event.originalComponent))
    {
        return;
    }
    const float factor = 1.0f - 0.1f * wheel.deltaY;
    if(paused)
    {
        return;
    }
    m_sink->PostAction(std::make_unique<ZoomTimeline>(ZoomTimeline::Amount{factor}));
}

bool ComponentTimeline::isInterestedInDragSource(const SourceDetails& dragSourceDetails)
{
    const juce::Component* source = dragSourceDetails.sourceComponent.get();
    if(source == nullptr)
    {
        return false;
    }
    const juce::String& name = source->getName();
    return name == kActivitiesListName || name == kCountersListName;
}

void ComponentTimeline::itemDropped(const SourceDetails& dragSourceDetails)
{
    const juce::Component* source = dragSourceDetails.sourceComponent.get();
    if(source == nullptr)
    {
        return;
    }
    const juce::String& name = source->getName();
    const bool channels = name == kActivitiesListName;
    if(!channels && name != kCountersListName)
    {
        return;
    }
    // Every dropped row becomes a new metric row of its own (row id 0 asks for a new one).
    for(const uint16_t id : ParseIdentifiers(dragSourceDetails.description.toString()))
    {
        if(channels)
        {
            m_sink->PostAction(std::make_unique<AddActivityChannelMetric>(id, 0));
        }
        else
        {
            m_sink->PostAction(std::make_unique<AddCountersMetric>(id, 0, 0));
        }
    }
}

void ComponentTimeline::OutputCreated(VulkanView& /*view*/, const GfxOutputID& id)
{
    m_sink->Post(std::make_unique<VulkanViewChanged>(id));
}

void ComponentTimeline::OutputDestroyed(VulkanView& /*view*/, const GfxOutputID& /*id*/)
{
    m_sink->Post(std::make_unique<VulkanViewChanged>(GfxOutputID{}));
}

} // namespace orle
