#pragma once

namespace orle
{

struct StateSnapshot;

// One change of the session state, posted by a view or panel and applied by the session's state controller.
//
// Owned by the controller's queue from StateController::PushAction on, applied exactly once on the controller's
// thread and then destroyed. Apply changes sub-states only through MakeWritable, so that published snapshots never
// change; the reader data it reads belongs to the working snapshot and stays valid while it runs.
class Action
{
public:
    Action() = default;
    virtual ~Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    // Applies the change to the working snapshot; false when the action was refused, which changes nothing (unless
    // the action says otherwise). The controller drops the action either way.
    [[nodiscard]] virtual bool Apply(StateSnapshot& snapshot) = 0;
};

} // namespace orle
