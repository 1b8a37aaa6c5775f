/*
 * Applies a pan to private copies of the state: a paused timeline takes the new end time, and the
 * metric list always takes the clamped scroll offset.
 */
#include "State/PanTimeline.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

PanTimeline::PanTimeline(int64_t endTime, int32_t scroll)
    : m_endTime(endTime)
    , m_scroll(scroll)
{
}

bool PanTimeline::Apply(StateSnapshot& snapshot)
{
    if(snapshot.timeline->paused)
    {
        MakeWritable(snapshot.timeline)->endTime = m_endTime;
    }
    SessionState* session = MakeWritable(snapshot.session);
    MetricsState* metrics = MakeWritable(session->metrics);
    metrics->scroll = metrics->ClampScroll(m_scroll);
    return true;
}

} // namespace orle
