#pragma once

#include "Views/Event.h"

namespace orle
{

// A box the user drew with the select widget: the corner where the drag began and the one where it ended, in
// input-state pixels, not ordered (the end may lie left of or above the start).
class WidgetEventBoxSelect final : public Event
{
public:
    WidgetEventBoxSelect(float startX, float startY, float endX, float endY)
        : x0(startX)
        , y0(startY)
        , x1(endX)
        , y1(endY)
    {
    }

    float x0;
    float y0;
    float x1;
    float y1;
};

} // namespace orle
