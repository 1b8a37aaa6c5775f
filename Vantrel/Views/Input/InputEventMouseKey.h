#pragma once

#include "Views/Input/InputEvent.h"

#include <cstdint>

namespace orle
{

// A mouse button pressed or released: 0 left, 1 right, 2 middle (InputState::kButtonLeft and so on).
class InputEventMouseKey final : public InputEvent
{
public:
    InputEventMouseKey(Mouse* source, int32_t mouseButton, bool isPressed)
        : InputEvent(source)
        , button(mouseButton)
        , pressed(isPressed)
    {
    }

    void Accept(VisitorInputEvent& visitor) const override { visitor.VisitMouseKey(*this); }

    int32_t button;
    bool pressed;
};

} // namespace orle
