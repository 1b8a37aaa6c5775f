#include "Layout/ViewportWithAutoSize.h"

namespace orle
{

ViewportWithAutoSize::ViewportWithAutoSize(const juce::String& name)
    : juce::Viewport(name)
{
}

ViewportWithAutoSize::~ViewportWithAutoSize()
{
    // juce::Viewport does not report the removal of its content when it is destroyed; a content that outlives the
    // viewport must not keep a listener pointing here.
    m_autoSizeListener.Watch(nullptr);
}

void ViewportWithAutoSize::AddListener(Listener* listener)
{
    m_listeners.add(listener);
}

void ViewportWithAutoSize::RemoveListener(Listener* listener)
{
    m_listeners.remove(listener);
}

bool ViewportWithAutoSize::FitViewedComponent()
{
    juce::Component* content = getViewedComponent();
    if(content == nullptr)
    {
        return false;
    }
    const juce::Rectangle<int> before = content->getBounds();
    if(autoSizeMode == AutoSizeMode::FitWidth)
    {
        content->setBounds(content->getX(), content->getY(), getMaximumVisibleWidth(), content->getHeight());
    }
    else
    {
        content->setBounds(content->getX(), content->getY(), content->getWidth(), getMaximumVisibleHeight());
    }
    return content->getBounds() != before;
}

// g++ 12 takes the iterator that juce::ListenerList::call registers in the list for the length of the call (so
// that listeners may remove themselves) for a dangling pointer; the list unregisters it before returning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void ViewportWithAutoSize::visibleAreaChanged(const juce::Rectangle<int>& newVisibleArea)
{
    // Fitting the content changes what is visible of it; JUCE then reports the newer area from inside this call,
    // and passing on the older one afterwards would leave listeners with a stale area.
    if(FitViewedComponent() && getViewArea() != newVisibleArea)
    {
        return;
    }
    m_listeners.call([this, newVisibleArea](Listener& listener)
                     { listener.VisibleAreaChanged(*this, newVisibleArea); });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void ViewportWithAutoSize::viewedComponentChanged(juce::Component* newComponent)
{
    m_autoSizeListener.Watch(newComponent);
    FitViewedComponent();
}

void ViewportWithAutoSize::resized()
{
    juce::Viewport::resized();
    FitViewedComponent();
}

void ViewportWithAutoSize::AutoSizeListener::Watch(juce::Component* component)
{
    if(m_component != nullptr)
    {
        m_component->removeComponentListener(this);
    }
    m_component = component;
    if(m_component != nullptr)
    {
        m_component->addComponentListener(this);
    }
}

void ViewportWithAutoSize::AutoSizeListener::componentMovedOrResized(juce::Component& /*component*/, bool /*wasMoved*/,
                                                                     bool wasResized)
{
    if(wasResized)
    {
        m_viewport.FitViewedComponent();
    }
}

void ViewportWithAutoSize::AutoSizeListener::componentBeingDeleted(juce::Component& component)
{
    // A viewport that deletes its content when replacing it does so before telling us of the new one.
    if(&component == m_component)
    {
        m_component = nullptr;
    }
}

} // namespace orle
