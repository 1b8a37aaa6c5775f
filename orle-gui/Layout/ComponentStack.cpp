#include "Layout/ComponentStack.h"

#include <algorithm>

namespace orle
{

ComponentStack::ComponentStack(Orientation orientation)
    : m_orientation(orientation)
{
}

ComponentStack::~ComponentStack()
{
    m_destroying = true;
    StopWatching();
    // Deleting a child removes it from the stack, which calls childrenChanged; m_destroying makes that a no-op.
    std::vector<std::unique_ptr<juce::Component>> owned = std::move(m_ownedComponents);
    m_ownedComponents.clear();
    for(std::unique_ptr<juce::Component>& component : owned)
    {
        component.reset();
    }
}

void ComponentStack::AddOwnedComponent(std::unique_ptr<juce::Component> component)
{
    juce::Component* raw = component.get();
    jassert(raw != nullptr);
    jassert(m_orientation == Orientation::Vertical ? raw->getHeight() > 0 : raw->getWidth() > 0);
    raw->setVisible(true);
    // Listed as owned first: childrenChanged, run by addChildComponent, deletes owned components that are not
    // children, and this one is a child by then.
    m_ownedComponents.push_back(std::move(component));
    addChildComponent(raw);
}

void ComponentStack::UpdateLayout()
{
    if(m_updating)
    {
        return;
    }
    m_updating = true;
    int position = 0;
    if(m_orientation == Orientation::Vertical)
    {
        const int width = getWidth();
        for(juce::Component* child : getChildren())
        {
            const int height = child->getHeight();
            child->setBounds(0, position, width, height);
            position += height + spacing;
        }
        setBounds(getX(), getY(), width, position);
    }
    else
    {
        const int height = getHeight();
        for(juce::Component* child : getChildren())
        {
            const int width = child->getWidth();
            child->setBounds(position, 0, width, height);
            position += width + spacing;
        }
        setBounds(getX(), getY(), position, height);
    }
    // Growing may have made a listener change the stack across its axis (a viewport that fits its content to the
    // space left of a scroll bar that just appeared); resized returned at once then, so the children follow here.
    FitChildrenAcross();
    m_updating = false;
}

void ComponentStack::StopWatching()
{
    for(juce::Component* component : m_watchedComponents)
    {
        component->removeComponentListener(this);
    }
    m_watchedComponents.clear();
}

void ComponentStack::childrenChanged()
{
    ChildrenChanged();
}

void ComponentStack::ChildrenChanged()
{
    if(m_destroying)
    {
        return;
    }
    StopWatching();
    for(juce::Component* child : getChildren())
    {
        child->addComponentListener(this);
        m_watchedComponents.push_back(child);
    }
    // From the last to the first, so that erasing keeps the order of those that remain.
    for(size_t i = m_ownedComponents.size(); i-- > 0;)
    {
        if(getIndexOfChildComponent(m_ownedComponents[i].get()) < 0)
        {
            m_ownedComponents.erase(m_ownedComponents.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    UpdateLayout();
}

void ComponentStack::paint(juce::Graphics& graphics)
{
    graphics.fillAll(backgroundColour);
}

void ComponentStack::resized()
{
    if(m_updating)
    {
        return;
    }
    m_updating = true;
    FitChildrenAcross();
    m_updating = false;
}

void ComponentStack::FitChildrenAcross()
{
    for(juce::Component* child : getChildren())
    {
        if(m_orientation == Orientation::Vertical)
        {
            child->setBounds(child->getX(), child->getY(), getWidth(), child->getHeight());
        }
        else
        {
            child->setBounds(child->getX(), child->getY(), child->getWidth(), getHeight());
        }
    }
}

void ComponentStack::componentMovedOrResized(juce::Component& /*component*/, bool /*wasMoved*/, bool wasResized)
{
    if(wasResized && !m_updating)
    {
        UpdateLayout();
    }
}

void ComponentStack::componentParentHierarchyChanged(juce::Component& component)
{
    // JUCE calls childrenChanged on removal only while the removed child is on screen; a stack filled and emptied
    // before its window is shown learns of the removal from the child instead.
    if(component.getParentComponent() != this)
    {
        ChildrenChanged();
    }
}

void ComponentStack::componentBeingDeleted(juce::Component& component)
{
    // A child deleted by its owner tells its listeners while still in the stack and then leaves it, reporting that
    // to the stack only when on screen. Take it out now, so that the layout never counts a dying child.
    component.removeComponentListener(this);
    std::erase(m_watchedComponents, &component);
    removeChildComponent(&component);
    ChildrenChanged();
}

} // namespace orle
