#include "State/ZoomTimeline.h"

#include "Data/Store/SessionRecords.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orle
{

namespace
{

// ⌊value⌋ as a 64-bit integer, saturated at the ends of its range (a conversion out of range would be undefined);
// NaN, which the finite inputs that Apply accepts never produce, is 0.
int64_t FloorToInt64(float value)
{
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

} // namespace

ZoomTimeline::ZoomTimeline(Amount amount, std::optional<float> anchor)
    : m_amount(amount)
    , m_anchor(anchor)
{
}

bool ZoomTimeline::Apply(StateSnapshot& snapshot)
{
    const int64_t* absoluteSpan = std::get_if<int64_t>(&m_amount);
    const float* factor = std::get_if<float>(&m_amount);
    if((absoluteSpan != nullptr && *absoluteSpan <= 0) || (factor != nullptr && !std::isfinite(*factor)) ||
       (m_anchor && !std::isfinite(*m_anchor)))
    {
        return false;
    }

    const int64_t span = snapshot.timeline->span;
    int64_t newSpan = TimelineState::kDefaultSpan;
    if(absoluteSpan != nullptr)
    {
        newSpan = *absoluteSpan;
    }
    else if(factor != nullptr)
    {
        newSpan = std::max(kMinFactorSpan, FloorToInt64(float(span) * *factor));
    }

    TimelineState* timeline = MakeWritable(snapshot.timeline);
    // A span of zero width has nothing right of its pivot to scale, so it keeps its end time; the controller can
    // leave one behind for a finished import whose data lasts no time.
    if(timeline->paused && m_anchor && span != 0)
    {
        // The pivot is the time under the anchor; the part of the span right of it scales with the span, so the
        // pivot stays at the same fraction of the view.
        const int64_t pivot =
            SaturatingAdd(SaturatingSubtract(timeline->endTime, span), FloorToInt64(float(span) * *m_anchor));
        const float ratio = float(double(newSpan) / double(span));
        const float rightOfPivot = float(SaturatingSubtract(timeline->endTime, pivot));
        timeline->endTime = SaturatingAdd(pivot, FloorToInt64(ratio * rightOfPivot));
    }
    timeline->span = newSpan;
    return true;
}

} // namespace orle
