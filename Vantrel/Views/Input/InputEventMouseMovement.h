#pragma once

#include "Views/Input/InputEvent.h"

#include <cstdint>

namespace orle
{

// A pointer movement along one axis, or a wheel turn.
class InputEventMouseMovement final : public InputEvent
{
public:
    enum class Kind : int32_t
    {
        Horizontal = 0, // pixels to the right
        Vertical = 1,   // pixels downward
        Wheel = 2,      // wheel units
    };

    InputEventMouseMovement(Mouse* source, Kind movementKind, float movementValue)
        : InputEvent(source)
        , kind(movementKind)
        , value(movementValue)
    {
    }

    void Accept(VisitorInputEvent& visitor) const override { visitor.VisitMovement(*this); }

    Kind kind;
    float value;
};

} // namespace orle
