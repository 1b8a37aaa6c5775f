#pragma once

#include "Core/DummyLock.h"
#include "Core/Subject.h"
#include "Engine/Outputs/GfxOutputID.h"
#include "Window/GfxRect.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orle
{

class GfxOutputManager;
class VulkanView;

// Told when a VulkanView made its output and just before the output goes away, so that whoever renders into it can
// start and stop addressing it. Not owned by the view.
class VulkanViewListener
{
public:
    virtual ~VulkanViewListener() = default;
    // The view made its output (id {0, 0} when making it failed; the view tries again at its next update).
    virtual void OutputCreated(VulkanView& view, const GfxOutputID& id) = 0;
    // The view is about to destroy its output.
    virtual void OutputDestroyed(VulkanView& view, const GfxOutputID& id) = 0;
};

// The JUCE component that stands for an engine-drawn display output inside a JUCE layout. It owns one display
// output: it makes it the first time the component is showing with an area, keeps the output window exactly over
// the component on the screen (its own moves and resizes and those of its top-level window), shows and hides it with
// the component, and destroys it with the component. The output window is an X child window of the top-level
// window that takes no input, so pointer events over it reach this component as ordinary JUCE mouse events.
//
// The component itself paints only its background colour. Moves and resizes of the output window take the priority
// lock (the render thread's pause), so that a swapchain is never rebuilt while a frame renders into it. While its
// output lives, the view hands the output window's X connection to JUCE's event loop, which then pumps the window's
// events on the GUI thread.
//
// Points to the output manager and the priority lock (not owned; both outlive the view); owns its watcher of the
// top-level window. GUI thread only.
class VulkanView : public juce::Component, public Subject<VulkanViewListener, DummyLock>
{
public:
    // Pauses rendering around a change of a native output window: Lock waits for the frame in progress to end and
    // holds the next one until Unlock. Calls come in pairs from the GUI thread. Never deleted through this
    // interface.
    class PriorityLock
    {
    public:
        virtual void Lock() = 0;
        virtual void Unlock() = 0;

    protected:
        PriorityLock() = default;
        ~PriorityLock() = default;
        PriorityLock(const PriorityLock&) = default;
        PriorityLock& operator=(const PriorityLock&) = default;
    };

    // An unnamed component without output; renderLock may be null (moves then do not pause rendering).
    VulkanView(GfxOutputManager& outputs, PriorityLock* renderLock);
    // Tells the listeners, then destroys the output (at once, or at the end of the frame that renders into it). A
    // view that leaves the window its output was made in (taken out of its parent, or moved into another window)
    // does the same at once, before that window can be destroyed, and makes a new output when it shows again.
    ~VulkanView() override;

    VulkanView(const VulkanView&) = delete;
    VulkanView& operator=(const VulkanView&) = delete;

    // {0, 0} until an output exists.
    [[nodiscard]] const GfxOutputID& GetOutputID() const { return m_outputId; }

    // Creates the output when the view is showing with an area and has none yet, else shows or hides it.
    void UpdateOutput();

    // The colour the component and the output window show before anything is rendered; alpha is ignored for the
    // window. Set by the owner before the view is first shown.
    juce::Colour backgroundColour;

protected:
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;

private:
    class ComponentWatcher;
    class EventPump;

    // Moves the output window over the component, under the priority lock; nothing when it is there already.
    void FollowComponent();
    // Tells the listeners and destroys the output, if there is one.
    void DestroyOutput();

    GfxOutputManager& m_outputs; // not owned
    PriorityLock* m_renderLock;  // not owned; may be null
    GfxOutputID m_outputId;
    // The X window the output window was made in (the top-level peer's), and where it was last placed.
    unsigned long m_outputParent = 0;
    GfxRect m_outputBounds;
    std::unique_ptr<ComponentWatcher> m_watcher;
    std::unique_ptr<EventPump> m_eventPump;
};

// Makes a display output for component over bounds (screen coordinates in physical pixels), inside the component's
// top-level window, with colour as its background; {0, 0} when there is no display description for the primary
// display or the engine made no output. GUI thread.
[[nodiscard]] GfxOutputID CreateVulkanGuiWindow(GfxOutputManager& outputs, juce::Component& component,
                                                const GfxRect& bounds, juce::Colour colour);
// The component's area on the screen in physical pixels.
[[nodiscard]] GfxRect GetPhysicalScreenBounds(const juce::Component& component);
// Moves and resizes the window of display output id; nothing for an id that names no live output. GUI thread.
void UpdateVulkanGuiWindowBounds(GfxOutputManager& outputs, const GfxOutputID& id, const GfxRect& bounds);
// Shows or hides the window of display output id; nothing for an id that names no live output. GUI thread.
void SetVulkanGuiWindowVisibility(GfxOutputManager& outputs, const GfxOutputID& id, bool visible);

} // namespace orle
