#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orle
{

// A scrolling viewport that keeps its content as wide (FitWidth) or as high (FitHeight) as the visible area, and
// tells listeners whenever the visible area changes. Content that changes its own size, such as a stack that grew,
// is brought back to the visible extent at once, and JUCE's viewport then updates its scroll range.
//
// Points to its viewed component (owned or not, as juce::Viewport was told) and to its listeners (not owned).
// GUI thread only.
class ViewportWithAutoSize : public juce::Viewport
{
public:
    enum class AutoSizeMode : int32_t
    {
        FitWidth = 0,
        FitHeight = 1
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void VisibleAreaChanged(ViewportWithAutoSize& viewport, juce::Rectangle<int> newVisibleArea) = 0;
    };

    explicit ViewportWithAutoSize(const juce::String& name = juce::String());
    ~ViewportWithAutoSize() override;

    ViewportWithAutoSize(const ViewportWithAutoSize&) = delete;
    ViewportWithAutoSize& operator=(const ViewportWithAutoSize&) = delete;

    // A listener is added once and not owned; it may remove itself while being called.
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

    void visibleAreaChanged(const juce::Rectangle<int>& newVisibleArea) override;
    void viewedComponentChanged(juce::Component* newComponent) override;
    // JUCE reports a visible area only where it meets the content, so an empty content (an empty stack) would
    // never be told of the space it has; the viewport's own size changes fit it as well.
    void resized() override;

    AutoSizeMode autoSizeMode = AutoSizeMode::FitWidth;

private:
    // Watches the viewed component for size changes of its own.
    class AutoSizeListener : public juce::ComponentListener
    {
    public:
        explicit AutoSizeListener(ViewportWithAutoSize& viewport)
            : m_viewport(viewport)
        {
        }

        // Moves the registration to component (null: none).
        void Watch(juce::Component* component);

        void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
        void componentBeingDeleted(juce::Component& component) override;

    private:
        ViewportWithAutoSize& m_viewport;
        // The component it is registered on; not owned.
        juce::Component* m_component = nullptr;
    };

    // Sets the viewed component's width (FitWidth) or height (FitHeight) to the visible one, keeping the rest. True
    // when that changed its size.
    bool FitViewedComponent();

    AutoSizeListener m_autoSizeListener{*this};
    juce::ListenerList<Listener> m_listeners;
};

} // namespace orle
