#pragma once

#include "State/Action.h"

#include <cstdint>
#include <optional>

namespace orle
{

class HotPath;
struct MetricsState;

// A click in the hot-path view: finds the node under the click (the row gives the channel and the level, the time
// the position among the level's nodes) and lists its children and its stack up to the channel's root, each with its
// share of the channel's time, in the hot-path selection.
//
// Posted by the hot-path view and owned by the controller's queue; applied once on the state controller thread. It
// owns its two values, reads the hot-path state's tree and the metric list, and writes a private copy of the
// hot-path selection (MakeWritable). The selection is cleared and carries the click's time and y even when the
// action is then refused: without a hot path, without data, or without a channel row or root under the click. A
// click below the deepest level is accepted and leaves the selection empty.
class ActionHotPathSelect : public Action
{
public:
    // time in ns on the hot-path axis (0 at the start of the hot path's span); y in the metric list's content
    // coordinates (logical pixels, 0 at the top of the first row, without the time bar and before scrolling).
    ActionHotPathSelect(int64_t time, int32_t y);

    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    // An activity-channel row of the metric list, laid out in content coordinates.
    struct Row
    {
        uint16_t channelId = 0;
        int64_t top = 0;
        int32_t height = 0;
    };

    // The first activity-channel row strictly containing y (a click on a row's edge belongs to none).
    [[nodiscard]] std::optional<Row> FindRow(const MetricsState& metrics) const;

    // The node at level (0 is the root's children) under the action's time: on each level the children of the node
    // chosen above lie side by side from the offset of their first sibling, and the first whose end reaches the time
    // is chosen. Nothing when the tree is not that deep there.
    [[nodiscard]] std::optional<uint64_t> FindNode(const HotPath& hotPath, uint64_t root, int64_t level) const;

    int64_t m_time = 0;
    int32_t m_y = 0;
};

} // namespace orle
