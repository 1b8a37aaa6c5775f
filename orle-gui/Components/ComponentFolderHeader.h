#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orle
{

// The clickable header of a collapsible folder: a title on the left and a chevron in a square at the right end that
// points up ("^") while toggled is clear and down ("v") while it is set. A left click flips toggled and tells the
// owner through onToggle; what the state means (list shown or hidden) is the owner's business.
//
// Owns its title label and the two chevron paths; points to nothing. GUI thread only, like every JUCE component.
// The label lets clicks through so that a click anywhere on the header toggles it.
class ComponentFolderHeader : public juce::Component
{
public:
    ComponentFolderHeader();

    // Shows the translation of text (the text itself when there is none) as the title.
    void SetTitle(const juce::String& text);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& event) override;

    juce::Colour backgroundColour{0x00000000};
    // Called after each toggle with the new state.
    std::function<void(bool)> onToggle;

    juce::Colour arrowColour{0xFF808080};
    // Used while the mouse is over the header or one of its children.
    juce::Colour arrowHoverColour{0xFFFFFFFF};
    bool toggled = false;

private:
    juce::Label m_title{{}, "Unnamed Folder"};
    // Drawn while toggled is clear ("^") and while it is set ("v"), both laid out in the square at x = 0.
    juce::Path m_chevronClear;
    juce::Path m_chevronSet;
};

} // namespace orle
