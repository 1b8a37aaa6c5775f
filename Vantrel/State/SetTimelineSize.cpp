/*
 * Stores a new timeline size in the session and in its metric list, then clamps the list's scroll
 * offset again.
 */
#include "State/SetTimelineSize.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

SetTimelineSize::SetTimelineSize(int32_t width, int32_t height)
    : m_width(width)
    , m_height(height)
{
}

bool SetTimelineSize::Apply(StateSnapshot& snapshot)
{
    SessionState* session = MakeWritable(snapshot.session);
    session->timelineWidth = m_width;
    session->timelineHeight = m_height;

    MetricsState* metrics = MakeWritable(session->metrics);
    metrics->timelineWidth = m_width;
    metrics->timelineHeight = m_height;
    // This comes after the size fields are set, so the offset is clamped to the range for the new
    // size.
    metrics->scroll = metrics->ClampScroll(metrics->scroll);
    return true;
}

} // namespace orle
