#pragma once

#include "Core/CompareHelper.h"
#include "Window/GfxDisplay.h"
#include "Window/GfxRect.h"

namespace orle
{

// Orders displays by the area they share with a rectangle, largest first, so that the first display after a sort is
// the one a window with that rectangle lies on. Displays sharing equal areas compare equal: sort with
// std::stable_sort, so that they keep their enumeration order and a window off every monitor lands on the primary one.
//
// Points to the rectangle, which must outlive the comparator; holds nothing else, so it is as thread-safe as the
// rectangle it reads.
class SortDisplaysByOverlappingArea : public CompareHelper<GfxDisplay>
{
public:
    explicit SortDisplaysByOverlappingArea(const GfxRect& rect)
        : m_rect(rect)
    {
    }

    // Before when a shares more area with the rectangle than b, After when less, Equal otherwise.
    [[nodiscard]] CompareResult Compare(const GfxDisplay& a, const GfxDisplay& b) const override;

private:
    const GfxRect& m_rect; // not owned
};

} // namespace orle
