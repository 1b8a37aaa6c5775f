#pragma once

#include "Data/Store/ActivityInstance.h"
#include "Data/Store/Timespan.h"

#include <cstdint>
#include <vector>

namespace orle
{

class ProfilerDataReader;

// The bars of an activity row that can still be seen once every bar of the row is drawn, in drawing order. The
// "ActivityChannels" program paints whole pixel columns of a bar's lane (the columns ActivityBarColumns names) with
// the bar's own look, and a later bar overwrites an earlier one, so a bar every one of whose columns a later bar of
// its lane covers leaves no pixel behind. Leaving such bars out, and drawing the others unchanged in their order,
// gives the same picture; at full zoom-out that keeps about one bar per lane and pixel column out of any number.
//
// The columns are worked out as the program works them out, in double precision with a margin for the device's
// single precision: a column counts as covered only when the bar covers it however its edges round, and a bar is
// left out only when each column it might cover is covered so by a later bar. Bars wholly outside the row are left
// out too. A block whose instance buffer was built from fewer records than the reader now holds (a live session)
// keeps all its bars: its buffer is drawn as it is, in its place.
//
// Owns its per-lane column tables and its selection, which each Select reuses; the rows make one per row and
// frame, so nothing is kept between frames. Render thread only, like the rows.
class ActivityBarMerge
{
public:
    // One draw of a row, in order: a range of Select's instances, or a block's own buffer.
    struct Draw
    {
        // The block whose device buffer is drawn whole, or -1 for instances [first, first + count) of Select's list.
        int64_t block = -1;
        uint64_t first = 0;
        uint64_t count = 0;
    };

    // What a row draws instead of its blocks' buffers.
    struct Selection
    {
        std::vector<ActivityInstance> instances;
        std::vector<Draw> draws;
    };

    // The bars of the channel's completed activities that stay visible in a viewport of width x height pixels over
    // the visible span, with lanes lanePixels high. Empty for an empty span or viewport.
    [[nodiscard]] const Selection& Select(const ProfilerDataReader& reader, uint16_t channelId, Timespan visible,
                                          int32_t width, int32_t height, int32_t lanePixels);

    // Whether merging pays: the row holds more bars than its visible lanes have pixel columns.
    [[nodiscard]] static bool IsWorthMerging(const ProfilerDataReader& reader, uint16_t channelId, int32_t width,
                                             int32_t height, int32_t lanePixels);

private:
    // The columns [first, last) that a bar might cover and those it covers however its edges round.
    struct Columns
    {
        int32_t possibleFirst = 0;
        int32_t possibleLast = 0;
        int32_t certainFirst = 0;
        int32_t certainLast = 0;
    };

    [[nodiscard]] Columns ComputeColumns(int64_t start, int64_t duration) const;

    // The first column at or after column that no later bar of the lane covers for certain (width when none).
    [[nodiscard]] int32_t FindOpen(std::vector<int32_t>& lane, int32_t column);
    void Cover(std::vector<int32_t>& lane, int32_t first, int32_t last);
    // Whether the bar shows: some column it might cover within the row is still open. Then its certain columns are
    // covered from here on.
    [[nodiscard]] bool Keep(uint32_t depth, int64_t start, int64_t duration);

    Selection m_selection;
    std::vector<std::vector<int32_t>> m_lanes; // per depth: the next open column, path-compressed
    std::vector<uint8_t> m_kept;
    Timespan m_visible;
    double m_pixelsPerNanosecond = 0.0;
    int32_t m_width = 0;
    uint32_t m_laneCount = 0;
};

} // namespace orle
