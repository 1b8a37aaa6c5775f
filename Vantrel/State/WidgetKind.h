#pragma once

#include <cstdint>

namespace orle
{

// The tool that turns pointer gestures on the timeline into actions.
enum class WidgetKind : int32_t
{
    Select = 0,
    Pan = 1,
    Zoom = 2,
    Measure = 3,
};

} // namespace orle
