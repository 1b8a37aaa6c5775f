/*
 * Sets or restores one bool member of the timeline state, chosen by a pointer-to-member, so one
 * class serves each visibility flag.
 */
#include "State/ChangeTimelineFlag.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

ChangeTimelineFlag::ChangeTimelineFlag(bool TimelineState::*flag, bool requested)
    : m_flag(flag)
    , m_requested(requested)
{
}

void ChangeTimelineFlag::Do(StateSnapshot& snapshot)
{
    // Recorded on every Do, so Undo restores the value seen by the latest Do.
    m_previous = (*snapshot.timeline).*m_flag;
    if(*m_previous != m_requested)
    {
        MakeWritable(snapshot.timeline)->*m_flag = m_requested;
    }
}

void ChangeTimelineFlag::Undo(StateSnapshot& snapshot)
{
    if(m_previous && (*snapshot.timeline).*m_flag != *m_previous)
    {
        MakeWritable(snapshot.timeline)->*m_flag = *m_previous;
    }
}

} // namespace orle
