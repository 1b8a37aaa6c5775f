#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orle
{

// A one-pixel separator line through the middle of its bounds, vertical or horizontal; the toolbar puts it between
// its button groups. Owns and points to nothing; GUI thread only. The owner sets both members (a transparent
// vertical line until then).
class ComponentLineSpacer : public juce::Component
{
public:
    enum Orientation : int32_t
    {
        Vertical = 0,
        Horizontal = 1,
    };

    ComponentLineSpacer() = default;

    void paint(juce::Graphics& g) override;

    Orientation orientation = Vertical;
    juce::Colour colour{0x00000000};
};

} // namespace orle
