/*
 * Computes marker geometry as pure functions of their arguments: the corners of a marker's
 * triangle, the time window whose markers show a tooltip under the pointer, and a connector's half
 * width. Pixels map to times linearly across the visible span, with saturating 64-bit arithmetic.
 */
#include "Views/Rows/MarkerLayout.h"

#include "Data/Store/SessionRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orle
{

std::array<MarkerLayout::Point, 3> MarkerLayout::ComputeTriangle(float x, float barPx, float timebarHeight,
                                                                 float pixelScale)
{
    const float height = timebarHeight * 0.3f * pixelScale;
    const float halfWidth = std::atan(0.5235988f) * height;
    const float centre = x + 0.5f;
    return {Point{centre - halfWidth, barPx - height}, Point{centre + halfWidth, barPx - height},
            Point{centre, barPx + 1.0f}};
}

std::optional<Timespan> MarkerLayout::ComputeTooltipWindow(float pointerX, float pointerY, float barPx, float passWidth,
                                                           Timespan visible)
{
    // The negated comparison also rejects a NaN width.
    if(!(passWidth > 0.0f) || visible.end <= visible.begin)
    {
        return std::nullopt;
    }
    if(pointerY < 0.0f || pointerY > barPx || pointerX < 0.0f || pointerX > passWidth)
    {
        return std::nullopt;
    }
    const float span = float(SaturatingSubtract(visible.end, visible.begin));
    const auto timeAt = [&](float x)
    {
        return SaturatingAdd(visible.begin, int64_t(x / passWidth * span));
    };
    // With passWidth 1,000, visible [0, 1,000,000) and the pointer at x 500, this gives [490,000,
    // 510,000).
    return Timespan{timeAt(pointerX - kTooltipReach), timeAt(pointerX + kTooltipReach)};
}

float MarkerLayout::ComputeConnectorHalfWidth(float boxWidth, float boxTop, float barPx)
{
    return 0.5f * std::min(0.8f * boxWidth, 0.5f * (boxTop - barPx));
}

} // namespace orle
