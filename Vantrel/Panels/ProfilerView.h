#pragma once

#include "Components/TabbedButtonBar.h"
#include "Components/TabbedButtonBarObserver.h"
#include "Panels/ActiveMetrics/ActiveMetricsList.h"
#include "Panels/AvailableMetrics/ActivityChannelList.h"
#include "Panels/AvailableMetrics/AvailableMetricsList.h"
#include "Panels/AvailableMetrics/CounterList.h"
#include "Panels/HotPath/ComponentSelectionHotPath.h"
#include "Panels/Status/ComponentConnectionStatus.h"
#include "Panels/Timeline/ComponentTimeline.h"
#include "Panels/TimelineSelection/ComponentSelectionTimeline.h"
#include "Vulkan/VulkanView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

class EventSink;
class GfxOutputManager;
class InputQueue;

// The session view: the panels around the engine-drawn timeline while a session is open. The connection status and
// the active metrics list make the left column, the tab bar and the timeline component the centre, the selection
// panel of the current view (timeline or hot path) spans both below, and the available metrics list fills the right
// column over the full height. It holds the session's counter and channel lists that the panel refresh fills and the
// metric panels read, turns a change of tab into a change of view, carries the session view's keys ('1' to '4' for
// the tools, space for pause) and is the drag-and-drop container through which rows of the available metrics list
// reach the timeline and the counters areas.
//
// Owns every panel as a by-value member (public, so that the panel refresh reaches each directly); points to the
// event sink, through which every action of the view and its timeline goes. The output registry, the render
// thread's priority lock and the input queue are only handed on to the timeline component; all outlive the view.
// GUI thread only.
class ProfilerView final : public juce::Component, public juce::DragAndDropContainer, public TabbedButtonBarObserver
{
public:
    ProfilerView(GfxOutputManager& outputs, VulkanView::PriorityLock& renderLock, InputQueue& inputQueue,
                 EventSink& sink);
    ~ProfilerView() override;

    ProfilerView(const ProfilerView&) = delete;
    ProfilerView& operator=(const ProfilerView&) = delete;

    // Empties every panel, so that the next session starts from nothing: the metric lists, the connection status,
    // the active and available metrics, both selection tables and the timeline's paused flag; "Timeline" becomes the
    // current tab again (which, coming from "Hot Path", swaps the selection panels and posts the change of view). The
    // toolbar and the timeline's Vulkan view stay as they are.
    void Clear();

    void paint(juce::Graphics& g) override;
    void resized() override;
    // '1' to '4' choose the select, pan, zoom and measure tools, space pauses or resumes; other keys are left to
    // the parents.
    bool keyPressed(const juce::KeyPress& key) override;

    void TabChanged(TabbedButtonBar& bar) override;

private:
    // Declared first: the members below are built in this order and destroyed in the reverse one.
    EventSink* m_sink; // not owned

public:
    // Filled by the panel refresh; the active metrics list reads them through pointers.
    CounterList counterList;
    ActivityChannelList channelList;
    ComponentConnectionStatus connectionStatus;
    ActiveMetricsList activeMetrics;
    TabbedButtonBar tabBar{juce::TabbedButtonBar::TabsAtBottom};
    ComponentTimeline timeline;
    ComponentSelectionHotPath hotPathSelection;
    ComponentSelectionTimeline timelineSelection;
    AvailableMetricsList availableMetrics;
};

} // namespace orle
