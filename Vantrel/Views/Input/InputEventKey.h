#pragma once

#include "Views/Input/InputEvent.h"
#include "Views/Input/InputKey.h"

#include <utility>

namespace orle
{

// A keyboard key pressed or released. The input bridge leaves keys to the GUI, so nothing queues these yet; the
// class fixes the shape the views receive keys in.
class InputEventKey final : public InputEvent
{
public:
    InputEventKey(Mouse* source, InputKey inputKey, bool isPressed)
        : InputEvent(source)
        , key(std::move(inputKey))
        , pressed(isPressed)
    {
    }

    void Accept(VisitorInputEvent& visitor) const override { visitor.VisitKey(*this); }

    InputKey key;
    bool pressed;
};

} // namespace orle
