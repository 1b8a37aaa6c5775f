/*
 * Turns a drawn box into the timeline selection. FindRows picks the activity-channel rows under
 * the box, ExpandSpan widens the box's time range to whole contained activities, and the flows of
 * the blocks in that wider range become candidates. A SelectionResolver per row then walks that
 * row's activities, deriving self time from per-depth child-time accumulators and counting the
 * contained ones with their flows.
 */
#include "State/ActionTimelineSelect.h"

#include "Data/Store/DataBlock.h"
#include "Data/Store/ProfilerDataReader.h"
#include "State/MakeWritable.h"
#include "State/MetricsState.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "State/TimelineSelectionState.h"

#include <algorithm>

namespace orle
{

namespace
{

// One block per second of data plus the global one: a box rarely reaches more than a few seconds.
constexpr size_t kUsualBlockCount = 16;
// Flows are sparse next to activities: this many keep a typical box free of reallocation.
constexpr size_t kUsualFlowCount = 64;

// The reader's blocks whose span overlaps [begin, end): one that ends exactly at begin still counts, because an
// activity touching the range's start is selected.
std::vector<const DataBlock*> FindBlocks(const ProfilerDataReader& reader, int64_t begin, int64_t end)
{
    std::vector<const DataBlock*> blocks;
    blocks.reserve(kUsualBlockCount);
    for(const DataBlock& block : reader.GetBlocks())
    {
        if(block.GetSpan().end >= begin && block.GetSpan().begin < end)
        {
            blocks.push_back(&block);
        }
    }
    return blocks;
}

// The flows of the blocks that may start or end inside an activity of [begin, end]. A flow crossing a second
// boundary is stored once, in the global block, so no flow is listed twice.
std::vector<FlowRecord> FindCandidateFlows(const std::vector<const DataBlock*>& blocks, int64_t begin, int64_t end)
{
    std::vector<FlowRecord> flows;
    flows.reserve(kUsualFlowCount);
    for(const DataBlock* block : blocks)
    {
        for(const FlowRecord& flow : block->GetFlows())
        {
            // The same closed-at-begin test as for blocks, so a flow ending exactly where the
            // range starts is kept.
            if(flow.end >= begin && flow.start < end)
            {
                flows.push_back(flow);
            }
        }
    }
    return flows;
}

} // namespace

ActionTimelineSelect::ActionTimelineSelect(int64_t start, int64_t end, int32_t top, int32_t bottom)
    : m_start(start)
    , m_end(end)
    , m_top(top)
    , m_bottom(bottom)
{
}

bool ActionTimelineSelect::Apply(StateSnapshot& snapshot)
{
    TimelineSelectionState* selection = MakeWritable(snapshot.timelineSelection);
    if(selection == nullptr)
    {
        // There is nothing to write into; the action is still accepted, as every path of Apply
        // returns true.
        return true;
    }
    // The box is stored before any data check, so a session without a metric list still shows the
    // box, with no rows.
    selection->rows.clear();
    selection->start = m_start;
    selection->end = m_end;
    selection->top = m_top;
    selection->bottom = m_bottom;
    if(!snapshot.session || !snapshot.session->metrics)
    {
        return true;
    }

    const ProfilerDataReader& reader = snapshot.reader;
    const int32_t activityHeight = StateTheme::GetActivityHeight();
    const std::vector<Row> rows = FindRows(*snapshot.session->metrics);
    // A box covering no activity-channel row, or only the edge between two rows, selects nothing.
    if(rows.empty())
    {
        return true;
    }
    // Only the blocks overlapping the box itself are searched for contained activities, since a
    // contained activity must overlap the box's time range.
    const Timespan widened = ExpandSpan(rows, FindBlocks(reader, m_start, m_end), activityHeight);
    // The widened range may reach blocks that the box itself does not: a flow leaving a selected activity before
    // the box's start can lie in the previous second's block.
    const std::vector<FlowRecord> candidates =
        FindCandidateFlows(FindBlocks(reader, widened.begin, widened.end), widened.begin, widened.end);
    // Each row gets a fresh resolver, with empty accumulators and only the flows of its own
    // channel. Visiting the widened range lets the children of a contained activity that lie
    // outside the box still be visited, so all of them are subtracted from its self time.
    for(const Row& row : rows)
    {
        SelectionResolver resolver(*this, reader, *selection, candidates, row, activityHeight);
        reader.VisitActivities(widened, row.channelId, resolver);
    }
    // Sorted once, after every row, because all rows write into the same selection.
    selection->Sort(TimelineSelectionState::SortKey::TotalSelfTime, true);
    return true;
}

std::vector<ActionTimelineSelect::Row> ActionTimelineSelect::FindRows(const MetricsState& metrics) const
{
    std::vector<Row> rows;
    int64_t top = 0;
    for(const Metric& metric : metrics.rows)
    {
        const int64_t bottom = top + metric.height;
        const uint16_t* channelId = metric.GetChannelId();
        // Strict overlap on both sides: with two 40-pixel rows and a box from y 40 to 60, the
        // first row [0, 40) fails 40 < 40 and only the second row, [40, 80), is taken.
        if(channelId != nullptr && m_top < bottom && top < m_bottom)
        {
            rows.push_back(Row{*channelId, top, metric.height});
        }
        top = bottom;
    }
    return rows;
}

Timespan ActionTimelineSelect::ExpandSpan(const std::vector<Row>& rows, const std::vector<const DataBlock*>& blocks,
                                          int32_t activityHeight) const
{
    Timespan widened{m_start, m_end};
    const auto widen = [&](const auto& records, const Row& row)
    {
        for(const auto& record : records)
        {
            const int64_t start = record.start;
            // Both time and lane are tested, so an activity inside the time range but on a lane
            // outside the box's vertical range does not widen the span.
            if(Contains(row, start, record.duration, record.depth, activityHeight))
            {
                widened.begin = std::min(widened.begin, start);
                widened.end = std::max(widened.end, GetActivityEnd(record));
            }
        }
    };
    for(const Row& row : rows)
    {
        for(const DataBlock* block : blocks)
        {
            const ChannelVertices vertices = block->GetChannelVertices(row.channelId);
            widen(vertices.recurring, row);
            widen(vertices.named, row);
        }
    }
    return widened;
}

bool ActionTimelineSelect::Contains(const Row& row, int64_t start, int64_t duration, uint8_t depth,
                                    int32_t activityHeight) const
{
    // An activity that ends exactly at m_start is kept; one that starts exactly at m_end is not.
    if(SaturatingAdd(start, duration) < m_start || start >= m_end)
    {
        return false;
    }
    // At most 255 lanes of a 32-bit height below a 64-bit row bottom: no overflow.
    const int64_t barBottom = row.top + row.height - int64_t(depth) * activityHeight;
    // Lanes count up from the row's bottom: for a row at top 100 with height 60, lanes of 20 and
    // depth 1, the bar spans 120 to 140, so a box from 110 to 125 overlaps it.
    const int64_t barTop = barBottom - activityHeight;
    return barTop < m_bottom && m_top < barBottom;
}

// ---- SelectionResolver ----

ActionTimelineSelect::SelectionResolver::SelectionResolver(const ActionTimelineSelect& action,
                                                           const ProfilerDataReader& reader,
                                                           TimelineSelectionState& selection,
                                                           std::span<const FlowRecord> candidateFlows, Row row,
                                                           int32_t activityHeight)
    : m_action(action)
    , m_reader(reader)
    , m_selection(selection)
    , m_row(row)
    , m_activityHeight(activityHeight)
{
    for(const FlowRecord& flow : candidateFlows)
    {
        if(flow.sourceChannel == row.channelId)
        {
            m_leaving.push_back(flow);
        }
        if(flow.targetChannel == row.channelId)
        {
            m_reaching.push_back(flow);
        }
    }
    // These orders must match the keys that AddFlowsAt searches by, depth then start for leaving
    // flows and depth then end for reaching ones, or its binary search misses flows.
    std::sort(m_leaving.begin(), m_leaving.end(),
              [](const FlowRecord& a, const FlowRecord& b)
              { return a.sourceDepth != b.sourceDepth ? a.sourceDepth < b.sourceDepth : a.start < b.start; });
    std::sort(m_reaching.begin(), m_reaching.end(),
              [](const FlowRecord& a, const FlowRecord& b)
              { return a.targetDepth != b.targetDepth ? a.targetDepth < b.targetDepth : a.end < b.end; });
}

void ActionTimelineSelect::SelectionResolver::AddFlowsAt(const std::vector<FlowRecord>& sorted, bool bySource,
                                                         uint8_t depth, int64_t start, int64_t end,
                                                         TimelineSelectionState::Entry::FlowSet& flows)
{
    // By value: the record is packed, and its end time is not aligned for a reference.
    const auto key = [bySource](const FlowRecord& flow)
    {
        const uint8_t flowDepth = bySource ? flow.sourceDepth : flow.targetDepth;
        const int64_t time = bySource ? flow.start : flow.end;
        return std::pair<uint8_t, int64_t>(flowDepth, time);
    };
    // lower_bound finds the first flow at or after (depth, start), and the loop stops at (depth,
    // end). For depth 2 from 100 to 150, the keys (2, 90), (2, 100), (2, 149), (2, 150), (3, 120)
    // yield only (2, 100) and (2, 149).
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), std::pair(depth, start),
                                        [&key](const FlowRecord& flow, const std::pair<uint8_t, int64_t>& bound)
                                        { return key(flow) < bound; });
    for(auto flow = first; flow != sorted.end() && key(*flow) < std::pair(depth, end); ++flow)
    {
        flows.insert(*flow);
    }
}

