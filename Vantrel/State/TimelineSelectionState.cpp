/*
 * Compares flow records by value, derives a row's average times, finds or appends rows by name and
 * sorts them by any SortKey. Flow order and flow equality both compare the same six-field tuple,
 * so they agree and each Entry's set holds a flow once. Averages are computed on each call in
 * single precision, and all numeric sorts share one template that flips the comparison for
 * direction.
 */
#include "State/TimelineSelectionState.h"

#include "State/NaturalOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace orle
{

namespace
{

// The record's fields as a tuple of copies: the packed record's fields cannot be bound to references.
auto FlowKey(const FlowRecord& flow)
{
    // The tuple's field order is the comparison order: start, then end, source channel, source
    // depth, target channel and target depth.
    const int64_t start = flow.start;
    const int64_t end = flow.end;
    const uint16_t sourceChannel = flow.sourceChannel;
    const uint8_t sourceDepth = flow.sourceDepth;
    const uint16_t targetChannel = flow.targetChannel;
    const uint8_t targetDepth = flow.targetDepth;
    return std::tuple{start, end, sourceChannel, sourceDepth, targetChannel, targetDepth};
}

// total / occurrences in single precision, truncated toward zero and kept inside the 64-bit range (the float
// quotient of the largest totals rounds up to 2^63, which no int64_t holds).
int64_t Average(int64_t total, uint64_t occurrences)
{
    // Guards the division: a row without occurrences averages to 0.
    if(occurrences == 0)
    {
        return 0;
    }
    const float average = float(total) / float(occurrences);
    // 2^63 is exact as a float, so the test is exact; total INT64_MAX with 1 occurrence gives 2^63
    // and returns the int64_t maximum instead of converting it.
    constexpr float kLimit = 9223372036854775808.0f; // 2^63
    if(average >= kLimit)
    {
        return std::numeric_limits<int64_t>::max();
    }
    // -2^63 itself passes, since it converts exactly to the int64_t minimum.
    if(average < -kLimit)
    {
        return std::numeric_limits<int64_t>::min();
    }
    // Total 10 over 4 occurrences gives 2.5, truncated to 2; total -10 gives -2.
    return int64_t(std::trunc(average));
}

// Sorts the rows by a number derived from each: largest first forwards, smallest first backwards.
template <typename ValueOf>
void SortByValue(std::vector<TimelineSelectionState::Entry>& rows, bool forwards, ValueOf valueOf)
{
    using Entry = TimelineSelectionState::Entry;
    if(forwards)
    {
        // Strict greater-than keeps the comparator a strict weak ordering, as std::sort needs.
        std::sort(rows.begin(), rows.end(), [&](const Entry& a, const Entry& b) { return valueOf(a) > valueOf(b); });
    }
    else
    {
        std::sort(rows.begin(), rows.end(), [&](const Entry& a, const Entry& b) { return valueOf(a) < valueOf(b); });
    }
}

} // namespace

bool TimelineSelectionState::Entry::FlowOrder::operator()(const FlowRecord& a, const FlowRecord& b) const
{
    return FlowKey(a) < FlowKey(b);
}

bool TimelineSelectionState::Entry::SameFlow(const FlowRecord& a, const FlowRecord& b)
{
    return FlowKey(a) == FlowKey(b);
}

bool TimelineSelectionState::Entry::HasFlow(const FlowRecord& flow) const
{
    return flows.contains(flow);
}

int64_t TimelineSelectionState::Entry::GetAverageWallTime() const
{
    return Average(totalWallTime, occurrences);
}

int64_t TimelineSelectionState::Entry::GetAverageSelfTime() const
{
    return Average(totalSelfTime, occurrences);
}

TimelineSelectionState::Entry& TimelineSelectionState::FindOrAddEntry(std::string_view name)
{
    for(Entry& row : rows)
    {
        if(row.name == name)
        {
            return row;
        }
    }
    Entry& added = rows.emplace_back();
    added.name = std::string(name);
    return added;
}

void TimelineSelectionState::Sort(SortKey key, bool forwards)
{
    switch(key)
    {
        case SortKey::Name:
        {
            // A row goes ahead exactly when CompareNatural returns this value for the pair: -1
            // forwards, 1 backwards; any other result puts neither ahead.
            const int ahead = forwards ? -1 : 1;
            std::sort(rows.begin(), rows.end(),
                      [ahead](const Entry& a, const Entry& b) { return CompareNatural(a.name, b.name) == ahead; });
            return;
        }
        case SortKey::TotalWallTime:
            SortByValue(rows, forwards, [](const Entry& row) { return row.totalWallTime; });
            return;
        case SortKey::TotalSelfTime:
            SortByValue(rows, forwards, [](const Entry& row) { return row.totalSelfTime; });
            return;
        case SortKey::Occurrences:
            SortByValue(rows, forwards, [](const Entry& row) { return row.occurrences; });
            return;
        case SortKey::AverageWallTime:
            // The average is recomputed for every comparison, not cached.
            SortByValue(rows, forwards, [](const Entry& row) { return row.GetAverageWallTime(); });
            return;
        case SortKey::AverageSelfTime:
            SortByValue(rows, forwards, [](const Entry& row) { return row.GetAverageSelfTime(); });
            return;
    }
}

} // namespace orle
