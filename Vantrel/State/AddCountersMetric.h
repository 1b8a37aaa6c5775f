#pragma once

#include "State/UndoAction.h"

#include <cstdint>
#include <optional>

namespace orle
{

// Adds a counter to the metric list: to an existing counters row, drawn over the counters there, or as a new row
// at the end. Undo takes back only what Do added.
//
// Posted by the metric lists; applied on the state controller thread. Owns the counter id, the requested height
// and the target row's id (once assigned, kept, so that Do after Undo brings back a row with the same id), and
// what the last Do changed.
class AddCountersMetric : public UndoAction
{
public:
    // targetRowId 0 asks for a new row with the snapshot's next metric id.
    AddCountersMetric(uint16_t counterId, int32_t height, int32_t targetRowId = 0);

    // Refused (false, nothing changes) when the target row exists and is an activity row or already holds the
    // counter; otherwise Do, and true.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

    // Assigns the target id if there is none yet. A row with that id gets the counter appended (unless it holds it)
    // and grows to max(its height, the action's height, the theme's minimum metric height); without such a row a
    // new counters row of max(minimum, the action's height) is appended at the end.
    void Do(StateSnapshot& snapshot) override;
    // Removes the row that the last Do created, or the counter it appended to an existing row and the height it
    // gave that row; counters that were there before stay. Nothing when Do changed nothing or the row is gone.
    // The scroll offset is kept in range.
    void Undo(StateSnapshot& snapshot) override;

private:
    uint16_t m_counterId = 0;
    int32_t m_height = 0;
    int32_t m_targetRowId = 0;

    // What one Do changed, for Undo.
    struct Change
    {
        // True when Do appended a new row; otherwise it changed the existing row with the target id.
        bool createdRow = false;
        // True when Do appended the counter to the existing row.
        bool appendedCounter = false;
        // The existing row's height before Do.
        int32_t previousHeight = 0;
    };
    // Empty until Do runs and again after Undo, so that a second Undo changes nothing.
    std::optional<Change> m_change;
};

} // namespace orle