// The result is discarded, but the call still clears the running activity's own children's
// accumulator, so their time does not pass to the next finished activity at its depth.
void ActionTimelineSelect::SelectionResolver::VisitRunningActivity(const RunningActivity& activity)
{
    // A running activity is not counted, but its time so far is its parent's children's time.
    (void)TakeChildren(activity.depth, SaturatingSubtract(m_reader.GetLatestTime(), activity.start));
}

void ActionTimelineSelect::SelectionResolver::VisitNamedActivity(const NamedActivityRecord& record)
{
    // This is taken before the containment test, because every finished activity, selected or not,
    // must close its children's accumulator and add to its parent's.
    const int64_t children = TakeChildren(record.depth, record.duration);
    if(m_action.Contains(m_row, record.start, record.duration, record.depth, m_activityHeight))
    {
        Count(m_reader.GetName(record.nameOffset), record.start, record.duration, record.depth, children);
    }
}

void ActionTimelineSelect::SelectionResolver::VisitRecurringActivity(const RecurringActivityRecord& record)
{
    const int64_t children = TakeChildren(record.depth, record.duration);
    if(m_action.Contains(m_row, record.start, record.duration, record.depth, m_activityHeight))
    {
        const LiveRecurringActivityRecord* declaration = m_reader.FindRecurringActivity(record.recurringIndex);
        // A recurring activity whose declaration the reader cannot find is counted under an empty
        // name.
        const std::string_view name = declaration != nullptr ? m_reader.GetName(declaration->nameOffset) : "";
        Count(name, record.start, record.duration, record.depth, children);
    }
}

