/*
 * Sets the timeline's markersVisible flag; Do stores the replaced value and Undo writes it back,
 * or does nothing when no Do has run.
 */
#include "State/ChangeMarkerVisibility.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

ChangeMarkerVisibility::ChangeMarkerVisibility(bool requested)
    : m_requested(requested)
{
}

void ChangeMarkerVisibility::Do(StateSnapshot& snapshot)
{
    m_previous = snapshot.timeline->markersVisible;
    if(*m_previous != m_requested)
    {
        MakeWritable(snapshot.timeline)->markersVisible = m_requested;
    }
}

void ChangeMarkerVisibility::Undo(StateSnapshot& snapshot)
{
    // Copies the timeline only when the flag differs from the stored value.
    if(m_previous && snapshot.timeline->markersVisible != *m_previous)
    {
        MakeWritable(snapshot.timeline)->markersVisible = *m_previous;
    }
}

} // namespace orle
