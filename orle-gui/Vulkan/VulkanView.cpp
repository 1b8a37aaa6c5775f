#include "Vulkan/VulkanView.h"

#include "Core/String.h"
#include "Engine/Outputs/GfxOutput.h"
#include "Engine/Outputs/GfxOutputCreateInfo.h"
#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"
#include "Engine/Outputs/GfxOutputDisplay.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputManagerVisitor.h"
#include "Window/GfxWindowX11.h"

#include <cstdint>
#include <vector>

namespace orle
{

namespace
{

// Set while a view creates, shows or hides its output. Creating an output waits for the X server and the Vulkan
// driver but runs no JUCE message, so no other view's update can start inside it; one that did would find the
// flag set and leave the work to its next update. GUI thread only.
bool g_updatingOutput = false;

// Moves a display output's window; other kinds of output have none.
class SizeAdjuster final : public GfxOutputManagerVisitor
{
public:
    explicit SizeAdjuster(const GfxRect& bounds)
        : m_bounds(bounds)
    {
    }

    void Apply(GfxOutput& output) override
    {
        if(auto* display = dynamic_cast<GfxOutputDisplay*>(&output))
        {
            display->SetBounds(m_bounds);
            // The window's stored bounds, which the next move compares against, follow the server's report of
            // this one: read it now rather than when JUCE's event loop comes to the window's connection.
            display->GetWindow().Sync();
            display->GetWindow().Pump();
        }
    }

private:
    GfxRect m_bounds;
};

// Shows or hides a display output's window.
class VisibilityChanger final : public GfxOutputManagerVisitor
{
public:
    explicit VisibilityChanger(bool visible)
        : m_visible(visible)
    {
    }

    void Apply(GfxOutput& output) override
    {
        if(auto* display = dynamic_cast<GfxOutputDisplay*>(&output))
        {
            if(m_visible)
            {
                display->GetWindow().Show();
            }
            else
            {
                display->GetWindow().Hide();
            }
        }
    }

private:
    bool m_visible;
};

// Handles the events that arrived for a display output's window.
class WindowPumper final : public GfxOutputManagerVisitor
{
public:
    void Apply(GfxOutput& output) override
    {
        if(auto* display = dynamic_cast<GfxOutputDisplay*>(&output))
        {
            display->GetWindow().Pump();
        }
    }
};

// Reads the file descriptor of a display output's window connection.
class ConnectionFinder final : public GfxOutputManagerVisitor
{
public:
    void Apply(GfxOutput& output) override
    {
        if(auto* display = dynamic_cast<GfxOutputDisplay*>(&output))
        {
            m_fd = display->GetWindow().GetConnectionNumber();
        }
    }

    [[nodiscard]] int GetFd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The X window of a peer: JUCE hands it out as a pointer-sized handle.
[[nodiscard]] unsigned long NativeWindowOf(const juce::ComponentPeer* peer)
{
    return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(peer->getNativeHandle())) : 0;
}

// The peer of the component's top-level ancestor, among the desktop's peers; null when that is not on the desktop.
[[nodiscard]] juce::ComponentPeer* FindTopLevelPeer(const juce::Component& component)
{
    const juce::Component* root = component.getTopLevelComponent();
    for(int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        juce::ComponentPeer* peer = juce::ComponentPeer::getPeer(i);
        if(&peer->getComponent() == root)
        {
            return peer;
        }
    }
    return nullptr;
}

} // namespace

// Follows the view's top-level window (the component of its peer): moves and resizes of the window move the output
// window, hiding or minimising it hides the output window. It also listens to the components between the view and
// the top-level one, whose moves change where the view is on the screen and whose hiding hides the view, although
// the view's own bounds and visibility stay the same. Points to the view, which owns it, and to the components it
// listens to (JUCE tells it when one goes). GUI thread.
class VulkanView::ComponentWatcher final : public juce::ComponentMovementWatcher
{
public:
    ComponentWatcher(VulkanView& view, juce::Component& topLevel)
        : juce::ComponentMovementWatcher(&topLevel)
        , m_view(view)
    {
        for(juce::Component* parent = view.getParentComponent(); parent != nullptr && parent != &topLevel;
            parent = parent->getParentComponent())
        {
            parent->addComponentListener(this);
            m_between.emplace_back(parent);
        }
    }

