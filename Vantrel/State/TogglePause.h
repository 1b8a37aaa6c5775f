#pragma once

#include "State/Action.h"

namespace orle
{

// Pauses a live timeline where it stands, or lets a paused one follow the live data again.
//
// Posted by the toolbar; applied on the state controller thread. Owns nothing.
class TogglePause : public Action
{
public:
    TogglePause() = default;

    // Pausing freezes the visible span at the viewer's clock plus the clock offset (saturating). Resuming is
    // refused (false, nothing changes) unless the data server reports a connected live source (status 0): a file
    // or a lost connection has no live data to follow. A resumed timeline also drops a hot-path selection that has
    // rows, since the hot path it was made in is about to be recomputed.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;
};

} // namespace orle
