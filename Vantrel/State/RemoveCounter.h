#pragma once

#include "State/UndoAction.h"

#include <cstdint>

namespace orle
{

// Takes one counter off a counters row of the metric list, and the row with it once no counter is left; on an
// activity row it takes the row away.
//
// Posted by the metric lists; applied on the state controller thread. Owns the row and counter ids. Undo is not
// supported: the action keeps neither the counter's place nor a removed row.
class RemoveCounter : public UndoAction
{
public:
    RemoveCounter(int32_t rowId, uint16_t counterId);

    // Removes the counter from the row with the id, keeping the others' order. A counters row that is left without
    // counters, or an activity row, is removed as a whole, keeping the scroll offset in range. Nothing changes when
    // no row has the id, or when a counters row does not hold the counter.
    void Do(StateSnapshot& snapshot) override;
    // Changes nothing; there is no record to restore from.
    void Undo(StateSnapshot& snapshot) override;

private:
    int32_t m_rowId = 0;
    uint16_t m_counterId = 0;
};

} // namespace orle
