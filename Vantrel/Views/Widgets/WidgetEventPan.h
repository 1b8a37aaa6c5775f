#pragma once

#include "Views/Event.h"

#include <cstdint>

namespace orle
{

// One step of a pan drag and where the pointer is, in input-state pixels.
class WidgetEventPan final : public Event
{
public:
    enum class Phase : int32_t
    {
        Start = 0,
        Move = 1,
        End = 2,
    };

    WidgetEventPan(Phase panPhase, float pointerX, float pointerY)
        : phase(panPhase)
        , x(pointerX)
        , y(pointerY)
    {
    }

    Phase phase;
    float x;
    float y;
};

} // namespace orle
