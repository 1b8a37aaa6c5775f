/*
 * Turns a drag with one chosen button into pan events for the owning view: Start at the press,
 * Move on each pointer movement while dragging, and End at the release, each with the pointer
 * position.
 */
#include "Views/Widgets/WidgetPan.h"

#include "Views/WidgetView.h"
#include "Views/Widgets/WidgetEventPan.h"

namespace orle
{

WidgetPan::WidgetPan(WidgetView& owner, int32_t button)
    : m_owner(&owner)
    , m_button(button)
{
}

void WidgetPan::OnButtonPressed(int32_t button, const InputState& state)
{
    if(button != m_button)
    {
        return;
    }
    m_dragging = true;
    m_owner->HandleWidgetEvent(WidgetEventPan(WidgetEventPan::Phase::Start, state.pointerX, state.pointerY), state);
}

void WidgetPan::OnPointerMoved(const PointerDelta& /*delta*/, const InputState& state)
{
    // The delta is unused, so any movement, a wheel-only one included, reports the current pointer
    // position.
    if(m_dragging)
    {
        m_owner->HandleWidgetEvent(WidgetEventPan(WidgetEventPan::Phase::Move, state.pointerX, state.pointerY), state);
    }
}

void WidgetPan::OnButtonReleased(int32_t button, const InputState& state)
{
    if(button != m_button)
    {
        return;
    }
    m_dragging = false;
    m_owner->HandleWidgetEvent(WidgetEventPan(WidgetEventPan::Phase::End, state.pointerX, state.pointerY), state);
}

} // namespace orle
