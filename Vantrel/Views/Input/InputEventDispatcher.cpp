/*
 * Forwards each queued input event to the view by double dispatch. DispatchAll takes events out of
 * the queue one at a time, and each event's Accept calls back the Visit method for its kind. That
 * method picks the view operation and passes the state copied into the event.
 */
#include "Views/Input/InputEventDispatcher.h"

#include "Views/Input/InputEventKey.h"
#include "Views/Input/InputEventMouseKey.h"
#include "Views/Input/InputEventMouseMovement.h"
#include "Views/Input/InputQueue.h"
#include "Views/Input/PointerDelta.h"
#include "Views/WidgetView.h"

#include <memory>

namespace orle
{

void InputEventDispatcher::VisitMouseKey(const InputEventMouseKey& event)
{
    if(event.pressed)
    {
        m_view->OnButtonPressed(event.button, event.GetState());
    }
    else
    {
        m_view->OnButtonReleased(event.button, event.GetState());
    }
}

void InputEventDispatcher::VisitMovement(const InputEventMouseMovement& event)
{
    PointerDelta delta;
    // Exactly one component of the delta is set. For example, a vertical event of 3 gives {0, 3,
    // 0}.
    switch(event.kind)
    {
        case InputEventMouseMovement::Kind::Horizontal:
            delta.dx = event.value;
            break;
        case InputEventMouseMovement::Kind::Vertical:
            delta.dy = event.value;
            break;
        case InputEventMouseMovement::Kind::Wheel:
            delta.wheel = event.value;
            break;
    }
    m_view->OnPointerMoved(delta, event.GetState());
}

void InputEventDispatcher::VisitKey(const InputEventKey& event)
{
    if(event.pressed)
    {
        m_view->OnKeyPressed(event.key, event.GetState());
    }
    else
    {
        m_view->OnKeyReleased(event.key, event.GetState());
    }
}

size_t InputEventDispatcher::DispatchAll(InputQueue& queue)
{
    size_t count = 0;
    // Each event is deleted at the end of its iteration. The loop ends only when TakeOldest
    // returns null, so events pushed during dispatch are taken in the same call.
    while(std::unique_ptr<InputEvent> event = queue.TakeOldest())
    {
        event->Accept(*this);
        ++count;
    }
    return count;
}

} // namespace orle
