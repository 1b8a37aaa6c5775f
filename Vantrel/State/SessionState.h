#pragma once

#include "State/MetricsState.h"
#include "State/ViewKind.h"
#include "State/WidgetKind.h"

#include <cstdint>
#include <memory>

namespace orle
{

// What the user has arranged in a session: the shown view, the active tool, the metric list and the timeline's
// size in pixels.
//
// A sub-state of StateSnapshot, shared and copied on write (MakeWritable) on the state controller thread. The
// metric list is itself shared: a copy of a session state shares the same MetricsState, so changing the list takes
// MakeWritable on the session and then on its metrics.
struct SessionState
{
    std::shared_ptr<MetricsState> metrics = std::make_shared<MetricsState>();
    ViewKind view = ViewKind::Timeline;
    WidgetKind activeWidget = WidgetKind::Select;
    // As last reported by the timeline's panel; the render thread draws only a clear pass while either is 0.
    int32_t timelineWidth = 0;
    int32_t timelineHeight = 0;
};

} // namespace orle
