#include "Views/Rows/CounterValueRange.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orle
{

namespace
{

// The decimal exponent above magnitude: ceil(log10 |magnitude|), 0 for 0 and never below 0.
double ExponentAbove(double value)
{
    if(value == 0.0)
    {
        return 0.0;
    }
    return std::max(0.0, std::ceil(std::log10(std::fabs(value))));
}

float ToFloatRange(double value)
{
    constexpr double kLargest = std::numeric_limits<float>::max();
    return float(std::clamp(value, -kLargest, kLargest));
}

} // namespace

void CounterValueRange::Collector::Include(float value)
{
    if(!std::isfinite(value))
    {
        return;
    }
    if(!m_hasValue)
    {
        m_lowest = value;
        m_highest = value;
        m_hasValue = true;
        return;
    }
    m_lowest = std::min(m_lowest, value);
    m_highest = std::max(m_highest, value);
}

std::optional<CounterValueRange> CounterValueRange::Collector::ComputeValueRange() const
{
    if(!m_hasValue)
    {
        return std::nullopt;
    }
    return RoundOutwards(m_lowest, m_highest);
}

double CounterValueRange::ComputeStep(float lowest, float highest)
{
    const double exponent = std::max(ExponentAbove(lowest), ExponentAbove(highest));
    return std::pow(10.0, exponent) / 4.0;
}

CounterValueRange CounterValueRange::RoundOutwards(float lowest, float highest)
{
    if(highest < lowest)
    {
        std::swap(lowest, highest);
    }
    const double step = ComputeStep(lowest, highest);
    // While the step is a quarter, every magnitude is at most 1 and the ends go to 0 or +-1 instead.
    const bool unitScale = step == 0.25;
    double min = 0.0;
    if(lowest < 0.0f)
    {
        min = unitScale ? -1.0 : std::floor(double(lowest) / step) * step;
    }
    else if(lowest > 0.0f)
    {
        min = unitScale ? 0.0 : std::floor(double(lowest) / step) * step;
    }
    double max = 0.0;
    if(highest > 0.0f)
    {
        max = unitScale ? 1.0 : std::ceil(double(highest) / step) * step;
    }
    else if(highest < 0.0f)
    {
        max = unitScale ? 0.0 : std::ceil(double(highest) / step) * step;
    }
    if(min == 0.0 && max == 0.0)
    {
        return {-1.0f, 1.0f};
    }
    if(min >= max)
    {
        min -= step;
        max += step;
    }
    return {ToFloatRange(min), ToFloatRange(max)};
}

float CounterValueRange::ValueToY(float value, float height) const
{
    // In double precision: the extent of a range near the float limits does not fit in a float.
    const double fraction = (double(value) - min) / (double(max) - min);
    return float((height - 1.5) - fraction * (height - 3.0));
}

} // namespace orle
