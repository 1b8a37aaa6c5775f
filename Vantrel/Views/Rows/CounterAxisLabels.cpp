/*
 * Builds the axis texts from an optional range and keeps hover read-outs within the row.
 */
#include "Views/Rows/CounterAxisLabels.h"

#include "Views/Rows/FormatCounterValue.h"

#include <algorithm>

namespace orle
{

std::optional<CounterAxisLabels> CounterAxisLabels::Make(const std::optional<CounterValueRange>& range)
{
    if(!range)
    {
        return std::nullopt;
    }
    return CounterAxisLabels{FormatCounterValue(range->max), FormatCounterValue(range->min)};
}

float CounterAxisLabels::ClampHoverY(float y, float halfLineHeight, float height)
{
    const float lowest = halfLineHeight;
    const float highest = height - halfLineHeight;
    // E.g. height 10 and halfLineHeight 8 give lowest 8 above highest 2, which std::clamp forbids;
    // the read-out centres at 5.
    if(highest < lowest)
    {
        return height * 0.5f;
    }
    return std::clamp(y, lowest, highest);
}

} // namespace orle
