#pragma once

#include "Data/Store/Timespan.h"

#include <cstdint>
#include <optional>

namespace orle
{

// The pixel columns [left, right) an activity bar covers in a row: from floor(x(start)) to
// ceil(x(start + duration)), at least one column wide, so that an activity of 1 ns (or of none) still shows as one
// pixel however far the view is zoomed out. x() is TimeToX, measured from the row's left edge.
//
// The CPU's statement of the bar edges that the "ActivityChannels" program draws, used to place the rest of a row
// (labels, highlights) on the same pixels and to test the rule without a GPU.
struct ActivityBarColumns
{
    int32_t left = 0;
    int32_t right = 0;

    // The columns of the activity [start, start + duration] in a row width pixels wide showing the span visible,
    // or none when the bar lies wholly outside the row's columns [0, width) or the visible span is empty. Columns
    // left of 0 or beyond width are not clipped away (a bar leaving the row keeps its off-row edge at -1 or
    // width + 1 at most).
    [[nodiscard]] static std::optional<ActivityBarColumns> Compute(int64_t start, int64_t duration, Timespan visible,
                                                                   float width);

    bool operator==(const ActivityBarColumns& other) const = default;
};

} // namespace orle
