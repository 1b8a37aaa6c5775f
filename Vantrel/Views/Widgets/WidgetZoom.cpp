/*
 * Turns pointer movements into zoom events for the owning view: one for a wheel turn, about the
 * pointer, and one for a vertical drag with the left button, about the press point.
 */
#include "Views/Widgets/WidgetZoom.h"

#include "Views/WidgetView.h"
#include "Views/Widgets/WidgetEventZoom.h"

namespace orle
{

WidgetZoom::WidgetZoom(WidgetView& owner, float wheelSpeed, float dragSpeed)
    : m_owner(&owner)
    , m_wheelSpeed(wheelSpeed)
    , m_dragSpeed(dragSpeed)
{
}

void WidgetZoom::OnPointerMoved(const PointerDelta& delta, const InputState& state)
{
    if(m_wheelSpeed != 0.0f && delta.wheel != 0.0f)
    {
        // With a wheel speed of 0.1 and a wheel of 2 the factor is 1 - 0.2 = 0.8.
        m_owner->HandleWidgetEvent(WidgetEventZoom(state.pointerX, state.pointerY, 1.0f - m_wheelSpeed * delta.wheel),
                                   state);
    }
    if(m_dragSpeed != 0.0f && state.IsButtonDown(InputState::kButtonLeft))
    {
        const InputState::Position press = state.GetPressPosition(InputState::kButtonLeft);
        m_owner->HandleWidgetEvent(WidgetEventZoom(press.x, press.y, 1.0f - m_dragSpeed * delta.dy), state);
    }
}

} // namespace orle
