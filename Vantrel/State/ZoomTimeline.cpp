#include "State/ZoomTimeline.h"

#include "Data/Store/SessionRecords.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"
#include "State/ZoomStep.h"

#include <cmath>

namespace orle
{

ZoomTimeline::ZoomTimeline(Amount amount, std::optional<float> anchor)
    : m_amount(amount)
    , m_anchor(anchor)
{
}

bool ZoomTimeline::Apply(StateSnapshot& snapshot)
{
    if(m_anchor && !std::isfinite(*m_anchor))
    {
        return false;
    }
    const int64_t span = snapshot.timeline->span;
    const std::optional<int64_t> newSpan =
        FindZoomedLength(m_amount, span, kMinFactorSpan, TimelineState::kDefaultSpan);
    if(!newSpan)
    {
        return false;
    }

    TimelineState* timeline = MakeWritable(snapshot.timeline);
    // A span of zero width has nothing right of its pivot to scale, so it keeps its end time; the controller can
    // leave one behind for a finished import whose data lasts no time.
    if(timeline->paused && m_anchor && span > 0)
    {
        timeline->endTime =
            FindAnchoredEnd(SaturatingSubtract(timeline->endTime, span), timeline->endTime, *newSpan, *m_anchor);
    }
    timeline->span = *newSpan;
    return true;
}

} // namespace orle
