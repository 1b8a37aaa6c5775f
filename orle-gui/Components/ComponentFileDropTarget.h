#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orle
{

class UITheme;

// A base for components that take files dropped on them from other programs (on X11 through JUCE's XDND support).
// While files are dragged over it, it draws a border over its children: in the accept colour when the subclass's
// isInterestedInFileDrag wants them, in the decline colour otherwise. The decision is taken once, on entry.
//
// Owns its colours and state; keeps nothing of the theme it was built from. GUI thread only. A subclass that
// overrides filesDropped or paintOverChildren calls the base version first, so the border still clears and draws.
class ComponentFileDropTarget : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    enum class DropState : int32_t
    {
        None = 0,
        Declined = 1,
        Accepted = 2,
    };

    // Takes the colours "fileAcceptColor" and "fileDeclineColor" and twice "fileDropBorder" from theme.
    explicit ComponentFileDropTarget(const UITheme& theme);

    void paintOverChildren(juce::Graphics& g) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    juce::Colour acceptColour;
    juce::Colour declineColour;
    // Pixels; the border lies inside the component's bounds.
    int32_t borderThickness = 0;
    DropState dropState = DropState::None;

private:
    void SetDropState(DropState state);
};

} // namespace orle
