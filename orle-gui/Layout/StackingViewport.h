#pragma once

#include "Layout/ComponentStack.h"
#include "Layout/ViewportWithAutoSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

// A vertical stack of rows inside an auto-sizing viewport that scrolls vertically only: the list of rows grows
// downwards and the stack stays exactly as wide as the space left of the scroll bar.
//
// Owns both as members; the viewport shows the stack without owning it. Owners add rows to `stack` (AddComponent or
// addAndMakeVisible) and may listen to `viewport`. GUI thread only.
class StackingViewport : public juce::Component
{
public:
    explicit StackingViewport(juce::Colour scrollBarThumbColour);
    ~StackingViewport() override;

    StackingViewport(const StackingViewport&) = delete;
    StackingViewport& operator=(const StackingViewport&) = delete;

    void resized() override;

    // Declared in this order so that the viewport, which watches the stack, is destroyed first.
    ComponentStack stack{ComponentStack::Orientation::Vertical};
    ViewportWithAutoSize viewport;
};

} // namespace orle
