#include "Views/Rows/TimeToX.h"

#include "Data/Store/SessionRecords.h"

#include <cmath>
#include <limits>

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

int32_t TruncateToPixels(float value)
{
    if(std::isnan(value))
    {
        return 0;
    }
    constexpr float kLimit = 2147483648.0f; // 2^31
    if(value >= kLimit)
    {
        return std::numeric_limits<int32_t>::max();
    }
    if(value < -kLimit)
    {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(value);
}

} // namespace orle
