#pragma once

#include "Views/Input/VisitorInputEvent.h"

#include <cstddef>

namespace orle
{

class InputQueue;
class WidgetView;

// Hands input events to a view's input operations with the state each event carries: presses and releases to
// OnButtonPressed / OnButtonReleased, movements to OnPointerMoved as a PointerDelta with the one component of the
// event's kind, keys to OnKeyPressed / OnKeyReleased.
//
// Made on the render thread's stack for one frame's dispatch; points to the view (not owned).
class InputEventDispatcher final : public VisitorInputEvent
{
public:
    explicit InputEventDispatcher(WidgetView& view)
        : m_view(&view)
    {
    }

    void VisitMouseKey(const InputEventMouseKey& event) override;
    void VisitMovement(const InputEventMouseMovement& event) override;
    void VisitKey(const InputEventKey& event) override;

    // Takes the queue's events oldest first, hands each to the view and deletes it, until the queue is empty; the
    // lock is held only while an event is taken out. The number of events dispatched.
    size_t DispatchAll(InputQueue& queue);

private:
    WidgetView* m_view; // not owned
};

} // namespace orle
