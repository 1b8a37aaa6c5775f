#pragma once

#include "Data/Store/Timespan.h"

#include <cstdint>

namespace orle
{

// Where the timeline stands: the width of its visible span, whether it follows the live data or is paused at an
// end time, and whether flows and markers are drawn.
//
// A sub-state of StateSnapshot, shared and copied on write (MakeWritable) on the state controller thread.
struct TimelineState
{
    static constexpr int64_t kDefaultSpan = 10'000'000'000; // 10 s

    bool flowsVisible = false;
    bool markersVisible = true;
    // The right edge of the visible span while paused, in ns on the data source's time axis.
    int64_t endTime = 0;
    // False while the timeline follows the live data.
    bool paused = false;
    // Width of the visible span in ns.
    int64_t span = kDefaultSpan;

    // The visible span: it ends at endTime while paused, else at the viewer's clock (ns) plus the snapshot's clock
    // offset, and begins span before its end. Saturates at the ends of the 64-bit range.
    [[nodiscard]] Timespan GetVisibleSpan(int64_t viewerClock, int64_t clockOffset) const;
};

} // namespace orle