    ~ComponentWatcher() override
    {
        for(const juce::Component::SafePointer<juce::Component>& parent : m_between)
        {
            if(parent != nullptr)
            {
                parent->removeComponentListener(this);
            }
        }
    }

    ComponentWatcher(const ComponentWatcher&) = delete;
    ComponentWatcher& operator=(const ComponentWatcher&) = delete;

    void componentMovedOrResized(bool, bool) override { m_view.FollowComponent(); }
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override
    {
        m_view.UpdateOutput();
        m_view.FollowComponent();
    }

    void componentMovedOrResized(juce::Component& changed, bool wasMoved, bool wasResized) override
    {
        if(IsBetween(changed))
        {
            m_view.FollowComponent();
            return;
        }
        juce::ComponentMovementWatcher::componentMovedOrResized(changed, wasMoved, wasResized);
    }

    void componentVisibilityChanged(juce::Component& changed) override
    {
        if(IsBetween(changed))
        {
            componentVisibilityChanged();
            return;
        }
        juce::ComponentMovementWatcher::componentVisibilityChanged(changed);
    }

private:
    [[nodiscard]] bool IsBetween(const juce::Component& candidate) const
    {
        for(const juce::Component::SafePointer<juce::Component>& parent : m_between)
        {
            if(parent.getComponent() == &candidate)
            {
                return true;
            }
        }
        return false;
    }

    VulkanView& m_view;
    std::vector<juce::Component::SafePointer<juce::Component>> m_between;
};

// Hands the output window's X connection to JUCE's event loop while the output lives, so that the window's events
// (its configuration after a move, exposes) are handled on the GUI thread as they come. The callback names the
// output by id, never this object: JUCE may still call it in the round in which it was unregistered, and an id whose
// output is gone names nothing. Points to the output manager, which outlives it. GUI thread.
class VulkanView::EventPump : private juce::Timer
{
public:
    // How often events are looked for that no readable connection announces: the Vulkan driver presents through
    // the window's connection on the render thread and may read them into Xlib's queue itself.
    static constexpr int kQueuedEventsCheckMs = 100;

    EventPump(GfxOutputManager& outputs, const GfxOutputID& id)
        : m_outputs(outputs)
        , m_id(id)
    {
        ConnectionFinder finder;
        outputs.VisitOutput(id, finder);
        m_fd = finder.GetFd();
        if(m_fd >= 0)
        {
            juce::LinuxEventLoop::registerFdCallback(m_fd,
                                                     [&outputs, id](int)
                                                     {
                                                         WindowPumper pumper;
                                                         outputs.VisitOutput(id, pumper);
                                                     });
        }
        // Events that arrived before the registration do not make the connection readable again.
        timerCallback();
        startTimer(kQueuedEventsCheckMs);
    }

    ~EventPump() override
    {
        stopTimer();
        if(m_fd >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback(m_fd);
        }
    }

    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

private:
    void timerCallback() override
    {
        WindowPumper pumper;
        m_outputs.VisitOutput(m_id, pumper);
    }

    GfxOutputManager& m_outputs; // not owned
    GfxOutputID m_id;
    int m_fd = -1;
};

VulkanView::VulkanView(GfxOutputManager& outputs, PriorityLock* renderLock)
    : m_outputs(outputs)
    , m_renderLock(renderLock)
{
}

VulkanView::~VulkanView()
{
    DestroyOutput();
    m_watcher.reset();
}

void VulkanView::UpdateOutput()
{
    if(g_updatingOutput)
    {
        return;
    }
    const juce::ScopedValueSetter<bool> busy(g_updatingOutput, true);
    if(!isShowing())
    {
        SetVulkanGuiWindowVisibility(m_outputs, m_outputId, false);
        return;
    }
    const GfxRect bounds = GetPhysicalScreenBounds(*this);
    if(m_outputId.IsValid() || int64_t(bounds.GetWidth()) * bounds.GetHeight() <= 0)
    {
        SetVulkanGuiWindowVisibility(m_outputs, m_outputId, true);
        return;
    }
    // A failed creation leaves {0, 0}, which the listeners are told all the same; the next update tries again.
    m_outputId = CreateVulkanGuiWindow(m_outputs, *this, bounds, backgroundColour);
    if(m_outputId.IsValid())
    {
        m_outputParent = NativeWindowOf(FindTopLevelPeer(*this));
        m_outputBounds = bounds;
        m_eventPump = std::make_unique<EventPump>(m_outputs, m_outputId);
    }
    Notify(&VulkanViewListener::OutputCreated, *this, m_outputId);
}

void VulkanView::visibilityChanged()
{
    UpdateOutput();
    FollowComponent();
}

void VulkanView::parentHierarchyChanged()
{
    // The output window is a child of the X window it was made in, and X destroys it with that window: a view that
    // left the window lets its output go now, while the window still exists.
    juce::ComponentPeer* peer = getPeer();
    if(m_outputId.IsValid() && NativeWindowOf(FindTopLevelPeer(*this)) != m_outputParent)
    {
        DestroyOutput();
    }
    UpdateOutput();
    FollowComponent();
    std::unique_ptr<ComponentWatcher> watcher =
        peer != nullptr ? std::make_unique<ComponentWatcher>(*this, peer->getComponent()) : nullptr;
    m_watcher = std::move(watcher);
}

void VulkanView::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
}

