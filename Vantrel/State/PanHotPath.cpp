#include "State/PanHotPath.h"

#include "Data/Store/SessionRecords.h"
#include "State/HotPathSpan.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

#include <algorithm>
#include <optional>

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

// The requested scroll offset inside [0, the list's maximum]; the maximum is tested first, so a list that does not
// scroll ends at 0 either way.
int32_t ClampScroll(int32_t scroll, const MetricsState& metrics)
{
    const int32_t maxScroll = metrics.GetMaxScroll();
    if(scroll > maxScroll)
    {
        return maxScroll;
    }
    return scroll < 0 ? 0 : scroll;
}

} // namespace

PanHotPath::PanHotPath(int64_t windowEnd, int32_t scroll)
    : m_windowEnd(windowEnd)
    , m_scroll(scroll)
{
}

bool PanHotPath::Apply(StateSnapshot& snapshot)
{
    const std::optional<Timespan> span = FindHotPathSpan(snapshot);
    if(!span.has_value() || !snapshot.hotPath || !snapshot.session || !snapshot.session->metrics)
    {
        return false;
    }
    const int64_t shownLength = SaturatingSubtract(span->end, span->begin);

    const HotPathState& current = *snapshot.hotPath;
    const int64_t windowLength = SaturatingSubtract(current.windowEnd, current.windowStart);
    const int64_t end = shownLength < m_windowEnd ? shownLength : std::max(m_windowEnd, windowLength);
    // The window keeps its length unless it is longer than the shown length, which happens when the data's range
    // shrank under it: then it covers all of it.
    const int64_t windowStart = ClipIntoLength(SaturatingSubtract(end, windowLength), shownLength);
    const int64_t windowEnd = ClipIntoLength(end, shownLength);
    if(windowStart != current.windowStart || windowEnd != current.windowEnd)
    {
        HotPathState* hotPath = MakeWritable(snapshot.hotPath);
        hotPath->windowStart = windowStart;
        hotPath->windowEnd = windowEnd;
    }

    const int32_t scroll = ClampScroll(m_scroll, *snapshot.session->metrics);
    if(scroll != snapshot.session->metrics->scroll)
    {
        SessionState* session = MakeWritable(snapshot.session);
        MakeWritable(session->metrics)->scroll = scroll;
    }
    return true;
}

} // namespace orle
