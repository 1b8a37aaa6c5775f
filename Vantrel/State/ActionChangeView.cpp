/*
 * Copies the session sub-state through MakeWritable before changing the view, so published
 * snapshots keep the old view.
 */
#include "State/ActionChangeView.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

ActionChangeView::ActionChangeView(ViewKind view)
    : m_view(view)
{
}

bool ActionChangeView::Apply(StateSnapshot& snapshot)
{
    SessionState* session = MakeWritable(snapshot.session);
    session->view = m_view;
    // Any other view keeps whichever tool was active.
    if(m_view == ViewKind::HotPath && session->activeWidget == WidgetKind::Measure)
    {
        session->activeWidget = WidgetKind::Select;
    }
    return true;
}

} // namespace orle
