#pragma once

#include "State/Action.h"
#include "State/ViewKind.h"

namespace orle
{

// Switches the session to another engine-drawn view.
//
// Posted by the session view; applied on the state controller thread. Owns nothing but the view to show.
class ActionChangeView : public Action
{
public:
    explicit ActionChangeView(ViewKind view);

    // Always true. The hot-path view has no measure tool, so switching to it with that tool active leaves the
    // select tool active instead.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    ViewKind m_view = ViewKind::Timeline;
};

} // namespace orle
