#pragma once

#include "State/Action.h"

#include <cstdint>

namespace orle
{

// Drags the hot-path view: its window moves along the hot path's axis to end at the requested time, keeping its
// length and staying inside the shown length (the hot path's span as the data covers it now), and the metric list
// scrolls to the requested offset.
//
// Posted by the hot-path view and owned by the controller's queue; applied once on the state controller thread. It
// owns its two values and writes private copies of the hot-path state and the metric list (MakeWritable), each only
// when its value changes. Refused, changing nothing, while the reader holds no data: there is no length to keep the
// window inside.
class PanHotPath : public Action
{
public:
    // windowEnd in ns on the hot-path axis (0 at the start of the hot path's span); scroll in logical pixels.
    PanHotPath(int64_t windowEnd, int32_t scroll);

    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    int64_t m_windowEnd = 0;
    int32_t m_scroll = 0;
};

} // namespace orle
