#include "Views/VtView.h"

#include "State/StateTheme.h"

namespace orle
{

VtView::VtView(EventSink* owner)
    : m_owner(owner)
{
    SetClearColour(StateTheme::ToRGBA(StateTheme::GetLayerColour(0), 1.0f));
}

// The snapshot, a member of this class, goes before the widgets of the base.
VtView::~VtView() = default;

void VtView::ConsumeState(const StateSnapshot& snapshot)
{
    m_snapshot = snapshot;
}

} // namespace orle
