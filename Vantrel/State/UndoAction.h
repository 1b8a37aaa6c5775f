#pragma once

#include "State/Action.h"

namespace orle
{

// An action that can also be reverted: it keeps in its own fields what Undo needs (an assigned row id, a previous
// flag, a removed row). Nothing keeps an undo history yet, so only Do runs in the viewer; Undo is there for one.
class UndoAction : public Action
{
public:
    // Do; true unless an action overrides Apply to refuse.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override
    {
        Do(snapshot);
        return true;
    }

    // Reverts what the last Do changed.
    virtual void Undo(StateSnapshot& snapshot) = 0;
    virtual void Do(StateSnapshot& snapshot) = 0;
};

} // namespace orle
