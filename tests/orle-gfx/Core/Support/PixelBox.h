#pragma once

#include <algorithm>
#include <cstdint>

namespace orle::image_test
{

// The bounding box of the pixels a test found, in whole pixels: x0 and y0 inclusive, x1 and y1 exclusive; empty
// until a pixel is added.
struct PixelBox
{
    int32_t x0 = INT32_MAX;
    int32_t y0 = INT32_MAX;
    int32_t x1 = INT32_MIN;
    int32_t y1 = INT32_MIN;

    void Add(uint32_t x, uint32_t y)
    {
        x0 = std::min(x0, int32_t(x));
        y0 = std::min(y0, int32_t(y));
        x1 = std::max(x1, int32_t(x) + 1);
        y1 = std::max(y1, int32_t(y) + 1);
    }
    [[nodiscard]] bool IsEmpty() const { return x0 > x1; }
};

} // namespace orle::image_test
