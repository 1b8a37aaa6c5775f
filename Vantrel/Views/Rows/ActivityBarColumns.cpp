#include "Views/Rows/ActivityBarColumns.h"

#include "Data/Store/SessionRecords.h"
#include "Views/Rows/TimeToX.h"

#include <algorithm>
#include <cmath>

namespace orle
{

std::optional<ActivityBarColumns> ActivityBarColumns::Compute(int64_t start, int64_t duration, Timespan visible,
                                                              float width)
{
    const std::optional<float> startX = TimeToX(start, visible, width);
    const std::optional<float> endX = TimeToX(SaturatingAdd(start, std::max<int64_t>(duration, 0)), visible, width);
    if(!startX || !endX)
    {
        return std::nullopt;
    }
    // Edges far outside the row are brought to just outside it before they become integers, which they might not
    // fit otherwise.
    const float outside = width + 1.0f;
    const auto left = int32_t(std::floor(std::clamp(*startX, -1.0f, outside)));
    const auto right = std::max(int32_t(std::ceil(std::clamp(*endX, -1.0f, outside))), left + 1);
    if(right <= 0 || float(left) >= width)
    {
        return std::nullopt;
    }
    return ActivityBarColumns{left, right};
}

} // namespace orle
