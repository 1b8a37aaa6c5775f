#include "State/ZoomHotPath.h"

#include "Data/Store/SessionRecords.h"
#include "State/HotPathSpan.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orle
{

namespace
{

// ⌊value⌋ as a time, saturated at the ends of the 64-bit range (a large factor times a long window does not fit);
// 0 for a value that is not a number.
int64_t FloorToTime(float value)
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

// value inside [0, length]: above length it becomes length, otherwise below 0 it becomes 0.
int64_t ClipIntoLength(int64_t value, int64_t length)
{
    if(value > length)
    {
        return length;
    }
    return value < 0 ? 0 : value;
}

} // namespace

ZoomHotPath::ZoomHotPath(Amount amount, std::optional<float> anchor)
    : m_amount(amount)
    , m_anchor(anchor)
{
}

std::optional<int64_t> ZoomHotPath::FindNewLength(int64_t oldLength) const
{
    if(const float* factor = std::get_if<float>(&m_amount))
    {
        if(!std::isfinite(*factor))
        {
            return std::nullopt;
        }
        // In single precision, as the view computes its zoom steps; never shorter than the shortest length.
        return std::max(kShortestLength, FloorToTime(float(oldLength) * *factor));
    }
    if(const int64_t* length = std::get_if<int64_t>(&m_amount))
    {
        if(*length <= 0)
        {
            return std::nullopt;
        }
        return *length;
    }
    return kDefaultLength;
}

bool ZoomHotPath::Apply(StateSnapshot& snapshot)
{
    const std::optional<Timespan> span = FindHotPathSpan(snapshot);
    if(!span.has_value() || !snapshot.hotPath)
    {
        return false;
    }
    const int64_t shownLength = SaturatingSubtract(span->end, span->begin);
    const HotPathState& current = *snapshot.hotPath;
    const int64_t oldLength = SaturatingSubtract(current.windowEnd, current.windowStart);
    const std::optional<int64_t> newLength = FindNewLength(oldLength);
    if(!newLength.has_value())
    {
        return false;
    }

    int64_t end = current.windowEnd;
    // An anchor keeps the time under it in place; a window without length has no time to keep (and no ratio).
    if(m_anchor.has_value() && std::isfinite(*m_anchor) && oldLength > 0)
    {
        const int64_t pivot = SaturatingAdd(current.windowStart, FloorToTime(float(oldLength) * *m_anchor));
        const float ratio = float(double(*newLength) / double(oldLength));
        end = SaturatingAdd(pivot, FloorToTime(ratio * float(SaturatingSubtract(current.windowEnd, pivot))));
    }
    int64_t start = SaturatingSubtract(end, *newLength);

    // Into the shown length: a window before its start moves to it, one past its end moves back to end there, and
    // one longer than it is cut to it.
    if(start < 0)
    {
        start = 0;
        end = *newLength;
    }
    if(end > shownLength)
    {
        start = SaturatingSubtract(start, SaturatingSubtract(end, shownLength));
        end = shownLength;
    }
    start = ClipIntoLength(start, shownLength);
    end = ClipIntoLength(end, shownLength);

    if(start != current.windowStart || end != current.windowEnd)
    {
        HotPathState* hotPath = MakeWritable(snapshot.hotPath);
        hotPath->windowStart = start;
        hotPath->windowEnd = end;
    }
    return true;
}

} // namespace orle
