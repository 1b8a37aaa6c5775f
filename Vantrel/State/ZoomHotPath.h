#pragma once

#include "State/Action.h"
#include "State/ZoomStep.h"

#include <cstdint>
#include <optional>

namespace orle
{

// Zooms the hot-path view: its window gets a new length, by a factor of the current one, to an absolute length, or
// back to the default 10 s; an anchor keeps the time under that fraction of the window in place. The window then
// stays inside the shown length (the hot path's span as the data covers it now).
//
// Posted by the hot-path view and owned by the controller's queue; applied once on the state controller thread. It
// owns its amount and anchor and writes a private copy of the hot-path state (MakeWritable) when the window changes.
// Refused, changing nothing, while the reader holds no data, for an absolute length that is not positive and for a
// factor that is not finite: none of them gives a window to show.
class ZoomHotPath : public Action
{
public:
    // Empty (the default length), a factor applied to the window's length, or an absolute length in ns.
    using Amount = ZoomAmount;

    static constexpr int64_t kDefaultLength = 10'000'000'000; // 10 s
    // A factor never zooms in further than this, in ns.
    static constexpr int64_t kShortestLength = 100'000;

    // anchor is a fraction of the window, 0 at its start and 1 at its end.
    ZoomHotPath(Amount amount, std::optional<float> anchor);

    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    Amount m_amount;
    std::optional<float> m_anchor;
};

} // namespace orle
