#include "State/ZoomHotPath.h"

#include "Data/Store/SessionRecords.h"
#include "State/HotPathSpan.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"
#include "State/ZoomStep.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orle
{

namespace
{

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
    const std::optional<int64_t> newLength = FindZoomedLength(m_amount, oldLength, kShortestLength, kDefaultLength);
    if(!newLength.has_value())
    {
        return false;
    }

    int64_t end = current.windowEnd;
    // An anchor keeps the time under it in place; a window without length has no time to keep (and no ratio).
    if(m_anchor.has_value() && std::isfinite(*m_anchor) && oldLength > 0)
    {
        end = FindAnchoredEnd(current.windowStart, current.windowEnd, *newLength, *m_anchor);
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
