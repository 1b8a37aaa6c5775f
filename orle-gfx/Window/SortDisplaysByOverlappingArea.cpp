#include "Window/SortDisplaysByOverlappingArea.h"

#include <algorithm>
#include <cstdint>

namespace orle
{

namespace
{

// In 64 bits, so that no pair of 32-bit rectangles can overflow the difference of two edges or the product.
int64_t GetOverlappingArea(const GfxRect& a, const GfxRect& b)
{
    const int64_t width = int64_t(std::min(a.right, b.right)) - int64_t(std::max(a.left, b.left));
    const int64_t height = int64_t(std::min(a.bottom, b.bottom)) - int64_t(std::max(a.top, b.top));
    // Both spans are clamped: a rectangle diagonally off a display has two negative spans, whose product would be
    // positive.
    return std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0);
}

} // namespace

CompareResult SortDisplaysByOverlappingArea::Compare(const GfxDisplay& a, const GfxDisplay& b) const
{
    const int64_t areaA = GetOverlappingArea(a.bounds, m_rect);
    const int64_t areaB = GetOverlappingArea(b.bounds, m_rect);
    if(areaA > areaB)
    {
        return CompareResult::Before;
    }
    if(areaA < areaB)
    {
        return CompareResult::After;
    }
    return CompareResult::Equal;
}

} // namespace orle
