/*
 * Replaces the active tool in a writable copy of the session sub-state; any tool value is taken as
 * it is.
 */
#include "State/ActionChangeWidget.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

namespace orle
{

ActionChangeWidget::ActionChangeWidget(WidgetKind widget)
    : m_widget(widget)
{
}

bool ActionChangeWidget::Apply(StateSnapshot& snapshot)
{
    MakeWritable(snapshot.session)->activeWidget = m_widget;
    return true;
}

} // namespace orle
