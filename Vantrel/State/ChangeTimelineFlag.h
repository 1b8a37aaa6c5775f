#pragma once

#include "State/TimelineState.h"
#include "State/UndoAction.h"

#include <optional>

namespace orle
{

// Sets one of the timeline's visibility flags (flows, markers) as requested, and can turn it back: the base of
// ChangeFlowVisibility and ChangeMarkerVisibility.
//
// Applied on the state controller thread. Owns the requested value and, once Do has run, the value it replaced.
class ChangeTimelineFlag : public UndoAction
{
public:
    // Records the flag's value and sets it as requested; copies the timeline state only when the value changes.
    void Do(StateSnapshot& snapshot) override;
    // Restores the value the last Do replaced; nothing before a Do.
    void Undo(StateSnapshot& snapshot) override;

protected:
    // flag names the member of TimelineState the action sets. The value Do replaces is not an argument: Do
    // records it.
    ChangeTimelineFlag(bool TimelineState::*flag, bool requested);

private:
    bool TimelineState::*m_flag;
    bool m_requested;
    // Empty until Do has run.
    std::optional<bool> m_previous;
};

} // namespace orle
