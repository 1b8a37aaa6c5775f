/*
 * Turns a zoom request into a new length, and into a new end time that keeps an anchored time in
 * place. Both use single-precision float arithmetic. Every float-to-time conversion goes through
 * FloorToTime, so a huge or non-number product saturates or becomes 0 instead of converting out of
 * range.
 */
#include "State/ZoomStep.h"

#include "Data/Store/SessionRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orle
{

std::optional<int64_t> FindZoomedLength(const ZoomAmount& amount, int64_t length, int64_t shortest,
                                        int64_t defaultLength)
{
    if(const float* factor = std::get_if<float>(&amount))
    {
        if(!std::isfinite(*factor))
        {
            return std::nullopt;
        }
        // In single precision, as the views compute their zoom steps.
        return std::max(shortest, FloorToTime(float(length) * *factor));
    }
    if(const int64_t* absolute = std::get_if<int64_t>(&amount))
    {
        if(*absolute <= 0)
        {
            return std::nullopt;
        }
        return *absolute;
    }
    // Monostate lands here, and shortest is not applied to the default length.
    return defaultLength;
}

int64_t FindAnchoredEnd(int64_t start, int64_t end, int64_t newLength, float anchor)
{
    const int64_t length = SaturatingSubtract(end, start);
    const int64_t pivot = SaturatingAdd(start, FloorToTime(float(length) * anchor));
    const float ratio = float(double(newLength) / double(length));
    // Worked example: start 0, end 1000, newLength 500, anchor 0.5. Length is 1000 and pivot is
    // 500. Ratio 0.5 gives end 500 + ⌊0.5 · 500⌋ = 750, so the new span [250, 750] keeps 500 at
    // its middle.
    return SaturatingAdd(pivot, FloorToTime(ratio * float(SaturatingSubtract(end, pivot))));
}

int64_t FloorToTime(float value)
{
    // 2^63 is exact in float, but int64 max is not, so any float at or above this limit cannot
    // convert. -2^63 is exactly the minimum, hence the strict < below.
    constexpr float kLimit = 9223372036854775808.0f; // 2^63
    if(std::isnan(value))
    {
        return 0;
    }
    if(value >= kLimit)
    {
        return std::numeric_limits<int64_t>::max();
    }
    if(value < -kLimit)
    {
        return std::numeric_limits<int64_t>::min();
    }
    return int64_t(std::floor(value));
}

} // namespace orle
