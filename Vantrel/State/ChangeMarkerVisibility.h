#pragma once

#include "State/UndoAction.h"

#include <optional>

namespace orle
{

// Shows or hides the markers on the timeline, and can turn them back.
//
// Posted by the toolbar; applied on the state controller thread. Owns the requested value and, once Do has run,
// the value it replaced.
class ChangeMarkerVisibility : public UndoAction
{
public:
    // The value Do replaces is not an argument: Do records it.
    explicit ChangeMarkerVisibility(bool requested);

    // Records whether markers were visible and makes them visible as requested.
    void Do(StateSnapshot& snapshot) override;
    // Restores the value the last Do replaced; nothing before a Do.
    void Undo(StateSnapshot& snapshot) override;

private:
    // Empty until Do has run.
    std::optional<bool> m_previous;
    bool m_requested = false;
};

} // namespace orle
