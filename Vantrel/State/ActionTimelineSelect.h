#pragma once

#include "Data/Store/ConstActivityVisitor.h"
#include "Data/Store/SessionRecords.h"
#include "Data/Store/Timespan.h"
#include "State/Action.h"
#include "State/TimelineSelectionState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orle
{

class DataBlock;
class ProfilerDataReader;
struct MetricsState;

// The box the user drew over the timeline: a time range and a vertical range of the metric list. Applying it
// replaces the timeline selection with one row per name of the activities inside the box (their count, wall time
// and self time, and the flows that start or end in them), sorted by self time, largest first.
//
// Posted by the timeline view and owned by the controller's queue; applied once on the state controller thread. It
// owns only its four values; during Apply it reads the working snapshot's reader and metric list and writes a
// private copy of the timeline selection (MakeWritable). Always accepted.
class ActionTimelineSelect : public Action
{
public:
    // start and end in ns on the data source's time axis; top and bottom in the metric list's content coordinates
    // (logical pixels, 0 at the top of the first row, without the time bar and before scrolling).
    ActionTimelineSelect(int64_t start, int64_t end, int32_t top, int32_t bottom);

    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

    // An activity-channel row inside the box, laid out in content coordinates; the top is summed in 64 bits, so no
    // list of row heights overflows it.
    struct Row
    {
        uint16_t channelId = 0;
        int64_t top = 0;
        int32_t height = 0;
    };

    // Folds the activities of one row, as the reader visits them (a parent after its children), into the selection.
    // Each finished activity learns its children's time from the accumulator one level deeper than its own, which
    // its children filled; a running activity only adds to its parent's. Activities that the box contains are
    // counted under their name, and the candidate flows that leave or reach them join their row.
    //
    // Lives on the stack of Apply for one row, on the state controller thread; points to the action, the reader, the
    // writable selection and the candidate flows, none of which it owns.
    class SelectionResolver : public ConstActivityVisitor
    {
    public:
        SelectionResolver(const ActionTimelineSelect& action, const ProfilerDataReader& reader,
                          TimelineSelectionState& selection, std::span<const FlowRecord> candidateFlows, Row row,
                          int32_t activityHeight);
        virtual ~SelectionResolver() = default;

        void VisitRunningActivity(const RunningActivity& activity) override;
        void VisitNamedActivity(const NamedActivityRecord& record) override;
        void VisitRecurringActivity(const RecurringActivityRecord& record) override;

    private:
        // One accumulator per depth and one more, so that the children of the deepest storable activity (255)
        // have theirs.
        static constexpr size_t kChildTimeSlots = 257;

        // Closes the accumulation of a finished activity and returns its children's time.
        [[nodiscard]] int64_t TakeChildren(uint8_t depth, int64_t time);
        // Counts a finished activity that the box contains under its name.
        void Count(std::string_view name, int64_t start, int64_t duration, uint8_t depth, int64_t children);

        // Adds to flows the candidates of one side at depth whose time lies in [start, end).
        static void AddFlowsAt(const std::vector<FlowRecord>& sorted, bool bySource, uint8_t depth, int64_t start,
                               int64_t end, TimelineSelectionState::Entry::FlowSet& flows);

        const ActionTimelineSelect& m_action;
        const ProfilerDataReader& m_reader;
        TimelineSelectionState& m_selection;
        // The candidates that leave the row's channel, by source depth and start, and those that reach it, by
        // target depth and end: an activity finds its flows by two binary searches however many the box holds.
        std::vector<FlowRecord> m_leaving;
        std::vector<FlowRecord> m_reaching;
        Row m_row;
        int32_t m_activityHeight = 0;
        std::array<int64_t, kChildTimeSlots> m_childTime{};
    };

private:
    // The activity-channel rows that the box overlaps, top to bottom.
    [[nodiscard]] std::vector<Row> FindRows(const MetricsState& metrics) const;

    // The selected range widened to the whole of every activity that the box contains, as far as the blocks
    // overlapping the selected range hold them.
    [[nodiscard]] Timespan ExpandSpan(const std::vector<Row>& rows, const std::vector<const DataBlock*>& blocks,
                                      int32_t activityHeight) const;

    // True when the activity overlaps the selected time range (touching its start counts) and its bar, a lane of
    // activityHeight counted up from the row's bottom by depth, overlaps the box's vertical range.
    [[nodiscard]] bool Contains(const Row& row, int64_t start, int64_t duration, uint8_t depth,
                                int32_t activityHeight) const;

    int64_t m_start = 0;
    int64_t m_end = 0;
    int32_t m_top = 0;
    int32_t m_bottom = 0;
};

} // namespace orle
