#include "Panels/AvailableMetrics/ComponentFolder.h"

#include <algorithm>
#include <utility>

namespace orle
{

ComponentFolder<juce::ListBox>::ComponentFolder()
{
    header.setSize(1, kHeaderHeight);
    header.onToggle = [this](bool)
    {
        Update();
        repaint();
    };
    // The enclosing viewport scrolls the rows; the list box only ever shows the rows it was placed over, and passes
    // the mouse wheel on because a viewport without scroll bars does not use it.
    content.getViewport()->setScrollBarsShown(false, false, false, false);
    content.getViewport()->getViewedComponent()->addComponentListener(this);
    addAndMakeVisible(header);
    addAndMakeVisible(content);
    setSize(1, kHeaderHeight);
}

ComponentFolder<juce::ListBox>::~ComponentFolder()
{
    content.getViewport()->getViewedComponent()->removeComponentListener(this);
}

int ComponentFolder<juce::ListBox>::GetContentHeight() const
{
    juce::ListBoxModel* model = content.getModel();
    return model == nullptr ? 0 : model->getNumRows() * content.getRowHeight();
}

void ComponentFolder<juce::ListBox>::Update()
{
    content.setVisible(!IsFolded());
    const int height = header.getHeight() + (IsFolded() ? 0 : GetContentHeight());
    setSize(getWidth(), height);
    UpdateVisiblePart();
}

void ComponentFolder<juce::ListBox>::UpdateContent()
{
    const bool wasPlacing = std::exchange(m_placing, true);
    content.updateContent();
    m_placing = wasPlacing;
    Update();
}

juce::Rectangle<int> ComponentFolder<juce::ListBox>::GetVisibleArea() const
{
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    const juce::Component* viewed = viewport == nullptr ? nullptr : viewport->getViewedComponent();
    if(viewed == nullptr || !viewed->isParentOf(this))
    {
        return getLocalBounds();
    }
    return getLocalArea(viewed, viewport->getViewArea());
}

void ComponentFolder<juce::ListBox>::UpdateVisiblePart()
{
    if(IsFolded())
    {
        return;
    }
    const int rowsTop = header.getHeight();
    const int rowsBottom = rowsTop + GetContentHeight();
    const juce::Rectangle<int> visible = GetVisibleArea();
    const int top = std::clamp(visible.getY(), rowsTop, rowsBottom);
    const int bottom = std::clamp(visible.getBottom(), top, rowsBottom);

    const bool wasPlacing = std::exchange(m_placing, true);
    content.setBounds(0, top, getWidth(), bottom - top);
    m_placedScroll = top - rowsTop;
    content.getViewport()->setViewPosition(0, m_placedScroll);
    m_placing = wasPlacing;
}

void ComponentFolder<juce::ListBox>::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
}

void ComponentFolder<juce::ListBox>::resized()
{
    header.setBounds(0, 0, getWidth(), header.getHeight());
    UpdateVisiblePart();
}

void ComponentFolder<juce::ListBox>::moved()
{
    UpdateVisiblePart();
}

void ComponentFolder<juce::ListBox>::parentHierarchyChanged()
{
    UpdateVisiblePart();
}

void ComponentFolder<juce::ListBox>::componentMovedOrResized(juce::Component& component, bool wasMoved, bool)
{
    if(m_placing || !wasMoved)
    {
        return;
    }
    // The list scrolled itself, as it does to keep a row chosen with the keyboard in view: the enclosing viewport
    // scrolls by as much, and the list box is placed again, which also takes back what the viewport could not follow.
    // The list's viewport may hear of the move after this listener, so its view position can still be the old one:
    // the moved rows' position says where the list scrolled to.
    const int shift = -component.getY() - m_placedScroll;
    if(shift == 0)
    {
        return;
    }
    if(auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        viewport->setViewPosition(viewport->getViewPositionX(), viewport->getViewPositionY() + shift);
    }
    UpdateVisiblePart();
}

} // namespace orle
