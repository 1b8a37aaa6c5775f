#pragma once

#include "Data/Store/Timespan.h"

#include <array>
#include <optional>

namespace orle
{

// Where the timeline puts its markers and their tooltips, in pass pixels (y downward): a small triangle hanging
// from the time bar's bottom edge over a line through the rows, and, while the pointer rests on the time bar, the
// texts of the markers near it in boxes tied to the bar by a connector. Stateless; used on the render thread.
class MarkerLayout
{
public:
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;

        bool operator==(const Point& other) const = default;
    };

    // How far either side of the pointer, in pixels, a marker still shows its tooltip.
    static constexpr float kTooltipReach = 10.0f;

    // The triangle of a marker at pixel column x under a time bar whose bottom edge lies at barPx and whose height
    // is timebarHeight logical pixels at pixelScale: it points down, is 0.3 of the bar high, centred on the
    // column's middle, and its tip reaches one pixel below the bar.
    [[nodiscard]] static std::array<Point, 3> ComputeTriangle(float x, float barPx, float timebarHeight,
                                                              float pixelScale);

    // The times [begin, end) whose markers show a tooltip with the pointer at (pointerX, pointerY), in a pass
    // passWidth pixels wide showing the span visible: those within kTooltipReach pixels of the pointer. None when
    // the pointer is not on the time bar (0 <= y <= barPx and 0 <= x <= passWidth), when the pass has no width or
    // when the visible span is empty.
    [[nodiscard]] static std::optional<Timespan> ComputeTooltipWindow(float pointerX, float pointerY, float barPx,
                                                                      float passWidth, Timespan visible);

    // Half the width at its base of the connector from a tooltip box boxWidth pixels wide whose top lies at boxTop
    // to the time bar's bottom edge at barPx: narrower than the box, and flatter the closer the box is to the bar.
    [[nodiscard]] static float ComputeConnectorHalfWidth(float boxWidth, float boxTop, float barPx);
};

} // namespace orle
