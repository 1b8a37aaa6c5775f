/*
 * Applies a chosen time range to the shared timeline state: it refuses empty or reversed ranges,
 * otherwise pauses the timeline and sets its end and span.
 */
#include "State/AdjustTimespan.h"

#include "Data/Store/SessionRecords.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

AdjustTimespan::AdjustTimespan(int64_t start, int64_t end)
    : m_start(start)
    , m_end(end)
{
}

bool AdjustTimespan::Apply(StateSnapshot& snapshot)
{
    if(m_end <= m_start)
    {
        return false;
    }
    // Copies the timeline first if a published snapshot still shares it.
    TimelineState* timeline = MakeWritable(snapshot.timeline);
    timeline->paused = true;
    timeline->endTime = m_end;
    timeline->span = SaturatingSubtract(m_end, m_start);
    return true;
}

} // namespace orle