int64_t ActionTimelineSelect::SelectionResolver::TakeChildren(uint8_t depth, int64_t time)
{
    // Children are visited before their parent: two depth-1 children of 3 and 4 ns leave 7 in slot
    // 1, and their depth-0 parent of 10 ns takes that 7, so Count gives it a self time of 3.
    const int64_t children = m_childTime[size_t(depth) + 1];
    // Cleared so that the next sibling at this depth does not inherit these children's time.
    m_childTime[size_t(depth) + 1] = 0;
    m_childTime[depth] = SaturatingAdd(m_childTime[depth], time);
    return children;
}

void ActionTimelineSelect::SelectionResolver::Count(std::string_view name, int64_t start, int64_t duration,
                                                    uint8_t depth, int64_t children)
{
    TimelineSelectionState::Entry& entry = m_selection.FindOrAddEntry(name);
    entry.occurrences += 1;
    entry.totalWallTime = SaturatingAdd(entry.totalWallTime, duration);
    entry.totalSelfTime = SaturatingAdd(entry.totalSelfTime, SaturatingSubtract(duration, children));

    // Flows are matched at the activity's own depth within [start, end): leaving flows by their
    // start, reaching flows by their end.
    const int64_t end = SaturatingAdd(start, duration);
    AddFlowsAt(m_leaving, true, depth, start, end, entry.flows);
    AddFlowsAt(m_reaching, false, depth, start, end, entry.flows);
}

} // namespace orle
