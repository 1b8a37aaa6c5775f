#pragma once

#include "Data/Store/HotPath.h"

#include <cstdint>
#include <memory>

namespace orle
{

// The computed hot path of a session and the part of its axis that the hot-path view shows.
//
// A sub-state of StateSnapshot, shared and copied on write (MakeWritable) on the state controller thread. The tree
// itself is immutable once built, so copies of this state share it.
struct HotPathState
{
    // Empty until one has been computed; its own span is the time range it was built for.
    std::shared_ptr<const HotPath> hotPath;
    // The shown window in ns from the start of the hot path's span (0 … span length).
    int64_t windowStart = 0;
    int64_t windowEnd = 0;
};

} // namespace orle
