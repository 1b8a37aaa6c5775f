#pragma once

namespace orle
{

// One pointer movement as the widgets receive it: horizontal and vertical pixels and wheel units. A movement event
// sets exactly one of them. A plain value.
struct PointerDelta
{
    float dx = 0.0f;
    float dy = 0.0f;
    float wheel = 0.0f;

    bool operator==(const PointerDelta&) const = default;
};

} // namespace orle
