#pragma once

#include "State/UndoAction.h"

#include <cstdint>

namespace orle
{

// Lists an activity channel as a new row at the end of the metric list, and can take the row away again.
//
// Posted by the metric lists; applied on the state controller thread. Owns the channel id and the row's id once
// one is assigned, which it keeps so that Do after Undo brings back a row with the same id.
class AddActivityChannelMetric : public UndoAction
{
public:
    // rowId 0 lets Do take the snapshot's next metric id.
    explicit AddActivityChannelMetric(uint16_t channelId, int32_t rowId = 0);

    // Assigns the row id if there is none yet, then appends the channel's row with the theme's minimum metric
    // height. A channel may be listed more than once.
    void Do(StateSnapshot& snapshot) override;
    // Removes the row with the action's id, keeping the scroll offset in range; nothing when there is none.
    void Undo(StateSnapshot& snapshot) override;

private:
    uint16_t m_channelId = 0;
    int32_t m_rowId = 0;
};

} // namespace orle
