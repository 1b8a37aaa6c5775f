#pragma once

#include "State/ChangeTimelineFlag.h"

namespace orle
{

// Shows or hides the flow arrows on the timeline, and can turn them back.
//
// Posted by the toolbar; applied on the state controller thread.
class ChangeFlowVisibility final : public ChangeTimelineFlag
{
public:
    explicit ChangeFlowVisibility(bool requested)
        : ChangeTimelineFlag(&TimelineState::flowsVisible, requested)
    {
    }
};

} // namespace orle
