#pragma once

#include "State/Metric.h"
#include "State/UndoAction.h"

#include <cstdint>
#include <optional>

namespace orle
{

// Takes a row off the metric list, and can list it again.
//
// Posted by the metric lists; applied on the state controller thread. Owns the row's id and, after Do removed it,
// a copy of the row for Undo.
class RemoveMetric : public UndoAction
{
public:
    // The removed row is not an argument: Do records it.
    explicit RemoveMetric(int32_t rowId);

    // Copies the row with the id into the action and removes it, keeping the scroll offset in range; nothing when
    // no row has the id.
    void Do(StateSnapshot& snapshot) override;
    // Appends the row that Do removed at the end of the list (not at its former place); nothing when Do removed
    // none. The copy is used up, so a second Undo does not list the row twice.
    void Undo(StateSnapshot& snapshot) override;

private:
    int32_t m_rowId = 0;
    std::optional<Metric> m_removedRow;
};

} // namespace orle
