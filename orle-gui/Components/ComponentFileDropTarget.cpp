/*
 * Tracks a file drag in dropState and draws a border in the matching colour over the children;
 * every state change repaints.
 */
#include "Components/ComponentFileDropTarget.h"

#include "Theme/UITheme.h"

namespace orle
{

ComponentFileDropTarget::ComponentFileDropTarget(const UITheme& theme)
    : acceptColour(theme.fileAcceptColor)
    , declineColour(theme.fileDeclineColor)
    , borderThickness(2 * theme.fileDropBorder)
{
}

void ComponentFileDropTarget::paintOverChildren(juce::Graphics& g)
{
    // None returns before drawing, so no border is left once a drag ends.
    switch(dropState)
    {
        case DropState::None:
            return;
        case DropState::Accepted:
            g.setColour(acceptColour);
            break;
        case DropState::Declined:
            g.setColour(declineColour);
            break;
    }
    g.drawRect(getLocalBounds().toFloat(), static_cast<float>(borderThickness));
}

void ComponentFileDropTarget::fileDragEnter(const juce::StringArray& files, int /*x*/, int /*y*/)
{
    SetDropState(isInterestedInFileDrag(files) ? DropState::Accepted : DropState::Declined);
}

void ComponentFileDropTarget::fileDragExit(const juce::StringArray& /*files*/)
{
    SetDropState(DropState::None);
}

void ComponentFileDropTarget::filesDropped(const juce::StringArray& /*files*/, int /*x*/, int /*y*/)
{
    // A drop ends the drag as an exit does, so the border clears either way.
    SetDropState(DropState::None);
}

void ComponentFileDropTarget::SetDropState(DropState state)
{
    dropState = state;
    // The repaint is needed because the border is drawn only in paintOverChildren.
    repaint();
}

} // namespace orle
