#pragma once

#include "Data/Store/SessionRecords.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// The result of the last box selection on the timeline: one row per distinct activity name with its totals and
// the flows that touch its activities, the selected time range, and the box's vertical range.
//
// A sub-state of StateSnapshot, shared and copied on write (MakeWritable). The selection action fills a private
// copy on the state controller thread; the timeline selection panel sorts copies of its own on the GUI thread. A
// published state is never written again.
struct TimelineSelectionState
{
    // The orders the rows can be sorted in; the numbers are those the selection panel passes.
    enum class SortKey : int32_t
    {
        Name = 0,
        TotalWallTime = 1,
        TotalSelfTime = 2,
        Occurrences = 3,
        AverageWallTime = 4,
        AverageSelfTime = 5,
    };

    // One row of the selection: the selected activities of one name.
    struct Entry
    {
        // Orders flow records by their times, then their channels and depths; the reserved bytes take no part.
        struct FlowOrder
        {
            [[nodiscard]] bool operator()(const FlowRecord& a, const FlowRecord& b) const;
        };
        // The flows are kept as copies of their records, not as pointers into the reader's blocks: a row outlives
        // the reader it was resolved from once the controller publishes a newer one.
        using FlowSet = std::set<FlowRecord, FlowOrder>;

        // Whether a and b are the same flow: equal times, channels and depths. Like FlowOrder, the reserved bytes
        // take no part, so two records are the same exactly when neither orders before the other.
        [[nodiscard]] static bool SameFlow(const FlowRecord& a, const FlowRecord& b);

        std::string name;
        // Sum of the durations of the selected activities of this name, in ns.
        int64_t totalWallTime = 0;
        // The same less the time of the activities directly nested in them, in ns.
        int64_t totalSelfTime = 0;
        uint64_t occurrences = 0;
        // The flows that start or end inside a selected activity of this name, each once.
        FlowSet flows;

        // totalWallTime / occurrences, divided in single precision and truncated toward zero; 0 without
        // occurrences. Derived on each call, never stored.
        [[nodiscard]] int64_t GetAverageWallTime() const;
        // The same for totalSelfTime.
        [[nodiscard]] int64_t GetAverageSelfTime() const;

        // Whether flows holds a record of the same flow (SameFlow): matched by the record's value with a binary
        // search, never by its address, because the set keeps copies.
        [[nodiscard]] bool HasFlow(const FlowRecord& flow) const;
    };

    // In order of first appearance until sorted; the selection action sorts them by total self time, largest first.
    std::vector<Entry> rows;
    // The selected time range as the user drew it, in ns.
    int64_t start = 0;
    int64_t end = 0;
    // The selected vertical range in the metric list's content coordinates: logical pixels, 0 at the top of the
    // first row, before scrolling and without the time bar.
    int32_t top = 0;
    int32_t bottom = 0;

    // The row whose name has exactly these bytes (case matters), appended with zero totals when there is none. A
    // plain linear search: selections hold few distinct names. The reference lasts until the next append.
    [[nodiscard]] Entry& FindOrAddEntry(std::string_view name);

    // Reorders the rows in place by key; rows with equal keys end in no defined order. Forwards sorts names in
    // natural order (CompareNatural), A to Z, and numbers largest first; backwards the other way round. A key
    // outside the enumeration leaves the rows as they are.
    void Sort(SortKey key, bool forwards);
};

} // namespace orle
