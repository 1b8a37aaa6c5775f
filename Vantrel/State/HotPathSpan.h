#pragma once

#include "Data/Store/Timespan.h"

#include <optional>

namespace orle
{

struct StateSnapshot;

// The part of the time axis the hot path covers: the timeline's visible span (ending at its end time when paused,
// else at the reader's data end), with each end clipped into the reader's data range (a value above the data end
// becomes the data end, otherwise one below the data start becomes the data start).
//
// Nothing while the reader holds no data (its data start lies after its data end, the store's empty values), so
// that those never enter arithmetic. The hot-path actions and the state controller share it.
[[nodiscard]] std::optional<Timespan> FindHotPathSpan(const StateSnapshot& snapshot);

} // namespace orle
