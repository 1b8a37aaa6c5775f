#pragma once

#include "Views/Event.h"
#include "Views/Input/InputState.h"

namespace orle
{

class Mouse;

// One input of the user, queued by the input bridge on the GUI thread and dispatched to the shown view on the
// render thread: its kind's fields (the derived classes), the input state as it stood right after the event, and
// the device that produced it.
//
// Owned by the InputQueue from InputQueue::Push until the render thread deletes it after dispatch; points to its
// source (not owned, may be null), which only the GUI thread uses.
class InputEvent : public Event
{
public:
    ~InputEvent() override = default;

    // Calls the visitor's operation for the event's kind.
    virtual void Accept(VisitorInputEvent& visitor) const = 0;

    // The event's state becomes a complete copy of state.
    void CopyState(const InputState& state) { m_state = state; }

    [[nodiscard]] const InputState& GetState() const { return m_state; }
    [[nodiscard]] Mouse* GetSource() const { return m_source; }

protected:
    explicit InputEvent(Mouse* source)
        : m_source(source)
    {
    }

private:
    InputState m_state;
    Mouse* m_source; // not owned
};

} // namespace orle
