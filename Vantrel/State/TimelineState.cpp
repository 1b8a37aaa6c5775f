/*
 * Derives the visible span: a paused timeline ends at endTime, a live one at the viewer clock plus
 * the offset.
 */
#include "State/TimelineState.h"

#include "Data/Store/SessionRecords.h"

namespace orle
{

Timespan TimelineState::GetVisibleSpan(int64_t viewerClock, int64_t clockOffset) const
{
    const int64_t end = paused ? endTime : SaturatingAdd(viewerClock, clockOffset);
    return Timespan{SaturatingSubtract(end, span), end};
}

} // namespace orle
