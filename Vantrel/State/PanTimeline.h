#pragma once

#include "State/Action.h"

#include <cstdint>

namespace orle
{

// Moves a paused timeline to a new end time and scrolls the metric list.
//
// Posted by the timeline view while panning and by the metric lists while scrolling; applied on the state
// controller thread. Owns nothing but the requested end time and scroll offset.
class PanTimeline : public Action
{
public:
    // endTime in ns on the data source's time axis; scroll in logical pixels.
    PanTimeline(int64_t endTime, int32_t scroll);

    // Always true. A live timeline keeps following the data and ignores the end time; the scroll offset is
    // clamped into [0, MetricsState::GetMaxScroll()], so a pan past either end of the list stops there.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    int64_t m_endTime = 0;
    int32_t m_scroll = 0;
};

} // namespace orle
