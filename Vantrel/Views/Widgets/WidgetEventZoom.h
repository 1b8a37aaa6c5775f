#pragma once

#include "Views/Event.h"

namespace orle
{

// A zoom about an anchor point in input-state pixels: a factor below 1 zooms in, above 1 zooms out.
class WidgetEventZoom final : public Event
{
public:
    WidgetEventZoom(float anchorX, float anchorY, float zoomFactor)
        : x(anchorX)
        , y(anchorY)
        , factor(zoomFactor)
    {
    }

    float x;
    float y;
    float factor;
};

} // namespace orle
