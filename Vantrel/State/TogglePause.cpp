/*
 * Flips the timeline between paused and live, writing private copies only of the sub-states it
 * changes.
 */
#include "State/TogglePause.h"

#include "Data/Store/SessionRecords.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"
#include "State/ViewerClock.h"

namespace orle
{

bool TogglePause::Apply(StateSnapshot& snapshot)
{
    if(!snapshot.timeline->paused)
    {
        TimelineState* timeline = MakeWritable(snapshot.timeline);
        timeline->endTime = SaturatingAdd(ViewerClock::Now(), snapshot.clockOffset);
        timeline->paused = true;
        return true;
    }
    // Checked only when resuming; pausing is never refused.
    if(snapshot.dataServer->status != 0)
    {
        return false;
    }
    MakeWritable(snapshot.timeline)->paused = false;
    // Testing first avoids copying a selection that is already empty.
    if(!snapshot.hotPathSelection->IsEmpty())
    {
        MakeWritable(snapshot.hotPathSelection)->Clear();
    }
    return true;
}

} // namespace orle
