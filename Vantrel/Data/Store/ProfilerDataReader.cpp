#include "Data/Store/ProfilerDataReader.h"

#include "Data/Store/StringPool.h"

#include <limits>

namespace orle
{

namespace
{

// One block's two streams of a channel while they are merged by end time.
struct StreamCursor
{
    std::span<const RecurringActivityRecord> recurring;
    std::span<const NamedActivityRecord> named;
    size_t recurringIndex = 0;
    size_t namedIndex = 0;
};

// Moves index over the records of a stream that cannot be visited for [begin, end): those that end at or before
// begin, and those that start at or after end. A top-level record that starts after the span ends the stream:
// records are in stop order, so every later record stops after it and nests below a later top-level activity.
template <typename Record>
void SkipInvisible(std::span<const Record> records, size_t& index, int64_t begin, int64_t end)
{
    while(index < records.size())
    {
        const Record& record = records[index];
        if(record.start >= end)
        {
            index = record.depth == 0 ? records.size() : index + 1;
            continue;
        }
        if(GetActivityEnd(record) <= begin)
        {
            ++index;
            continue;
        }
        return;
    }
}

template <typename Record>
void ConsiderCandidate(std::span<const Record> records, size_t index, int64_t& endTime, int32_t& depth)
{
    if(index >= records.size())
    {
        return;
    }
    const Record& record = records[index];
    const int64_t recordEnd = GetActivityEnd(record);
    if(recordEnd < endTime)
    {
        endTime = recordEnd;
        depth = record.depth;
    }
    else if(recordEnd == endTime && int32_t(record.depth) > depth)
    {
        depth = record.depth;
    }
}

template <typename Record>
bool IsCandidate(std::span<const Record> records, size_t index, int64_t endTime, int32_t depth)
{
    return index < records.size() && GetActivityEnd(records[index]) == endTime &&
           int32_t(records[index].depth) == depth;
}

} // namespace

CounterValueList ProfilerDataReader::GetCounterValuesAt(int64_t time) const
{
    if(time < m_request.span.begin || time >= m_request.span.end)
    {
        return {};
    }
    // The global block (first, spanning the whole axis) holds no counter values; the segment blocks follow in order
    // of begin.
    const bool hasGlobalBlock =
        !m_blocks.empty() && m_blocks.front().GetSpan().end == std::numeric_limits<int64_t>::max();
    const DataBlock* found = nullptr;
    size_t low = hasGlobalBlock ? 1 : 0;
    size_t high = m_blocks.size();
    while(low < high)
    {
        const size_t middle = low + (high - low) / 2;
        if(m_blocks[middle].GetSpan().begin <= time)
        {
            found = &m_blocks[middle];
            low = middle + 1;
        }
        else
        {
            high = middle;
        }
    }
    if(found == nullptr)
    {
        return m_counterValuesAtBegin;
    }
    return found->GetValuesInEffect(time);
}

void ProfilerDataReader::VisitActivities(Timespan span, uint16_t channelId, ConstActivityVisitor& visitor) const
{
    const int64_t begin = span.begin;
    const int64_t end = span.end;
    if(!(m_request.span.begin < end && begin < m_request.span.end))
    {
        return;
    }
    static const std::vector<RunningActivity> kNoRunning;
    const auto runningEntry = m_running.find(channelId);
    const std::vector<RunningActivity>& running = runningEntry != m_running.end() ? runningEntry->second : kNoRunning;
    size_t runningLeft = running.size();

    std::vector<StreamCursor> cursors;
    cursors.reserve(32);
    for(const DataBlock& block : m_blocks)
    {
        if(block.GetSpan().begin < end && begin < block.GetSpan().end)
        {
            const ChannelVertices vertices = block.GetChannelVertices(channelId);
            cursors.push_back(StreamCursor{vertices.recurring, vertices.named, 0, 0});
        }
    }

    for(;;)
    {
        int64_t endTime = std::numeric_limits<int64_t>::max();
        int32_t depth = -1;
        const RunningActivity* runningCandidate = nullptr;
        while(runningLeft > 0)
        {
            const RunningActivity& activity = running[runningLeft - 1];
            if(begin < m_latest && activity.start < end)
            {
                runningCandidate = &activity;
                endTime = m_latest;
                depth = activity.depth;
                break;
            }
            --runningLeft;
        }
        for(StreamCursor& cursor : cursors)
        {
            SkipInvisible(cursor.recurring, cursor.recurringIndex, begin, end);
            SkipInvisible(cursor.named, cursor.namedIndex, begin, end);
            ConsiderCandidate(cursor.recurring, cursor.recurringIndex, endTime, depth);
            ConsiderCandidate(cursor.named, cursor.namedIndex, endTime, depth);
        }
        // No candidate left. The depth, not the end time, tells: an activity may end at the largest time (a
        // saturated end read from a damaged session) and must still be visited.
        if(depth < 0)
        {
            return;
        }
        if(runningCandidate != nullptr && endTime == m_latest && depth == int32_t(runningCandidate->depth))
        {
            visitor.VisitRunningActivity(*runningCandidate);
            --runningLeft;
            continue;
        }
        for(StreamCursor& cursor : cursors)
        {
            if(IsCandidate(cursor.recurring, cursor.recurringIndex, endTime, depth))
            {
                visitor.VisitRecurringActivity(cursor.recurring[cursor.recurringIndex++]);
            }
            else if(IsCandidate(cursor.named, cursor.namedIndex, endTime, depth))
            {
                visitor.VisitNamedActivity(cursor.named[cursor.namedIndex++]);
            }
        }
    }
}

std::string_view ProfilerDataReader::GetName(uint64_t offset) const
{
    return StringPool::Resolve(m_strings.get(), m_stringsUsedSize, offset);
}

const LiveRecurringActivityRecord* ProfilerDataReader::FindRecurringActivity(uint32_t recurringIndex) const
{
    // Record i declares index i; a table that breaks the rule (a damaged import) is searched.
    if(recurringIndex < m_recurringTable.size() && m_recurringTable[recurringIndex].recurringIndex == recurringIndex)
    {
        return &m_recurringTable[recurringIndex];
    }
    for(const LiveRecurringActivityRecord& record : m_recurringTable)
    {
        if(record.recurringIndex == recurringIndex)
        {
            return &record;
        }
    }
    return nullptr;
}

} // namespace orle
