#pragma once

#include "State/ChangeTimelineFlag.h"

namespace orle
{

// Shows or hides the markers on the timeline, and can turn them back.
//
// Posted by the toolbar; applied on the state controller thread.
class ChangeMarkerVisibility final : public ChangeTimelineFlag
{
public:
    explicit ChangeMarkerVisibility(bool requested)
        : ChangeTimelineFlag(&TimelineState::markersVisible, requested)
    {
    }
};

} // namespace orle
