#include "Views/Rows/TimeToX.h"

#include "Data/Store/SessionRecords.h"

namespace orle
{

std::optional<float> TimeToX(int64_t time, Timespan visible, float width)
{
    if(visible.end <= visible.begin)
    {
        return std::nullopt;
    }
    const float offset = float(SaturatingSubtract(time, visible.begin));
    const float span = float(SaturatingSubtract(visible.end, visible.begin));
    // The seconds' factor 1e-9 on both sides of the quotient cancels; left out, it adds no rounding that would put
    // a time on a whole pixel a hair left of it (and a bar edge floored to the pixel before).
    return offset / span * width;
}

} // namespace orle
