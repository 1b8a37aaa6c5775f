#include "Layout/StackingViewport.h"

namespace orle
{

StackingViewport::StackingViewport(juce::Colour scrollBarThumbColour)
{
    viewport.setViewedComponent(&stack, false);
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, scrollBarThumbColour);
    viewport.getHorizontalScrollBar().setColour(juce::ScrollBar::thumbColourId, scrollBarThumbColour);
    addAndMakeVisible(viewport);
}

StackingViewport::~StackingViewport() = default;

void StackingViewport::resized()
{
    viewport.setBounds(getLocalBounds());
    // The full width first; the viewport's auto-size narrows it to the visible width.
    stack.setBounds(stack.getX(), stack.getY(), getWidth(), stack.getHeight());
}

} // namespace orle
