#pragma once

#include "State/Action.h"

#include <cstdint>

namespace orle
{

// Pauses the timeline on a chosen time range.
//
// Posted by the hot-path view's timespan selector strip; applied on the state controller thread. Owns nothing but
// the range.
class AdjustTimespan : public Action
{
public:
    // start and end in ns on the data source's time axis.
    AdjustTimespan(int64_t start, int64_t end);

    // The timeline pauses with its visible span on [start, end] (its width saturating at the largest span). A
    // range that does not end after it starts is refused (false, nothing changes): it would leave a span of zero
    // or less, which no view can draw or zoom.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    int64_t m_start = 0;
    int64_t m_end = 0;
};

} // namespace orle
