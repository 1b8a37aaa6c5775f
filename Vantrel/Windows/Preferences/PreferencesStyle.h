#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle::preferences_style
{

// The grey of the descriptions below the settings: hue 0, saturation 0, brightness 0.4, opaque.
inline const juce::Colour kDescriptionColour = juce::Colour::fromHSV(0.0F, 0.0F, 0.4F, 1.0F);

// Gives a description label its text and its grey, the text starting at the label's top left and wrapping over as
// many lines as the label's height holds.
inline void StyleDescription(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, kDescriptionColour);
    label.setJustificationType(juce::Justification::topLeft);
}

} // namespace orle::preferences_style
