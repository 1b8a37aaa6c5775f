#include "Views/ActivityBarMerge.h"

#include "Data/Store/DataBlock.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/SessionRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace orle
{

namespace
{

// The program takes an edge this close to a whole column (relative to the edge, at least 1) as on it.
constexpr double kSnap = 1.0 / 1048576.0;
// How far the program's single-precision edge may lie from the exact one, relative to the edge (at least 1): the
// conversions of the 64-bit differences, the division by the span and the product with the width each round once,
// and the device's division may be a few steps off; this allows for 64 steps of 2^-24.
constexpr double kDeviceError = 64.0 / 16777216.0;
// More blocks than this in a row make one draw of the merged bars cheaper than a draw per block.
constexpr size_t kBlocksWorthMerging = 64;

[[nodiscard]] bool IsDrawn(const ChannelVertices& vertices)
{
    return vertices.instances.IsValid() && vertices.instanceCount != 0 &&
           vertices.instanceCount <= std::numeric_limits<uint32_t>::max();
}

// Whether the block's buffer holds exactly its records, recurring ones first, so that a record's index is its
// instance's.
[[nodiscard]] bool IsComplete(const ChannelVertices& vertices)
{
    return vertices.instanceCount == vertices.recurring.size() + vertices.named.size();
}

[[nodiscard]] uint32_t GetLaneCount(int32_t height, int32_t lanePixels)
{
    return lanePixels > 0 && height > 0 ? uint32_t((int64_t(height) + lanePixels - 1) / lanePixels) : 0;
}

} // namespace

bool ActivityBarMerge::IsWorthMerging(const ProfilerDataReader& reader, uint16_t channelId, int32_t width,
                                      int32_t height, int32_t lanePixels)
{
    if(width <= 0)
    {
        return false;
    }
    uint64_t bars = 0;
    size_t blocks = 0;
    for(const DataBlock& block : reader.GetBlocks())
    {
        const ChannelVertices* vertices = block.FindChannelVertices(channelId);
        if(vertices != nullptr && IsDrawn(*vertices))
        {
            bars += vertices->instanceCount;
            ++blocks;
        }
    }
    return blocks > kBlocksWorthMerging || bars > uint64_t(GetLaneCount(height, lanePixels)) * uint64_t(width);
}

ActivityBarMerge::Columns ActivityBarMerge::ComputeColumns(int64_t start, int64_t duration) const
{
    // The program's 64-bit arithmetic wraps; so does this.
    const double startX = double(int64_t(uint64_t(start) - uint64_t(m_visible.begin))) * m_pixelsPerNanosecond;
    const double endX =
        double(int64_t(uint64_t(start) + uint64_t(duration) - uint64_t(m_visible.begin))) * m_pixelsPerNanosecond;
    const double size = double(m_width);
    // Edges are clamped to [-1, width + 1] first, so floor can be taken by truncating a positive value.
    const auto first = [size](double a)
    {
        a = std::clamp(a, -1.0, size + 1.0);
        return int32_t(a + std::max(std::abs(a), 1.0) * kSnap + 4.0) - 4;
    };
    const auto last = [size](double b)
    {
        b = std::clamp(b, -1.0, size + 1.0);
        const double snapped = b - std::max(std::abs(b), 1.0) * kSnap;
        const int32_t floor = int32_t(snapped + 4.0) - 4;
        return double(floor) < snapped ? floor + 1 : floor;
    };
    const double startError = std::max(std::abs(startX), 1.0) * kDeviceError;
    const double endError = std::max(std::abs(endX), 1.0) * kDeviceError;
    const int32_t firstLow = first(startX - startError);
    const int32_t firstHigh = first(startX + startError);
    const int32_t lastLow = last(endX - endError);
    const int32_t lastHigh = last(endX + endError);
    // A bar covers at least one column: [first, max(last, first + 1)).
    Columns columns;
    columns.possibleFirst = std::max(firstLow, 0);
    columns.possibleLast = std::min(std::max(lastHigh, firstHigh + 1), m_width);
    columns.certainFirst = std::max(firstHigh, 0);
    columns.certainLast = std::min(std::max(lastLow, firstLow + 1), m_width);
    return columns;
}

int32_t ActivityBarMerge::FindOpen(std::vector<int32_t>& lane, int32_t column)
{
    while(lane[size_t(column)] != column)
    {
        lane[size_t(column)] = lane[size_t(lane[size_t(column)])];
        column = lane[size_t(column)];
    }
    return column;
}

void ActivityBarMerge::Cover(std::vector<int32_t>& lane, int32_t first, int32_t last)
{
    for(int32_t column = FindOpen(lane, first); column < last; column = FindOpen(lane, column + 1))
    {
        lane[size_t(column)] = column + 1;
    }
}

bool ActivityBarMerge::Keep(uint32_t depth, int64_t start, int64_t duration)
{
    if(depth >= m_laneCount)
    {
        return false; // above the row
    }
    const Columns columns = ComputeColumns(start, duration);
    if(columns.possibleFirst >= columns.possibleLast)
    {
        return false; // beside the row
    }
    std::vector<int32_t>& lane = m_lanes[depth];
    if(FindOpen(lane, columns.possibleFirst) >= columns.possibleLast)
    {
        return false;
    }
    if(columns.certainFirst < columns.certainLast)
    {
        Cover(lane, columns.certainFirst, columns.certainLast);
    }
    return true;
}

const ActivityBarMerge::Selection& ActivityBarMerge::Select(const ProfilerDataReader& reader, uint16_t channelId,
                                                            Timespan visible, int32_t width, int32_t height,
                                                            int32_t lanePixels)
{
    m_selection.instances.clear();
    m_selection.draws.clear();
    if(visible.end <= visible.begin || width <= 0 || height <= 0)
    {
        return m_selection;
    }
    m_visible = visible;
    m_width = width;
    m_pixelsPerNanosecond = double(width) / double(SaturatingSubtract(visible.end, visible.begin));
    m_laneCount = std::min<uint32_t>(GetLaneCount(height, lanePixels), 256);
    m_lanes.resize(m_laneCount);
    for(std::vector<int32_t>& lane : m_lanes)
    {
        lane.resize(size_t(width) + 1);
        std::iota(lane.begin(), lane.end(), 0);
    }

    // Last drawn first: a bar shows when no later bar covers all it might.
    const std::vector<DataBlock>& blocks = reader.GetBlocks();
    // Per block: its channel's vertices when it draws any (not copied: a handle copy takes a reference), and where
    // its bars' flags start.
    const ChannelVertices none;
    std::vector<const ChannelVertices*> vertices;
    vertices.reserve(blocks.size());
    std::vector<uint64_t> offsets;
    offsets.reserve(blocks.size() + 1);
    offsets.push_back(0);
    for(const DataBlock& block : blocks)
    {
        const ChannelVertices* found = block.FindChannelVertices(channelId);
        vertices.push_back(found != nullptr ? found : &none);
        const ChannelVertices& last = *vertices.back();
        offsets.push_back(offsets.back() + (IsDrawn(last) && IsComplete(last) ? last.instanceCount : 0));
    }
    m_kept.assign(offsets.back(), 0);
    for(size_t index = blocks.size(); index-- > 0;)
    {
        const ChannelVertices& block = *vertices[index];
        if(!IsDrawn(block) || !IsComplete(block))
        {
            continue; // drawn whole or not at all, covering nothing for certain
        }
        uint8_t* kept = m_kept.data() + offsets[index];
        const size_t recurring = block.recurring.size();
        for(size_t record = block.named.size(); record-- > 0;)
        {
            const NamedActivityRecord& named = block.named[record];
            kept[recurring + record] = Keep(named.depth, named.start, named.duration) ? 1 : 0;
        }
        for(size_t record = recurring; record-- > 0;)
        {
            const RecurringActivityRecord& activity = block.recurring[record];
            kept[record] = Keep(activity.depth, activity.start, activity.duration) ? 1 : 0;
        }
    }

    // Then in drawing order, one draw for each run of kept bars between blocks drawn whole.
    const auto addInstances = [this](uint64_t first)
    {
        const uint64_t count = m_selection.instances.size() - first;
        if(count != 0)
        {
            m_selection.draws.push_back(Draw{-1, first, count});
        }
    };
    uint64_t runStart = 0;
    for(size_t index = 0; index < blocks.size(); ++index)
    {
        const ChannelVertices& block = *vertices[index];
        if(!IsDrawn(block))
        {
            continue;
        }
        if(!IsComplete(block))
        {
            addInstances(runStart);
            m_selection.draws.push_back(Draw{int64_t(index), 0, block.instanceCount});
            runStart = m_selection.instances.size();
            continue;
        }
        const uint8_t* kept = m_kept.data() + offsets[index];
        const size_t recurring = block.recurring.size();
        for(size_t record = 0; record < recurring; ++record)
        {
            if(kept[record] != 0)
            {
                const RecurringActivityRecord& activity = block.recurring[record];
                const LiveRecurringActivityRecord* declaration = reader.FindRecurringActivity(activity.recurringIndex);
                m_selection.instances.push_back(MakeActivityInstance(
                    activity.start, activity.duration, declaration != nullptr ? declaration->red : 0,
                    declaration != nullptr ? declaration->green : 0, declaration != nullptr ? declaration->blue : 0,
                    activity.depth));
            }
        }
        for(size_t record = 0; record < block.named.size(); ++record)
        {
            if(kept[recurring + record] != 0)
            {
                const NamedActivityRecord& named = block.named[record];
                m_selection.instances.push_back(
                    MakeActivityInstance(named.start, named.duration, named.red, named.green, named.blue, named.depth));
            }
        }
    }
    addInstances(runStart);
    return m_selection;
}

} // namespace orle
