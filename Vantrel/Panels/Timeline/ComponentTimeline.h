#pragma once

#include "App/UIEvents.h"
#include "Panels/Toolbar/ComponentToolbar.h"
#include "Views/Juce/JuceInputBridge.h"
#include "Vulkan/VulkanView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

class EventSink;
class GfxOutputManager;
class InputQueue;

// The centre of the session view: the toolbar on top and, below it, the VulkanView that the engine renders the
// timeline and hot-path views into. It announces the view's output to the application (VulkanViewChanged), feeds
// the view's mouse input to the render thread through the input bridge, reports the view's size to the session
// state on every layout, zooms the live timeline when the wheel turns over the toolbar, and turns metric rows
// dropped from the available metrics lists into new metric rows.
//
// A wheel turn over the view itself is the timeline view's: the input bridge hands it to the render thread, where
// the view's zoom widget zooms around the pointer, live or paused. JUCE also passes that turn up from the view to
// this component, which ignores it, so that one notch zooms once.
//
// Owns the toolbar, the view and the bridge; points to the event sink, the output registry, the render-thread lock
// and the input queue (not owned; all outlive it). GUI thread only.
class ComponentTimeline : public juce::Component, public juce::DragAndDropTarget, public VulkanViewListener
{
public:
    // Posted with the view's output id when the output is made, and with an empty id before it goes.
    using VulkanViewChanged = TimelineVulkanViewChanged;

    ComponentTimeline(GfxOutputManager& outputs, VulkanView::PriorityLock& renderLock, InputQueue& inputQueue,
                      EventSink& sink);
    // The view, destroyed before the toolbar, still posts a last VulkanViewChanged with an empty id.
    ~ComponentTimeline() override;

    ComponentTimeline(const ComponentTimeline&) = delete;
    ComponentTimeline& operator=(const ComponentTimeline&) = delete;

    [[nodiscard]] ComponentToolbar& GetToolbar() { return m_toolbar; }
    [[nodiscard]] VulkanView& GetView() { return m_view; }

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    bool isInterestedInDragSource(const SourceDetails& dragSourceDetails) override;
    void itemDropped(const SourceDetails& dragSourceDetails) override;

    void OutputCreated(VulkanView& view, const GfxOutputID& id) override;
    void OutputDestroyed(VulkanView& view, const GfxOutputID& id) override;

    // The timeline's paused flag of the last snapshot, set by the panel refresh: no wheel zoom while it is set.
    bool paused = false;

private:
    EventSink* m_sink; // not owned
    ComponentToolbar m_toolbar;
    VulkanView m_view;
    // Declared after the view, which it listens to until it is destroyed first.
    JuceInputBridge m_inputBridge;
};

} // namespace orle
