/*
 * Sets the timeline's flowsVisible flag; Do records the replaced value so Undo can restore it, and
 * Undo before any Do changes nothing.
 */
#include "State/ChangeFlowVisibility.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

ChangeFlowVisibility::ChangeFlowVisibility(bool requested)
    : m_requested(requested)
{
}

void ChangeFlowVisibility::Do(StateSnapshot& snapshot)
{
    m_previous = snapshot.timeline->flowsVisible;
    // An unchanged flag leaves the timeline shared and uncopied.
    if(*m_previous != m_requested)
    {
        MakeWritable(snapshot.timeline)->flowsVisible = m_requested;
    }
}

void ChangeFlowVisibility::Undo(StateSnapshot& snapshot)
{
    if(m_previous && snapshot.timeline->flowsVisible != *m_previous)
    {
        MakeWritable(snapshot.timeline)->flowsVisible = *m_previous;
    }
}

} // namespace orle
