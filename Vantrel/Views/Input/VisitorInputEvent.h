#pragma once

namespace orle
{

class InputEventKey;
class InputEventMouseKey;
class InputEventMouseMovement;

// What an input event calls back by its kind (InputEvent::Accept): the input state applies the event to itself, the
// dispatcher hands it to a view.
class VisitorInputEvent
{
public:
    virtual void VisitMouseKey(const InputEventMouseKey& event) = 0;
    virtual void VisitMovement(const InputEventMouseMovement& event) = 0;
    virtual void VisitKey(const InputEventKey& event) = 0;
    virtual ~VisitorInputEvent() = default;

protected:
    VisitorInputEvent() = default;
    VisitorInputEvent(const VisitorInputEvent&) = default;
    VisitorInputEvent& operator=(const VisitorInputEvent&) = default;
};

} // namespace orle