void VulkanView::resized()
{
    UpdateOutput();
    FollowComponent();
}

void VulkanView::moved()
{
    UpdateOutput();
    FollowComponent();
}

void VulkanView::FollowComponent()
{
    if(!m_outputId.IsValid())
    {
        return;
    }
    const GfxRect bounds = GetPhysicalScreenBounds(*this);
    if(bounds == m_outputBounds)
    {
        return;
    }
    m_outputBounds = bounds;
    if(m_renderLock != nullptr)
    {
        m_renderLock->Lock();
    }
    UpdateVulkanGuiWindowBounds(m_outputs, m_outputId, bounds);
    if(m_renderLock != nullptr)
    {
        m_renderLock->Unlock();
    }
}

void VulkanView::DestroyOutput()
{
    if(!m_outputId.IsValid())
    {
        return;
    }
    const GfxOutputID id = m_outputId;
    Notify(&VulkanViewListener::OutputDestroyed, *this, id);
    // The connection must leave JUCE's event loop before it can be closed with the output.
    m_eventPump.reset();
    (void)m_outputs.DestroyOutput(id);
    m_outputId = {};
    m_outputParent = 0;
    m_outputBounds = {};
}

GfxOutputID CreateVulkanGuiWindow(GfxOutputManager& outputs, juce::Component& component, const GfxRect& bounds,
                                  juce::Colour colour)
{
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = outputs.EnumerateOutputs();
    GfxOutputCreateInfoDisplay* createInfo = nullptr;
    for(const std::unique_ptr<GfxOutputCreateInfo>& candidate : createInfos)
    {
        createInfo = dynamic_cast<GfxOutputCreateInfoDisplay*>(candidate.get());
        if(createInfo != nullptr)
        {
            break;
        }
    }
    if(createInfo == nullptr || !createInfo->display.primary)
    {
        return {};
    }
    createInfo->title = String::FromUTF8(("VulkanView - " + component.getName()).toRawUTF8());
    createInfo->bounds = bounds;
    // Vertical synchronisation, with late frames shown at once rather than a whole refresh later.
    createInfo->waitForVerticalBlank = true;
    createInfo->tearFree = false;
    createInfo->backgroundColour = {colour.getRed(), colour.getGreen(), colour.getBlue()};
    createInfo->parentWindow = NativeWindowOf(FindTopLevelPeer(component));
    return outputs.CreateOutput(*createInfo);
}

GfxRect GetPhysicalScreenBounds(const juce::Component& component)
{
    const juce::Rectangle<int> global = component.localAreaToGlobal(component.getLocalBounds());
    const juce::Rectangle<int> physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical(global);
    return {physical.getX(), physical.getY(), physical.getRight(), physical.getBottom()};
}

void UpdateVulkanGuiWindowBounds(GfxOutputManager& outputs, const GfxOutputID& id, const GfxRect& bounds)
{
    SizeAdjuster adjuster(bounds);
    outputs.VisitOutput(id, adjuster);
}

void SetVulkanGuiWindowVisibility(GfxOutputManager& outputs, const GfxOutputID& id, bool visible)
{
    VisibilityChanger changer(visible);
    outputs.VisitOutput(id, changer);
}

} // namespace orle
