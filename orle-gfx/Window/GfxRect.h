#pragma once

#include <cstdint>

namespace orle
{

// A rectangle in virtual-desktop pixels (the right and bottom edges are exclusive): monitor bounds and work areas,
// window client areas.
struct GfxRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    [[nodiscard]] int32_t GetWidth() const { return right - left; }
    [[nodiscard]] int32_t GetHeight() const { return bottom - top; }

    bool operator==(const GfxRect&) const = default;
};

} // namespace orle
