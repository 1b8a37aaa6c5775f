#pragma once

#include "State/Metric.h"

#include <cstdint>
#include <vector>

namespace orle
{

// The metric list of a session: its rows in display order (top to bottom), how far it is scrolled, and the
// timeline size that bounds the scrolling.
//
// A sub-state of SessionState, shared between snapshots and copied on write (MakeWritable); only the state
// controller thread writes it, and only a copy that no published snapshot holds. Heights, the scroll offset and y
// positions are logical pixels; the rows start below the time bar (the theme's "timebarHeight").
struct MetricsState
{
    // The timeline's size in pixels, as last reported; the same as the session state's.
    int32_t timelineWidth = 0;
    int32_t timelineHeight = 0;
    std::vector<Metric> rows;
    // Kept within [0, GetMaxScroll()] by whoever changes the rows or the size.
    int32_t scroll = 0;

    // How far the list scrolls: the part of the rows' total height that does not fit below the time bar; 0 when
    // they all fit.
    [[nodiscard]] int32_t GetMaxScroll() const;

    // Erases the first row with id, keeping the others' order, then brings the scroll offset back into
    // [0, GetMaxScroll()]. False, changing nothing, when no row has id.
    [[nodiscard]] bool RemoveMetric(int32_t id);

    // The first row with id, or null when no row has it. The pointer lasts until the rows change.
    [[nodiscard]] Metric* FindMetric(int32_t id);
    [[nodiscard]] const Metric* FindMetric(int32_t id) const;

    // offset brought into [0, GetMaxScroll()]: one above the maximum becomes the maximum, else a negative one
    // becomes 0. Whoever changes the rows, their heights or the timeline size stores this back into scroll.
    [[nodiscard]] int32_t ClampScroll(int32_t offset) const;

    // The nesting depth under y (logical pixels from the top of the view): rows are laid out downward from the
    // time bar's bottom less the scroll offset, and depth 0 is the lane of one activity height at a row's bottom.
    // 0 when no row contains y.
    [[nodiscard]] int32_t GetDepthAt(float y) const;

    // The bottom of the row containing y (laid out as for GetDepthAt), or y itself when no row contains it.
    [[nodiscard]] float GetRowBottomAt(float y) const;
};

} // namespace orle
